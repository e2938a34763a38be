#include "shared/velk/simd/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace velk::simd::ipp
{
namespace
{
// FFTW_ESTIMATE plans in about a millisecond. FFTW_MEASURE needs 0.2 to 0.4 s
// per real-input size and 0.6 to 1.1 s per complex size (4096 to 16384 points)
// with the processor locked, and any rebuild that meets a new size (another
// sample rate) would pay it again. For the real-input transforms the engine
// runs at 8192 and 16384 points its plans are only about 3 % faster; complex
// ones would gain about 1.6 times. Measured plans also vary from run to run,
// estimated ones do not.
constexpr unsigned planFlags = FFTW_ESTIMATE;

// A split-array plan is only valid for arrays whose imaginary part sits at the
// same distance from the real part (and with the same alignment) as the arrays
// it was planned on. Every instance therefore works in a buffer of one fixed
// layout: parts rounded up to whole 64-byte lines, so each part starts aligned,
// plus one line more, because parts exactly a power of two apart fall into the
// same cache sets and slow the large transforms by a quarter.
std::size_t roundedUp (std::size_t n) { return (n + 15) / 16 * 16; }
std::size_t padded (std::size_t n) { return roundedUp (n) + 16; }

// Complex: real part at 0, imaginary part at padded(L).
std::size_t complexSeparation (int order) { return padded (std::size_t { 1 } << order); }

// Real to split: a copied input at 0, real output at padded(L), imaginary
// output padded(L/2 + 1) further on.
std::size_t realInputRoom (int order) { return padded (std::size_t { 1 } << order); }
std::size_t realOutputRoom (int order) { return padded ((std::size_t { 1 } << order) / 2 + 1); }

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

    fftwf_plan get (Kind kind, int order)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto key = std::make_pair (kind, order);
        const auto found = plans.find (key);
        if (found != plans.end())
            return found->second;

        return plans.emplace (key, make (kind, order)).first->second;
    }

private:
    static fftwf_plan make (Kind kind, int order)
    {
        const int n = 1 << order;
        fftwf_iodim dim { n, 1, 1 };

        if (kind == Kind::complexSplit)
        {
            const auto separation = complexSeparation (order);
            container::fixed_array<float> layout (2 * separation);
            return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, layout.data, layout.data + separation, layout.data,
                                              layout.data + separation, planFlags);
        }

        const auto in = realInputRoom (order), out = realOutputRoom (order);
        container::fixed_array<float> layout (in + 2 * out);
        return fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, layout.data, layout.data + in, layout.data + in + out,
                                              planFlags | FFTW_PRESERVE_INPUT);
    }

    std::mutex mutex;
    std::map<std::pair<Kind, int>, fftwf_plan> plans;
};

// Forward transform of (a + i b) in place, through the work buffer.
void splitForward (fftwf_plan plan, float* work, std::size_t separation, std::size_t n, float* a, float* b) noexcept
{
    float* workImag = work + separation;
    std::copy_n (a, n, work);
    std::copy_n (b, n, workImag);
    fftwf_execute_split_dft (plan, work, workImag, work, workImag);
    std::copy_n (work, n, a);
    std::copy_n (workImag, n, b);
}
} // namespace

fft<float>::fft (int o)
    : order (o),
      length (std::size_t { 1 } << o),
      plan (PlanRegistry::instance().get (Kind::complexSplit, o)),
      separation (complexSeparation (o)),
      workBuffer (2 * separation)
{
}

void fft<float>::forward (float* real, float* imag) noexcept
{
    splitForward (plan, workBuffer.data, separation, length, real, imag);
}

void fft<float>::inverse (float* real, float* imag) noexcept
{
    // Swapping the real and imaginary parts turns the forward kernel into the inverse one.
    splitForward (plan, workBuffer.data, separation, length, imag, real);
}

real_fft<float>::real_fft (int o)
    : order (o),
      length (std::size_t { 1 } << o),
      plan (PlanRegistry::instance().get (Kind::realToSplit, o)),
      inputRoom (realInputRoom (o)),
      outputRoom (realOutputRoom (o)),
      workBuffer (inputRoom + 2 * outputRoom)
{
}

void real_fft<float>::forward (const float* input, float* real, float* imag) noexcept
{
    // The input is a single array, so only its alignment must match the plan's;
    // an aligned input is read where it is.
    auto* source = const_cast<float*> (input);
    if (fftwf_alignment_of (source) != 0)
    {
        std::copy_n (input, length, workBuffer.data);
        source = workBuffer.data;
    }

    float* workReal = workBuffer.data + inputRoom;
    float* workImag = workReal + outputRoom;
    fftwf_execute_split_dft_r2c (plan, source, workReal, workImag);

    const auto bins = length / 2 + 1;
    std::copy_n (workReal, bins, real);
    std::copy_n (workImag, bins, imag);
}

} // namespace velk::simd::ipp
