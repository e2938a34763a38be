#include "host/device/PipeWireMonitorGuard.h"

#include "tests/support/RealParts.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
using Graph = PipeWireMonitorGuard::Graph;

constexpr long kOwnPid = 4242;
constexpr long kOtherPid = 99;

// Ids of a desktop's graph, as PipeWire's registry would give them.
enum : std::uint32_t
{
    ownCaptureClient = 10,
    ownPlaybackClient,
    otherClient,

    sink = 20,
    ownCapture,
    ownPlayback,
    source,
    otherSink,
    duplexCard,
    otherCapture,

    sinkInput = 30,
    sinkMonitor,
    sourceOutput,
    otherSinkMonitor,
    duplexCapture,
    duplexPlayback,
    ownCaptureInput,
    ownPlaybackOutput,
    otherCaptureInput,
};

struct LinkSpec
{
    std::uint32_t outputNode, outputPort, inputNode;
};

Graph desktopWith (const std::vector<LinkSpec>& links)
{
    Graph graph;
    graph.clientPids = { { ownCaptureClient, kOwnPid }, { ownPlaybackClient, kOwnPid }, { otherClient, kOtherPid } };
    graph.nodes = { { sink, { 0, "Audio/Sink" } },
                    { ownCapture, { ownCaptureClient, "Stream/Input/Audio" } },
                    { ownPlayback, { ownPlaybackClient, "Stream/Output/Audio" } },
                    { source, { 0, "Audio/Source" } },
                    { otherSink, { 0, "Audio/Sink" } },
                    { duplexCard, { 0, "Audio/Duplex" } },
                    { otherCapture, { otherClient, "Stream/Input/Audio" } } };
    graph.ports = { { sinkInput, { sink, false } },          { sinkMonitor, { sink, true } },
                    { sourceOutput, { source, false } },     { otherSinkMonitor, { otherSink, true } },
                    { duplexCapture, { duplexCard, false } }, { duplexPlayback, { duplexCard, false } },
                    { ownCaptureInput, { ownCapture, false } }, { ownPlaybackOutput, { ownPlayback, false } },
                    { otherCaptureInput, { otherCapture, false } } };
    std::uint32_t id = 100;
    for (const auto& link : links)
        graph.links[id++] = { link.outputNode, link.outputPort, link.inputNode };
    return graph;
}
} // namespace

// The guard silences the input only for the loop it exists for: this
// process's capture taking the monitor of what this process's playback feeds.
TEST (PipeWireMonitorGuard, TellsOnlyACaptureOfTheProcessesOwnOutput)
{
    const LinkSpec playsToSink { ownPlayback, ownPlaybackOutput, sink };
    const LinkSpec hearsSinkMonitor { sink, sinkMonitor, ownCapture };

    struct Case
    {
        const char* name;
        std::vector<LinkSpec> links;
        bool ownOutput;
    };
    const Case cases[] = {
        { "the capture takes the monitor of the sink the playback feeds", { playsToSink, hearsSinkMonitor }, true },
        { "the same, the capture also taking a source", { playsToSink, hearsSinkMonitor, { source, sourceOutput, ownCapture } }, true },
        { "the capture takes a source", { playsToSink, { source, sourceOutput, ownCapture } }, false },
        { "the capture takes the monitor of another sink", { playsToSink, { otherSink, otherSinkMonitor, ownCapture } }, false },
        { "the capture takes the microphone of a duplex card the playback feeds",
          { { ownPlayback, ownPlaybackOutput, duplexCard }, { duplexCard, duplexCapture, ownCapture } }, false },
        { "the playback is not linked (yet)", { hearsSinkMonitor }, false },
        { "another program captures the sink this one plays to", { playsToSink, { sink, sinkMonitor, otherCapture } }, false },
        { "nothing is linked", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (desktopWith (c.links).capturesOwnOutput (kOwnPid), c.ownOutput) << c.name;

    // Clients of another process, whatever their streams do, are not this one.
    EXPECT_FALSE (desktopWith ({ playsToSink, hearsSinkMonitor }).capturesOwnOutput (kOtherPid));
}

// Without a PipeWire server (or without the library) watching tells nothing
// and costs nothing; the program starts all the same.
TEST (PipeWireMonitorGuard, WithoutAServerTellsNothing)
{
    vtest::TemporaryFolder runtime ("vc-no-pipewire");
    const vtest::ScopedEnvironment noServer ({ { "XDG_RUNTIME_DIR", runtime.path() }, { "PIPEWIRE_REMOTE", "vc-none" } });

    PipeWireMonitorGuard guard;
    guard.watch (true);
    EXPECT_FALSE (guard.capturesOwnOutput());
    guard.watch (false);
    guard.watch (true);
    EXPECT_FALSE (guard.capturesOwnOutput());
}

namespace
{
// One stream of ALSA's default device, opened as the program's device does,
// through an ALSA configuration of this test's own (ALSA's global one is the
// machine's).
class AlsaStream
{
public:
    explicit AlsaStream (snd_pcm_stream_t direction)
    {
        snd_config_t* config = nullptr;
        snd_input_t* input = nullptr;
        const auto text = vtest::PrivatePipeWire::alsaConfiguration();
        if (snd_config_top (&config) < 0 || snd_input_buffer_open (&input, text.data(), static_cast<ssize_t> (text.size())) < 0)
            return;
        const bool loaded = snd_config_load (config, input) >= 0;
        snd_input_close (input);
        if (loaded && snd_pcm_open_lconf (&pcm, "default", direction, 0, config) >= 0)
        {
            snd_pcm_set_params (pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 1, 100000);
            snd_pcm_prepare (pcm);
            snd_pcm_start (pcm);
        }
        snd_config_delete (config);
    }

    ~AlsaStream() { close(); }

    bool isOpen() const { return pcm != nullptr; }

    void close()
    {
        if (pcm != nullptr)
            snd_pcm_close (pcm);
        pcm = nullptr;
    }

private:
    snd_pcm_t* pcm = nullptr;
};
} // namespace

// The guard against a real PipeWire without a source, where WirePlumber links
// a capture to the monitor of the sink: this process opens ALSA's default
// device through PipeWire's ALSA plugin, both ways, as the program does.
TEST (PipeWireMonitorGuard, SeesACaptureOfTheOwnOutputOnARealPipeWire)
{
    if (! vtest::PrivatePipeWire::alsaAvailable())
        GTEST_SKIP() << "PipeWire or its ALSA plugin is not there (cmake/install-deps.sh, tests/CMakeLists.txt)";

    vtest::PrivatePipeWire pipewire (false);
    const vtest::ScopedEnvironment server (pipewire.env());

    PipeWireMonitorGuard guard;
    guard.watch (true);

    AlsaStream playback (SND_PCM_STREAM_PLAYBACK);
    AlsaStream capture (SND_PCM_STREAM_CAPTURE);
    ASSERT_TRUE (playback.isOpen() && capture.isOpen()) << "ALSA's default device did not open through PipeWire";

    EXPECT_TRUE (vtest::waitUntil ([&] { return guard.capturesOwnOutput(); }, std::chrono::seconds (20)))
        << "the capture linked to the monitor of the sink this process plays on was not seen";

    playback.close();
    EXPECT_TRUE (vtest::waitUntil ([&] { return ! guard.capturesOwnOutput(); }, std::chrono::seconds (20)))
        << "without the playback the monitor carries no sound of this process";

    guard.watch (false);
    EXPECT_FALSE (guard.capturesOwnOutput()) << "a guard that stops watching tells nothing";
}
