#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The real program started the ways a desktop user starts it: from a
// terminal whose pipe has gone, on a machine with JACK's library but no JACK
// server, and under a JACK server while ALSA has a default device too.
namespace
{
using namespace std::chrono_literals;

// Closes the program with its window's close button; it must end cleanly.
void closeCleanly (vtest::RunningProgram& program)
{
    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}
} // namespace

// `VirelomaCore | head -0`, or a terminal closed under it: standard output is
// a pipe whose reader has gone. The console line at start-up killed the
// program with SIGPIPE.
TEST (ProgramStart, LivesOnWhenItsStandardOutputHasNoReader)
{
    vtest::PrivateDisplay display;
    vtest::TemporaryFolder home { "vc-home" };
    // The shell makes standard output a pipe, waits until its reader has
    // ended, and then becomes the program.
    vtest::RunningProgram program (display, nullptr, home.path(), {},
                                   { "bash", "-c", "exec > >(exit 0); wait $!; exec \"$@\"", "bash" });

    ASSERT_TRUE (program.waitForWindows (1).has_value())
        << "no window; exit status " << program.process().wait (0ms).value_or (-1) << "\n" << program.standardError();
    EXPECT_TRUE (program.process().running());
    closeCleanly (program);
}

// JACK's library says "jack server is not running" and more on standard
// error whenever it looks for a server that is not there, which the program
// does at every start: a desktop without JACK saw ten lines of it each time.
TEST (ProgramStart, WithoutAJackServerSaysNothingOfJack)
{
    vtest::PrivateDisplay display;
    vtest::TemporaryFolder home { "vc-home" };
    vtest::RunningProgram program (display, nullptr, home.path());

    ASSERT_TRUE (program.waitForWindows (1).has_value()) << program.standardError();
    closeCleanly (program);

    const auto said = program.standardError();
    for (const auto* line : { "Cannot connect to server", "jack server is not running" })
        EXPECT_EQ (said.find (line), std::string::npos) << said;
}

// A program started under a JACK server it can reach (`pw-jack`, or jackd
// running) opens JACK also where ALSA has a default device (a desktop's
// PipeWire ALSA plugin); a stored choice of ALSA stays ALSA.
TEST (ProgramStart, OpensJackFirstWhenAServerIsReachableAndNothingElseIsStored)
{
    vtest::PrivateJackServer jack { 48000, 512 };
    vtest::PrivateDisplay display;

    struct Case
    {
        const char* what;
        std::optional<juce::String> storedSetup;
        bool jackPorts;
    };
    const Case cases[] = {
        { "nothing stored", std::nullopt, true },
        { "ALSA stored", juce::String ("<DEVICESETUP deviceType=\"ALSA\"/>"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vtest::TemporaryFolder home { "vc-home" };
        // ALSA's default device is its null device here: the program has a
        // device of the first type in the list, as on a desktop.
        ASSERT_TRUE (juce::File (home.path()).getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));
        if (c.storedSetup)
            vtest::writeProgramSettings (home.path(), { { "audioSetup", *c.storedSetup } });

        vtest::RunningProgram program (display, &jack, home.path());
        // The devices are open before the window shows.
        ASSERT_TRUE (program.waitForWindows (1).has_value()) << program.standardError();
        if (c.jackPorts)
        {
            EXPECT_TRUE (program.waitForPorts()) << "no JACK ports: the program opened ALSA";
        }
        else
        {
            EXPECT_TRUE (jack.ports ("VirelomaCore").empty()) << "the stored choice of ALSA was not kept";
        }
        closeCleanly (program);
    }
}
