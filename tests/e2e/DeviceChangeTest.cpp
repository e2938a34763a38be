#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// The real program while its audio server changes the buffer size and the
// rate under it, as PipeWire does whenever some program asks for a lower
// latency: with the pitch at 150 % the voice must stay a fifth up at every
// size and rate, and nothing may break when the outputs are disconnected
// and the buffer then grows.
namespace
{
using namespace std::chrono_literals;

constexpr double kPitchRatio = 1.5;
constexpr double kTolerance = 0.02 * kPitchRatio;
constexpr double kRecordSeconds = 4.0;

// The voice of the size steps, and that of the rate step: a male voice
// (about 100 Hz), whose pitch, read with the set-up of half the rate it runs
// at, falls below what the detector looks for, so that a rate change the
// processor missed leaves it unshifted.
constexpr const char* kSpeech = "speech_f_48000.wav";
constexpr const char* kLowSpeech = "speech_m_48000.wav";

// What the steps need of a server, the same for jackd and for PipeWire's
// JACK layer: its clients' environment and launcher, and its graph.
struct Server
{
    vtest::Environment env;
    std::vector<std::string> launcher; // prefixed to every JACK tool
    std::vector<std::string> playbackPorts; // where the program's out_1, out_2 go
    std::function<std::vector<std::string> (const std::string&)> connections;
    std::function<bool (const std::string&, const std::string&)> connect, disconnect;

    std::vector<std::string> command (std::vector<std::string> tool) const
    {
        tool.insert (tool.begin(), launcher.begin(), launcher.end());
        return tool;
    }
};

const std::string kOutputs[] = { "VirelomaCore:out_1", "VirelomaCore:out_2" };

// jack-play and jack-record refuse to run ("period size exceeds limit") at a
// period above what their ring buffer holds, 4096 frames unless told more.
const std::string kToolRingFrames = "32768";

// Plays `voice` into the program's inputs while it lives.
std::unique_ptr<vtest::Process> play (const Server& server, const juce::File& voice, const std::string& folder)
{
    auto env = server.env;
    env.emplace_back ("JACK_PLAY_CONNECT_TO", "VirelomaCore:in_%d");
    return std::make_unique<vtest::Process> (server.command ({ "jack-play", "-b", kToolRingFrames, "-c", "3", voice.getFullPathName().toStdString() }),
                                             env, folder + "/jack-play.log");
}

// A port connected to `port` whose name contains `client`, or "".
std::string connectedPort (const Server& server, const std::string& port, const std::string& client)
{
    for (const auto& other : server.connections (port))
        if (other.find (client) != std::string::npos)
            return other;
    return {};
}

// Speech played into the program, recorded by one client in the same cycles
// as the program's two outputs: channel 0 is the speech as the program hears
// it, channels 1 and 2 its outputs, all at the server's rate. So the file
// need not be converted as the player converts it, and a cycle the player
// misses on a busy machine is missing from both.
juce::AudioBuffer<float> speechThrough (const Server& server, const char* speech, const std::string& folder)
{
    const auto file = folder + "/recorded.wav";
    juce::File (file).deleteFile();
    vtest::Process recorder (server.command ({ "jack-record", "-f", "0x10006", "-n", "3", "-b", kToolRingFrames,
                                               "-t", std::to_string (kRecordSeconds), file }),
                             server.env, folder + "/jack-record.log");
    const auto player = play (server, vtest::testVoice (speech), folder);

    std::string played;
    EXPECT_TRUE (vtest::waitUntil ([&] {
        return ! (played = connectedPort (server, "VirelomaCore:in_1", "jack-play")).empty();
    }, 10s)) << "the speech is not connected to the program";
    // The recorder's ports may not be up yet.
    const std::string recorderPorts = "jack-record-" + std::to_string (recorder.pid()) + ":in_";
    const std::string sources[] = { played, kOutputs[0], kOutputs[1] };
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE (vtest::waitUntil ([&] { return server.connect (sources[n], recorderPorts + std::to_string (n + 1)); }, 10s))
            << "cannot connect " << sources[n] << " to the recorder";

    recorder.wait (std::chrono::milliseconds (static_cast<long> (kRecordSeconds * 1000.0)) + 20s);
    return vtest::readWav (juce::File (file));
}

// The recording at 48 kHz: the pitch measure's windows are sized for that
// rate, and at 96 kHz hold too few periods of a low voice to find its pitch.
// Averaging pairs keeps what speech has below a few kHz.
juce::AudioBuffer<float> at48k (const juce::AudioBuffer<float>& recording, double rate)
{
    const int factor = static_cast<int> (rate / 48000.0);
    if (factor <= 1)
        return recording;

    juce::AudioBuffer<float> decimated (recording.getNumChannels(), recording.getNumSamples() / factor);
    for (int channel = 0; channel < recording.getNumChannels(); ++channel)
        for (int i = 0; i < decimated.getNumSamples(); ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < factor; ++k)
                sum += recording.getSample (channel, i * factor + k);
            decimated.setSample (channel, i, sum / static_cast<float> (factor));
        }
    return decimated;
}

