// Cost of the voice engine per quality on a real voice.
//
//   vc_bench [IN.wav] [--block N]
//
// Without IN.wav it reads the male speech of the checkout's tests/data.
// One row per quality 0..5, normal and low-latency: chunk size, oversampling
// factor, latency in samples, CPU seconds per audio second of processBlock
// (pitch x1.5, formant unchanged), the share of that time spent in FFTs, and the
// wall time of the first and of later rebuilds. The last line, "q0=<x> q5=<y>",
// gives the CPU seconds per audio second at qualities 0 and 5 in normal mode.
//
// FFT time is measured by wrapping FFTW's execute calls at link time, so the
// engine itself carries no instrumentation.

#include "bench/RenderSupport.h"

#include <juce_events/juce_events.h>

#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

double fftSeconds = 0.0;

template <typename Call>
void timed (Call&& call)
{
    const double start = threadCpuSeconds();
    call();
    fftSeconds += threadCpuSeconds() - start;
}
} // namespace

extern "C"
{
void __real_fftwf_execute_split_dft (const fftwf_plan, float*, float*, float*, float*);
void __real_fftwf_execute_split_dft_r2c (const fftwf_plan, float*, float*, float*);

void __wrap_fftwf_execute_split_dft (const fftwf_plan p, float* ri, float* ii, float* ro, float* io)
{
    timed ([&] { __real_fftwf_execute_split_dft (p, ri, ii, ro, io); });
}

void __wrap_fftwf_execute_split_dft_r2c (const fftwf_plan p, float* in, float* ro, float* io)
{
    timed ([&] { __real_fftwf_execute_split_dft_r2c (p, in, ro, io); });
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto input = vtool::defaultVoice();
    int blockSize = 512;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--block" && i + 1 < argc)
        {
            blockSize = std::atoi (argv[++i]);
            if (blockSize < 1)
            {
                std::fprintf (stderr, "vc_bench: bad block size\n");
                return 2;
            }
        }
        else
            input = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    std::string error;
    const auto recording = vtool::readWav (input, error);
    if (! recording || recording->signal.getNumSamples() == 0)
    {
        std::fprintf (stderr, "vc_bench: %s\n", recording ? "the input holds no audio" : error.c_str());
        return 2;
    }

    const auto& signal = recording->signal;
    const double rate = recording->sampleRate;
    const double audioSeconds = signal.getNumSamples() / rate;

    const auto path = input.getFullPathName();
    std::printf ("input %s: %.1f s at %.0f Hz, block %d\n", path.toRawUTF8(), audioSeconds, rate, blockSize);
    std::printf ("%-8s %-11s %6s %7s %8s %12s %8s %12s %12s\n", "quality", "mode", "chunk", "factor", "latency",
                 "cpu s/s", "fft %", "rebuild1 ms", "rebuild ms");

    double q0 = 0.0, q5 = 0.0;
    for (int quality = 0; quality <= 5; ++quality)
    {
        for (const bool lowLatency : { false, true })
        {
            OrbelantAudioProcessor processor;
            vtool::RenderOptions options;
            options.quality = quality;
            options.lowLatency = lowLatency;
            options.pitch = 0.75f; // ratio 1.5
            vtool::applyOptions (processor, options);

            // The first rebuild is the one the device's start runs.
            using clock = std::chrono::steady_clock;
            auto t0 = clock::now();
            vtool::prepare (processor, rate, blockSize);
            const double firstRebuildMs = std::chrono::duration<double, std::milli> (clock::now() - t0).count();

            constexpr int laterRebuilds = 5;
            t0 = clock::now();
            for (int i = 0; i < laterRebuilds; ++i)
                processor.reassignParameter();
            const double rebuildMs = std::chrono::duration<double, std::milli> (clock::now() - t0).count() / laterRebuilds;

            const auto& transformer = *processor.voiceTransformer;
            // The output trails the input by the analysis delay and by the grain
            // placement offset of the overlap-add accumulator, both counted at
            // the oversampled rate.
            const int latency = (transformer.transPitch.analysisDelay + transformer.transPitch.maxPeriod)
                                / transformer.oversamplingFactor;

            fftSeconds = 0.0;
            const double start = threadCpuSeconds();
            vtool::render (processor, signal, blockSize);
            const double cpu = threadCpuSeconds() - start;
            const double perSecond = cpu / audioSeconds;

            std::printf ("%-8d %-11s %6d %7d %8d %12.5f %8.1f %12.2f %12.3f\n", quality, lowLatency ? "low-latency" : "normal",
                         transformer.chunkSize, transformer.oversamplingFactor, latency, perSecond,
                         cpu > 0 ? 100.0 * fftSeconds / cpu : 0.0, firstRebuildMs, rebuildMs);

            if (! lowLatency && quality == 0)
                q0 = perSecond;
            if (! lowLatency && quality == 5)
                q5 = perSecond;
        }
    }

    std::printf ("q0=%.5f q5=%.5f\n", q0, q5);
    return 0;
}
