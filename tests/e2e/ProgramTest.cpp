#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

// The real program, started as a user starts it, against a private JACK
// server, a private X display and a HOME of its own.
namespace
{
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test
{
protected:
    vtest::TemporaryFolder home { "vc-home" };
    vtest::PrivateDisplay display;
    std::optional<vtest::PrivateJackServer> jack;

    void SetUp() override { jack.emplace (48000, 512); }

    std::unique_ptr<vtest::RunningProgram> start (const vtest::Environment& extraEnv = {})
    {
        auto program = std::make_unique<vtest::RunningProgram> (display, jack ? &*jack : nullptr,
                                                                home.path(), extraEnv);
        EXPECT_TRUE (program->waitForWindows (1).has_value()) << "no window appeared";
        return program;
    }

    // Closes the program with its window's close button; it must end
    // cleanly. A menu or dialog left open (a modal dialog lies over the close
    // button) is closed first, as a user would.
    void closeCleanly (vtest::RunningProgram& program)
    {
        ASSERT_TRUE (program.process().running())
            << "the program ended before its close button, status " << program.process().wait (0ms).value_or (-1)
            << "\n" << program.standardError();
        const auto before = program.describeWindows();
        EXPECT_TRUE (program.dismissMenusAndDialogs())
            << "menus or dialogs stayed open after Escape; " << program.describeWindows();
        const auto status = program.pressCloseButton();
        ASSERT_TRUE (status.has_value()) << "the program did not end after its close button; before it its "
                                         << before << "\nnow its " << program.describeWindows();
        EXPECT_EQ (*status, 0) << program.standardError();
    }

    // Whether the program's main window shows the editor: its faders' and
    // knob's thumbs, in the look-and-feel's colour, are drawn.
    bool editorDrawn (vtest::RunningProgram& program)
    {
        const auto window = program.window ("");
        if (! window)
            return false;
        const auto shot = vtest::screenshot (display.name());
        return vtest::countPixels (shot, { window->x, window->y, window->width, window->height },
                                   juce::Colour (0xFF42A2C8), 12) > 200;
    }

    juce::AudioBuffer<float> speechThrough (double seconds = 10.0)
    {
        return vtest::playThroughProgram (*jack, vtest::testVoice ("speech_f_48000.wav"), seconds, home.path());
    }
};
} // namespace

TEST_F (ProgramTest, StartsWithItsWindowAndPortsAndSaysCreated)
{
    auto program = start();
    ASSERT_TRUE (program->waitForPorts()) << program->standardError();

    const auto window = program->windows().front();
    const auto shot = vtest::screenshot (display.name())
                          .getClippedImage ({ window.x, window.y, window.width, window.height });
    EXPECT_TRUE (vtest::saveScreenshot (shot, "main-window"));

    for (const auto* port : { "VirelomaCore:in_1", "VirelomaCore:in_2", "VirelomaCore:out_1", "VirelomaCore:out_2" })
        EXPECT_FALSE (jack->ports (port).empty()) << port;

    closeCleanly (*program);
    EXPECT_EQ (program->standardOutput(), "created\n");
}

TEST_F (ProgramTest, StoredPitchShiftsLiveSpeechOnBothOutputs)
{
    vtest::writeProgramSettings (home.path(), { { "filterState", vtest::stateText (0.75f) } });
    auto program = start();
    ASSERT_TRUE (program->waitForPorts()) << program->standardError();

    const auto recorded = speechThrough();
    ASSERT_EQ (recorded.getNumChannels(), 2);

    const auto input = vtest::readWav (vtest::testVoice ("speech_f_48000.wav"));
    ASSERT_GT (input.getNumSamples(), 0);
    for (int channel = 0; channel < 2; ++channel)
    {
        const double ratio = vtest::pitchRatio (input.getReadPointer (0), input.getNumSamples(),
                                                recorded.getReadPointer (channel), recorded.getNumSamples(), 48000.0);
        EXPECT_NEAR (ratio, 1.5, 0.015) << "out_" << channel + 1;
        std::cout << "out_" << channel + 1 << ": " << ratio << " times the input's pitch" << std::endl;
    }
    closeCleanly (*program);
}