// The program's outputs (`outputs` of them: out_1 carries the voice and
// out_2 a copy) carry the speech 1.5 times higher. The program notices a
// change of the server's size or rate a moment after the server makes it,
// and a loaded machine can stretch that moment over a whole recording; so a
// recording that is not shifted yet is made again, a few times. A program
// that missed the change stays unshifted in every one of them.
void expectShifted (const Server& server, double rate, const std::string& folder, const std::string& step,
                    int outputs = 1, const char* speech = kSpeech)
{
    constexpr int kRecordings = 3;
    for (int recording = 1;; ++recording)
    {
        const auto recorded = at48k (speechThrough (server, speech, folder), rate);
        ASSERT_EQ (recorded.getNumChannels(), 3) << step << ": nothing was recorded";
        const int length = recorded.getNumSamples();

        std::vector<double> ratios;
        for (int channel = 1; channel <= outputs; ++channel)
        {
            ratios.push_back (vtest::pitchRatio (recorded.getReadPointer (0), length,
                                                 recorded.getReadPointer (channel), length, 48000.0));
            std::cout << step << ", out_" << channel << ": " << ratios.back() << " times the input's pitch" << std::endl;
        }

        const bool shifted = std::all_of (ratios.begin(), ratios.end(), [] (double ratio) {
            return std::abs (ratio - kPitchRatio) <= kTolerance;
        });
        if (shifted)
            return;
        if (recording == kRecordings)
        {
            for (size_t k = 0; k < ratios.size(); ++k)
                EXPECT_NEAR (ratios[k], kPitchRatio, kTolerance) << step << ", out_" << k + 1 << ", recording " << recording;
            return;
        }
        std::cout << step << ": not shifted yet; recording again" << std::endl;
    }
}

class DeviceChange : public testing::Test
{
protected:
    vtest::TemporaryFolder home { "vc-home" };
    vtest::PrivateDisplay display;

    void SetUp() override
    {
        vtest::writeProgramSettings (home.path(), { { "filterState", vtest::stateText (0.75f) } });
    }

    // Waits until the program's outputs go to the server's playback ports.
    bool outputsConnected (const Server& server) const
    {
        return vtest::waitUntil ([&] {
            return server.connections (kOutputs[0]) == std::vector<std::string> { server.playbackPorts[0] }
                   && server.connections (kOutputs[1]) == std::vector<std::string> { server.playbackPorts[1] };
        }, 30s, 200ms);
    }

    // The outputs are disconnected by hand, the inputs stay connected and
    // hear a voice, and the buffer grows from `from` to `to`: the program
    // lives on, and once the outputs are connected again the voice is
    // shifted at the new size.
    void growWithOutputsDisconnected (vtest::RunningProgram& program, const Server& server,
                                      const std::function<bool (int)>& setSize, int from, int to, double rate)
    {
        ASSERT_TRUE (setSize (from));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (server.disconnect (kOutputs[i], server.playbackPorts[static_cast<size_t> (i)]));
        ASSERT_TRUE (vtest::waitUntil ([&] {
            return server.connections (kOutputs[0]).empty() && server.connections (kOutputs[1]).empty();
        }, 10s)) << "the outputs are still connected";
        ASSERT_FALSE (server.connections ("VirelomaCore:in_1").empty()) << "the inputs are connected";

        auto voice = play (server, vtest::testVoice ("vowel_a_f220_48000.wav"), home.path());
        ASSERT_TRUE (setSize (to));
        // The two seconds of the vowel reach the program in blocks of the new size.
        EXPECT_TRUE (voice->wait (30s).has_value()) << "the vowel did not end";
        ASSERT_TRUE (program.process().running()) << "the program died: " << program.standardError();

        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (server.connect (kOutputs[i], server.playbackPorts[static_cast<size_t> (i)]));
        expectShifted (server, rate, home.path(),
                       "outputs connected again at " + std::to_string (to) + " frames", 2);
    }

