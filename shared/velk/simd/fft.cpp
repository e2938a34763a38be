#include "shared/velk/simd/fft.h"

#include "shared/velk/container/fixed_array.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <utility>

namespace velk::simd::ipp
{
namespace
{
// FFTW_MEASURE costs about a second per large size on first use but makes
// every later transform markedly faster; each size is planned once per
// process, so the price is paid on the first rebuild only.
constexpr unsigned planFlags = FFTW_MEASURE;

// FFTW requires the arrays given to a plan at execution to have the alignment
// of the planning arrays. Every engine buffer is aligned, but a caller may hand
// in an offset pointer, so each size also carries a plan made for any alignment.
struct PlanPair
{
    fftwf_plan aligned = nullptr;
    fftwf_plan unaligned = nullptr;

    fftwf_plan pick (std::initializer_list<const float*> pointers) const noexcept
    {
        for (auto* p : pointers)
            if (fftwf_alignment_of (const_cast<float*> (p)) != 0)
                return unaligned;
        return aligned;
    }
};

enum class Kind { complexSplit, realToSplit };

class PlanRegistry
{
public:
    static PlanRegistry& instance()
    {
        // Never destroyed: plans are shared by objects that may outlive static destruction.
        static auto* registry = new PlanRegistry();
        return *registry;
    }

    const PlanPair& get (Kind kind, int order)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto key = std::make_pair (kind, order);
        auto found = plans.find (key);
        if (found != plans.end())
            return found->second;

        PlanPair pair { make (kind, order, planFlags), make (kind, order, planFlags | FFTW_UNALIGNED) };
        return plans.emplace (key, pair).first->second;
    }

private:
    static fftwf_plan make (Kind kind, int order, unsigned flags)
    {
        const int n = 1 << order;
        container::fixed_array<float> a (static_cast<std::size_t> (n) + 2), b (static_cast<std::size_t> (n) + 2),
            c (static_cast<std::size_t> (n) + 2);
        fftwf_iodim dim { n, 1, 1 };

        if (kind == Kind::complexSplit)
            return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, a.data, b.data, a.data, b.data, flags);

        return fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, c.data, a.data, b.data, flags | FFTW_PRESERVE_INPUT);
    }

    std::mutex mutex;
    std::map<std::pair<Kind, int>, PlanPair> plans;
};

const PlanPair& pairOf (const void* p) { return *static_cast<const PlanPair*> (p); }
} // namespace

fft<float>::fft (int o)
    : order (o), length (std::size_t { 1 } << o), plans (&PlanRegistry::instance().get (Kind::complexSplit, o))
{
}

void fft<float>::forward (float* real, float* imag) const noexcept
{
    fftwf_execute_split_dft (pairOf (plans).pick ({ real, imag }), real, imag, real, imag);
}

void fft<float>::inverse (float* real, float* imag) const noexcept
{
    // Swapping the real and imaginary parts turns the forward kernel into the inverse one.
    fftwf_execute_split_dft (pairOf (plans).pick ({ real, imag }), imag, real, imag, real);
}

real_fft<float>::real_fft (int o)
    : order (o), length (std::size_t { 1 } << o), plans (&PlanRegistry::instance().get (Kind::realToSplit, o))
{
}

void real_fft<float>::forward (const float* input, float* real, float* imag) const noexcept
{
    fftwf_execute_split_dft_r2c (pairOf (plans).pick ({ input, real, imag }), const_cast<float*> (input), real, imag);
}

} // namespace velk::simd::ipp