TEST_F (ProgramTest, MutedInputIsSilentAndShowsTheCautionNotice)
{
    vtest::writeProgramSettings (home.path(), { { "shouldMuteInput", "1" } });
    auto program = start();
    ASSERT_TRUE (program->waitForPorts()) << program->standardError();

    // The notice's colour (0xECC800 at alpha 0xDE over the dark window
    // background) must show in the strip over the top 38 rows of the content,
    // below the window's own 26-pixel title bar. Looked for as soon as the
    // strip has slid in: on a loaded machine an overload warning may come
    // later and take the strip's place.
    const auto caution = juce::Colour (0xFFECC800).withAlpha ((juce::uint8) 0xDE);
    const auto blended = juce::Colour (0xFF323E44).overlaidWith (caution);
    const auto window = program->windows().front();
    const juce::Rectangle<int> strip { window.x, window.y + 26, window.width, 38 };
    juce::Image shot;
    const bool shown = vtest::waitUntil ([&] {
        shot = vtest::screenshot (display.name());
        return vtest::countPixels (shot, strip, blended, 24) > 200;
    }, 10s, 100ms);
    EXPECT_TRUE (vtest::saveScreenshot (shot.getClippedImage ({ window.x, window.y, window.width, window.height }),
                                        "muted-notice"));
    EXPECT_TRUE (shown) << "the Caution notice is visible";

    const auto recorded = speechThrough (4.0);
    ASSERT_GT (recorded.getNumSamples(), 0);
    for (int channel = 0; channel < recorded.getNumChannels(); ++channel)
        EXPECT_LT (vtest::peak (recorded.getReadPointer (channel), recorded.getNumSamples()), 1e-4)
            << "out_" << channel + 1 << " is not silent";

    closeCleanly (*program);
}

TEST_F (ProgramTest, CloseButtonStoresSettingsThatTheNextStartRestores)
{
    // A device setup as the settings dialog stores it once the user chose one.
    const juce::String jackSetup = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                   "audioInputDeviceName=\"system\"/>";
    vtest::writeProgramSettings (home.path(), { { "filterState", vtest::stateText (0.75f) },
                                                { "windowX", "40" },
                                                { "windowY", "60" },
                                                { "audioSetup", jackSetup } });
    const auto runAtStoredPlace = [this] {
        auto program = start();
        ASSERT_TRUE (program->waitForPorts());
        const auto window = program->windows().front();
        EXPECT_EQ (window.x, 40);
        EXPECT_EQ (window.y, 60);
        closeCleanly (*program);
    };
    runAtStoredPlace();

    auto stored = vtest::readProgramSettings (home.path());
    for (const auto* key : { "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" })
        EXPECT_EQ (stored.count (key), 1u) << key;
    EXPECT_EQ (stored["windowX"], "40");
    EXPECT_EQ (stored["windowY"], "60");
    EXPECT_EQ (stored["shouldMuteInput"], "0");
    EXPECT_TRUE (stored["audioSetup"].contains ("deviceType=\"JACK\"")) << stored["audioSetup"];
    EXPECT_FLOAT_EQ (vtest::pitchInStateText (stored["filterState"]), 0.75f);

    // The second start finds the stored state, position and devices.
    runAtStoredPlace();
    EXPECT_FLOAT_EQ (vtest::pitchInStateText (vtest::readProgramSettings (home.path())["filterState"]), 0.75f);
}

TEST_F (ProgramTest, SurvivesItsJackServerDying)
{
    auto program = start();
    ASSERT_TRUE (program->waitForPorts());
    jack->kill();
    // The server's end shows nowhere in the program, so there is no state to
    // wait for: the program is watched for two seconds, a duration and not a
    // wait, and must then still run and answer its close button.
    std::this_thread::sleep_for (2s);
    EXPECT_TRUE (program->process().running()) << program->standardError();

    closeCleanly (*program);
    EXPECT_EQ (vtest::readProgramSettings (home.path()).count ("filterState"), 1u);
}

