// Times the velk FFT wrappers against bare FFTW plans of the same size, and the
// two FFTW planning modes against each other. After the runs it prints the
// ratio ours / bare per size (the wrappers should cost at most 10 % more).

#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

namespace
{
// Keep equal to planFlags in shared/velk/simd/fft.cpp: "bare" means a plan
// made the same way, without the wrapper.
constexpr unsigned libraryPlanFlags = FFTW_ESTIMATE;

using velk::container::fixed_array;

// Two ways a bare plan is made: complexSplit transforms the real and imag arrays in place, and
// realToSplit reads input and writes split complex output to real and imag.
enum class Kind { complexSplit, realToSplit };

struct Buffers
{
    // real and imag get n + 2 entries, room for the n / 2 + 1 bins a real transform of length n
    // yields; the complex transform uses the first n.
    explicit Buffers (std::size_t n) : input (n), real (n + 2), imag (n + 2) { fill(); }

    void fill()
    {
        // A fixed seed gives every Buffers the same samples, so wrapper and bare runs of one size
        // start from identical data.
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
        for (auto& s : input)
            s = distribution (generator);
        std::copy (input.begin(), input.end(), real.data);
        std::fill (imag.begin(), imag.end(), 0.0f);
    }

    fixed_array<float> input, real, imag;
};

fftwf_plan makeBarePlan (Kind kind, int order, unsigned flags, Buffers& b)
{
    // order is the base-2 size, so order 12 gives n = 4096.
    const int n = 1 << order;
    // One dimension of length n with input and output stride 1; rank 0 for the loop dimensions
    // means a single transform.
    fftwf_iodim dim { n, 1, 1 };
    if (kind == Kind::complexSplit)
        return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, b.real.data, b.imag.data, b.real.data, b.imag.data, flags);
    // FFTW_PRESERVE_INPUT keeps input intact, so every execute in the timed loop reads the same
    // samples.
    return fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, b.input.data, b.real.data, b.imag.data,
                                          flags | FFTW_PRESERVE_INPUT);
}

// A bare plan runs on exactly the arrays it was planned on (split plans are tied
// to the distance between the real and imaginary arrays). Made once per
// (kind, order, flags); wisdom is forgotten first so that an ESTIMATE plan does
// not pick up what an earlier MEASURE plan learnt.
struct BarePlan
{
    // The buffers are built before the constructor body runs, so the plan below is made on arrays
    // that stay at fixed addresses for its whole life.
    BarePlan (Kind kind, int order, unsigned flags) : buffers (std::size_t { 1 } << order)
    {
        fftwf_forget_wisdom();
        plan = makeBarePlan (kind, order, flags, buffers);
        buffers.fill(); // planning may overwrite the arrays
    }

    Buffers buffers;
    fftwf_plan plan = nullptr;
};

BarePlan& barePlan (Kind kind, int order, unsigned flags)
{
    // plans[...] inserts an empty entry on the first look-up of a key; the plan is made then and
    // reused by every later call for that key, so planning never runs again for a size and flag
    // pair already seen.
    static std::map<std::tuple<Kind, int, unsigned>, std::unique_ptr<BarePlan>> plans;
    auto& entry = plans[std::make_tuple (kind, order, flags)];
    if (entry == nullptr)
        entry = std::make_unique<BarePlan> (kind, order, flags);
    return *entry;
}

void oursComplex (benchmark::State& state)
{
    // range(0) is the order passed by DenseRange, from 10 to 14 here.
    const auto order = static_cast<int> (state.range (0));
    velk::simd::ipp::fft<float> transform (order);
    Buffers b (transform.length);
    for (auto _ : state)
    {
        transform.forward (b.real.data, b.imag.data);
        // ClobberMemory makes the transform's writes count as observable, so the compiler cannot
        // drop the call from the loop.
        benchmark::ClobberMemory();
    }
}