    void closeWithoutSanitizerReports (vtest::RunningProgram& program)
    {
        const auto status = program.pressCloseButton();
        ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
        EXPECT_EQ (*status, 0) << program.standardError();
        for (const char* report : { "Sanitizer", "runtime error" })
            EXPECT_EQ (program.standardError().find (report), std::string::npos) << program.standardError();
    }
};
} // namespace

TEST_F (DeviceChange, UnderJackTheVoiceStaysShiftedAsTheBufferSizeChanges)
{
    vtest::PrivateJackServer jack (48000, 512);
    const Server server { jack.env(), {}, { "system:playback_1", "system:playback_2" },
                          [&] (const std::string& port) { return jack.connections (port); },
                          [&] (const std::string& a, const std::string& b) { return jack.connect (a, b); },
                          [&] (const std::string& a, const std::string& b) { return jack.disconnect (a, b); } };
    const auto setSize = [&] (int frames) { return jack.setBufferSize (frames); };

    vtest::RunningProgram program (display, &jack, home.path());
    ASSERT_TRUE (outputsConnected (server)) << "the program's ports did not come up: " << program.standardError();

    for (const int size : { 512, 128, 64, 2048, 4096 })
    {
        ASSERT_TRUE (setSize (size)) << "the server did not take " << size << " frames";
        expectShifted (server, 48000.0, home.path(), std::to_string (size) + " frames");
        ASSERT_TRUE (program.process().running()) << "the program died: " << program.standardError();
    }

    growWithOutputsDisconnected (program, server, setSize, 512, 2048, 48000.0);
    closeWithoutSanitizerReports (program);
}

TEST_F (DeviceChange, UnderPipeWireTheVoiceStaysShiftedAsTheQuantumAndTheRateChange)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    vtest::PrivatePipeWire pipewire;
    const std::string sink = vtest::PrivatePipeWire::sinkName;
    const Server server { pipewire.env(), { "pw-jack" }, { sink + ":playback_FL", sink + ":playback_FR" },
                          [&] (const std::string& port) { return pipewire.connections (port); },
                          [&] (const std::string& a, const std::string& b) { return pipewire.connect (a, b); },
                          [&] (const std::string& a, const std::string& b) { return pipewire.disconnect (a, b); } };
    const auto setSize = [&] (int frames) { return pipewire.forceQuantum (frames); };

    // The program starts at 512 frames, as on a desktop where another
    // program asked for that latency.
    ASSERT_TRUE (setSize (512));
    vtest::RunningProgram program (display, nullptr, home.path(), pipewire.env(), { "pw-jack" });
    ASSERT_TRUE (outputsConnected (server)) << "the program's ports did not come up: " << program.standardError();

    for (const int size : { 512, 128, 64, 2048, 4096 })
    {
        ASSERT_TRUE (setSize (size)) << "the graph did not take " << size << " frames";
        expectShifted (server, 48000.0, home.path(), std::to_string (size) + " frames");
        ASSERT_TRUE (program.process().running()) << "the program died: " << program.standardError();
    }

    ASSERT_TRUE (pipewire.forceRate (96000)) << "the graph did not move to 96 kHz";
    expectShifted (server, 96000.0, home.path(), "96 kHz", 1, kLowSpeech);
    ASSERT_TRUE (program.process().running()) << "the program died: " << program.standardError();

    growWithOutputsDisconnected (program, server, setSize, 512, 2048, 96000.0);
    closeWithoutSanitizerReports (program);
}