TEST_F (ProgramTest, RunsWithoutAnyAudioDevice)
{
    jack.reset();
    // An ALSA configuration that defines no device at all.
    const auto alsaConfig = juce::File (home.path()).getChildFile ("empty-alsa.conf");
    alsaConfig.replaceWithText ("");
    auto program = start ({ { "ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toStdString() } });
    // Past its start without a device once it draws its editor.
    EXPECT_TRUE (vtest::waitUntil ([&] { return editorDrawn (*program); }, 10s, 200ms))
        << "the editor is drawn; " << program->describeWindows() << "\n" << program->standardError();
    EXPECT_TRUE (program->process().running()) << program->standardError();
    closeCleanly (*program);
    EXPECT_EQ (vtest::readProgramSettings (home.path()).count ("filterState"), 1u);
}

// Settings files the program may meet: each starts on defaults for what it
// cannot read, runs, and closes cleanly, leaving a readable settings file.
TEST_F (ProgramTest, SurvivesBrokenSettingsFiles)
{
    const juce::String otherProgramsBlob = [] {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMEONE_ELSE"), blob);
        return blob.toBase64Encoding();
    }();

    struct Case
    {
        const char* name;
        std::string contents; // written as the file's raw bytes
    };
    const auto settingsWith = [] (const juce::String& key, const juce::String& value) {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"")
               + key + "\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
    };
    const std::vector<Case> cases {
        { "garbage text", "this is not a settings file {" },
        { "truncated XML", "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"1" },
        { "binary bytes", std::string ("\x00\xff\xfe\x01\x80\x90VC2!\x00\x00", 12) },
        { "filterState 0.", settingsWith ("filterState", "0.").toStdString() },
        { "filterState garbage", settingsWith ("filterState", "12.zz&&??").toStdString() },
        { "filterState of another program", settingsWith ("filterState", otherProgramsBlob).toStdString() },
        { "values of the wrong form", (settingsWith ("windowX", "left").replace ("</PROPERTIES>",
                                           "  <VALUE name=\"windowY\" val=\"1e99\"/>\n"
                                           "  <VALUE name=\"shouldMuteInput\" val=\"maybe\"/>\n"
                                           "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP\"/>\n</PROPERTIES>"))
                                          .toStdString() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = vtest::programSettingsFile (home.path());
        file.getParentDirectory().createDirectory();
        {
            std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out.write (c.contents.data(), static_cast<std::streamsize> (c.contents.size()));
        }
        auto program = start();
        ASSERT_TRUE (program->waitForPorts()) << program->standardError();
        EXPECT_TRUE (program->process().running());
        closeCleanly (*program);
        EXPECT_EQ (vtest::readProgramSettings (home.path()).count ("filterState"), 1u);
    }
}

TEST_F (ProgramTest, RunsWhenItsSettingsCannotBeWritten)
{
    // A file where the settings folder should be: the folder cannot be made,
    // for any user (the tests may run as root, for whom permissions do not count).
    const auto blocker = juce::File (home.path()).getChildFile (".VirelomaCore");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    auto program = start();
    ASSERT_TRUE (program->waitForPorts());
    closeCleanly (*program);
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

// The worst settings files of all: each starts the program on its defaults
// with its window up after a few seconds of work (the framework's reader
// crashed, looped, read /dev/zero, blocked or took minutes on them), the
// program closes cleanly, and an unreadable file is kept aside as it was.
TEST_F (ProgramTest, StartsOnTheWorstSettingsFilesAndKeepsThemAside)
{
    const auto file = vtest::programSettingsFile (home.path());

    for (const auto& hostile : vtest::hostileSettingsFiles())
    {
        SCOPED_TRACE (hostile.name);
        file.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        hostile.make (file);
        const auto original = vtest::fileIdentity (file);

        vtest::RunningProgram program (display, &*jack, home.path());
        // A reader that blocks or crashes never lets the window come; one that
        // loops or reads without end shows in the program's own processor
        // time, which a busy machine does not stretch as it does the time
        // until the window is up.
        if (! program.waitForWindows (1, 60s))
        {
            ADD_FAILURE() << "no window within 60 s";
            continue;
        }
        const double startWork = program.cpuSeconds();
        std::cout << hostile.name << ": window up after " << startWork << " s of processor time" << std::endl;
        EXPECT_LT (startWork, 10.0) << "the start took more than a few seconds of work";

        const auto before = program.describeWindows();
        const auto status = program.pressCloseButton();
        if (! status)
        {
            ADD_FAILURE() << "the program did not end after its close button; before it its " << before
                          << "\nnow its " << program.describeWindows();
            continue;
        }
        EXPECT_EQ (*status, 0) << program.standardError();

        const auto kept = vtest::setAsideSettingsFiles (file);
        if (hostile.unreadable)
        {
            EXPECT_EQ (kept.size(), 1u);
            if (! kept.empty())
            {
                EXPECT_EQ (vtest::fileIdentity (kept.front()), original) << "kept aside unchanged";
            }
        }
        else
        {
            EXPECT_TRUE (kept.empty());
        }
        EXPECT_EQ (vtest::readProgramSettings (home.path()).count ("audioSetup"), 1u) << "a readable settings file again";
    }
}

// SIGTERM and SIGHUP (a desktop session ending, `systemctl --user stop`,
// `kill`) quit as the system's quit request does: the window position, the
// device setup and the mute switch are stored ("filterState" only by the
// close button), the JACK client is closed, and the exit status is 0. They
// used to end the program on the spot.
TEST_F (ProgramTest, TerminationSignalsQuitAsTheSystemDoes)
{
    for (const int sig : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (sig);
        vtest::programSettingsFile (home.path()).deleteFile();

        auto program = start();
        ASSERT_TRUE (program->waitForPorts());
        program->moveWindow (program->windows().front(), 30 + sig, 50);
        EXPECT_TRUE (vtest::waitUntil ([&] { return program->windows().front().x == 30 + sig; }, 5s));

        program->process().signal (sig);
        const auto status = program->process().wait (20s);
        ASSERT_TRUE (status.has_value()) << "the program did not end after the signal";
        EXPECT_EQ (*status, 0) << program->standardError();

        auto stored = vtest::readProgramSettings (home.path());
        EXPECT_EQ (stored["windowX"], juce::String (30 + sig));
        EXPECT_EQ (stored["windowY"], "50");
        EXPECT_EQ (stored["shouldMuteInput"], "0");
        EXPECT_EQ (stored.count ("audioSetup"), 1u);
        EXPECT_EQ (stored.count ("filterState"), 0u);
        EXPECT_TRUE (jack->ports ("VirelomaCore").empty());
    }
}