// Flags as a template argument gives each flag its own registered name, such as
// "bareComplex<estimate>/12", which main reads back.
template <unsigned Flags>
void bareComplex (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    auto& bare = barePlan (Kind::complexSplit, order, Flags);
    const auto plan = bare.plan;
    auto& b = bare.buffers;
    for (auto _ : state)
    {
        // The plan is executed on the very arrays it was planned on.
        fftwf_execute_split_dft (plan, b.real.data, b.imag.data, b.real.data, b.imag.data);
        benchmark::ClobberMemory();
    }
}

void oursReal (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    velk::simd::ipp::real_fft<float> transform (order);
    Buffers b (transform.length);
    for (auto _ : state)
    {
        transform.forward (b.input.data, b.real.data, b.imag.data);
        benchmark::ClobberMemory();
    }
}

template <unsigned Flags>
void bareReal (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    auto& bare = barePlan (Kind::realToSplit, order, Flags);
    const auto plan = bare.plan;
    auto& b = bare.buffers;
    for (auto _ : state)
    {
        fftwf_execute_split_dft_r2c (plan, b.input.data, b.real.data, b.imag.data);
        benchmark::ClobberMemory();
    }
}

// What a rebuild pays for a transform object once its size has been planned:
// the registry look-up and the work buffer.
void oursConstruct (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    {
        // These objects plan the size outside the timed loop; the inner scope destroys them before
        // timing starts, so the loop pays only for construction.
        velk::simd::ipp::fft<float> first (order);
        velk::simd::ipp::real_fft<float> firstReal (order);
    }
    for (auto _ : state)
    {
        velk::simd::ipp::fft<float> transform (order);
        velk::simd::ipp::real_fft<float> realTransform (order);
        benchmark::DoNotOptimize (&transform);
        benchmark::DoNotOptimize (&realTransform);
    }
}

// Planning cost as a fresh process pays it: no wisdom from earlier plans.
template <unsigned Flags>
void planComplex (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    Buffers b (std::size_t { 1 } << order);
    for (auto _ : state)
    {
        // Forgetting wisdom is inside the timed region, so its small cost is counted along with
        // the planning.
        fftwf_forget_wisdom();
        auto plan = makeBarePlan (Kind::complexSplit, order, Flags, b);
        // Timing is paused around destroying the plan, so only planning is counted.
        state.PauseTiming();
        fftwf_destroy_plan (plan);
        state.ResumeTiming();
    }
    // Wisdom learnt in this benchmark is cleared so later benchmarks start without it.
    fftwf_forget_wisdom();
}

template <unsigned Flags>
void planReal (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    Buffers b (std::size_t { 1 } << order);
    for (auto _ : state)
    {
        fftwf_forget_wisdom();
        auto plan = makeBarePlan (Kind::realToSplit, order, Flags, b);
        state.PauseTiming();
        fftwf_destroy_plan (plan);
        state.ResumeTiming();
    }
    fftwf_forget_wisdom();
}

// Named constants so the template argument appears as "estimate" or "measure" in the benchmark
// names.
constexpr unsigned estimate = FFTW_ESTIMATE;
constexpr unsigned measure = FFTW_MEASURE;

// Collects the time per iteration of every run for the summary.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            // Aggregate rows such as mean or median and failed runs are skipped; only plain
            // iteration runs are recorded.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // The adjusted real time is per iteration in the run's unit; dividing by that unit's
            // multiplier gives seconds, e.g. 12.5 in microseconds gives 12.5e-6 s, which is 12500
            // ns.
            const double ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * 1.0e9;
            auto [entry, inserted] = nanoseconds.emplace (run.benchmark_name(), ns);
            // When a name is reported more than once, the fastest time is kept.
            if (! inserted)
                entry->second = std::min (entry->second, ns);
        }
        ConsoleReporter::ReportRuns (runs);
    }

    double get (const std::string& name) const
    {
        const auto found = nanoseconds.find (name);
        // A name with no recorded run gives NaN, which printf shows as nan rather than a wrong
        // number.
        return found == nanoseconds.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    }

private:
    std::map<std::string, double> nanoseconds;
};

// nameOf ("oursComplex", 12) gives "oursComplex/12", the name the library gives that run.
std::string nameOf (const char* function, int order) { return std::string (function) + "/" + std::to_string (order); }
} // namespace

