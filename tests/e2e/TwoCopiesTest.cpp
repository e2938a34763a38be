#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

// Two copies of the real program under PipeWire's JACK layer, both ended by
// SIGTERM at the same moment, as a desktop's logout ends them.
namespace
{
using namespace std::chrono_literals;

// A copy used to crash at exit in one round in five to ten (its JACK client
// called back into a device already freed); 30 rounds see a fault of one in
// ten with 96 % probability.
constexpr int kRounds = 30;

struct Copy
{
    vtest::TemporaryFolder home { "vc-home" };
    juce::Point<int> position;
    std::unique_ptr<vtest::RunningProgram> program;
};

// Copies whose device runs: their "in_1" port ("VirelomaCore:in_1",
// "VirelomaCore-53:in_1") is connected. The devices a copy opens and closes
// while it starts are never connected.
size_t countCopiesRunning (const vtest::PrivatePipeWire& pipewire)
{
    size_t count = 0;
    for (const auto& port : pipewire.ports (":in_1"))
        count += pipewire.connections (port).empty() ? 0 : 1;
    return count;
}
} // namespace

// The second copy starts while the first runs: the ports of the devices it
// opens and closes while it starts vanish before the first copy's JACK layer
// has looked them up, and PipeWire's layer reports the server's complaint as
// a shutdown of the first copy's own client, which goes on running. Each
// copy must end with status 0 and with what it keeps at exit in its own
// settings file: the window position it started at (a different one per
// copy) and the device setup and mute switch, which it writes only at exit.
TEST (TwoCopies, QuitTogetherUnderPipeWireAndKeepTheirSettings)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    vtest::PrivatePipeWire pipewire;
    vtest::PrivateDisplay display;

    for (int round = 1; round <= kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        std::array<Copy, 2> copies;
        copies[0].position = { 40, 60 };
        copies[1].position = { 500, 300 };

        for (size_t i = 0; i < copies.size(); ++i)
        {
            auto& copy = copies[i];
            vtest::writeProgramSettings (copy.home.path(), { { "windowX", juce::String (copy.position.x) },
                                                             { "windowY", juce::String (copy.position.y) } });
            copy.program = std::make_unique<vtest::RunningProgram> (display, nullptr, copy.home.path(),
                                                                    pipewire.env(),
                                                                    std::vector<std::string> { "pw-jack" });
            ASSERT_TRUE (vtest::waitUntil ([&] { return countCopiesRunning (pipewire) == i + 1; }, 30s, 100ms))
                << "copy " << i + 1 << "'s device did not come up; copies running: " << countCopiesRunning (pipewire)
                << "\n" << copy.program->standardError();
        }

        for (auto& copy : copies)
            copy.program->process().signal (SIGTERM);

        for (size_t i = 0; i < copies.size(); ++i)
        {
            auto& copy = copies[i];
            SCOPED_TRACE ("copy " + std::to_string (i + 1));

            const auto status = copy.program->process().wait (20s);
            ASSERT_TRUE (status.has_value()) << "the copy did not end after SIGTERM";
            EXPECT_EQ (*status, 0) << copy.program->standardError();

            auto stored = vtest::readProgramSettings (copy.home.path());
            EXPECT_EQ (stored["windowX"].getIntValue(), copy.position.x);
            EXPECT_EQ (stored["windowY"].getIntValue(), copy.position.y);
            EXPECT_EQ (stored.count ("audioSetup"), 1u) << "the device setup was not stored";
            EXPECT_EQ (stored["shouldMuteInput"].toStdString(), "0");
        }

        if (HasFailure())
            break;
    }
}