// DenseRange (10, 14) runs orders 10 to 14, sizes 1024 to 16384.
BENCHMARK (oursComplex)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bareComplex, estimate)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bareComplex, measure)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK (oursReal)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bareReal, estimate)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bareReal, measure)->DenseRange (10, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK (oursConstruct)->DenseRange (12, 14)->Unit (benchmark::kMicrosecond);
// A fixed count of three iterations bounds the slow MEASURE planning; the library then appends
// "/iterations:3" to the run's name, which the summary adds when looking times up.
BENCHMARK_TEMPLATE (planComplex, estimate)->DenseRange (12, 14)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_TEMPLATE (planComplex, measure)->DenseRange (12, 14)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_TEMPLATE (planReal, estimate)->DenseRange (12, 14)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_TEMPLATE (planReal, measure)->DenseRange (12, 14)->Unit (benchmark::kMillisecond)->Iterations (3);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // The bare column uses the variant whose flags match libraryPlanFlags, so both sides plan the
    // same way.
    const bool measured = libraryPlanFlags == FFTW_MEASURE;
    const char* bareComplexName = measured ? "bareComplex<measure>" : "bareComplex<estimate>";
    const char* bareRealName = measured ? "bareReal<measure>" : "bareReal<estimate>";

    std::printf ("\nours / bare plan with the same flags (%s), goal <= 1.10\n", measured ? "MEASURE" : "ESTIMATE");
    std::printf ("%6s %10s %10s %7s %10s %10s %7s\n", "size", "ours us", "bare us", "ratio", "ours r2c", "bare r2c", "ratio");
    for (int order = 10; order <= 14; ++order)
    {
        // Times are in ns and printed in microseconds; with ours 11000 ns and bare 10000 ns the
        // ratio is 1.100, just at the goal.
        const double oc = reporter.get (nameOf ("oursComplex", order)), bc = reporter.get (nameOf (bareComplexName, order));
        const double orl = reporter.get (nameOf ("oursReal", order)), br = reporter.get (nameOf (bareRealName, order));
        std::printf ("%6d %10.2f %10.2f %7.3f %10.2f %10.2f %7.3f\n", 1 << order, oc / 1e3, bc / 1e3, oc / bc, orl / 1e3,
                     br / 1e3, orl / br);
    }

    std::printf ("\nESTIMATE vs MEASURE: planning (ms) and one transform (us)\n");
    std::printf ("%6s %12s %12s %12s %12s\n", "size", "plan est", "plan meas", "run est", "run meas");
    for (int order = 12; order <= 14; ++order)
    {
        // Planning times in ns are divided by 1e6 to print milliseconds; transform times by 1e3
        // for microseconds.
        std::printf ("%6d %12.2f %12.2f %12.2f %12.2f  complex\n", 1 << order,
                     reporter.get (nameOf ("planComplex<estimate>", order) + "/iterations:3") / 1e6,
                     reporter.get (nameOf ("planComplex<measure>", order) + "/iterations:3") / 1e6,
                     reporter.get (nameOf ("bareComplex<estimate>", order)) / 1e3,
                     reporter.get (nameOf ("bareComplex<measure>", order)) / 1e3);
        std::printf ("%6d %12.2f %12.2f %12.2f %12.2f  real\n", 1 << order,
                     reporter.get (nameOf ("planReal<estimate>", order) + "/iterations:3") / 1e6,
                     reporter.get (nameOf ("planReal<measure>", order) + "/iterations:3") / 1e6,
                     reporter.get (nameOf ("bareReal<estimate>", order)) / 1e3,
                     reporter.get (nameOf ("bareReal<measure>", order)) / 1e3);
    }

    std::printf ("\nTransform objects (complex and real) of an already planned size, as a rebuild makes them\n");
    for (int order = 12; order <= 14; ++order)
        std::printf ("%6d %10.2f us\n", 1 << order, reporter.get (nameOf ("oursConstruct", order)) / 1e3);

    // Shutdown is called after the summary, since the summary still reads the reporter's recorded
    // times.
    benchmark::Shutdown();
    return 0;
}
