#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

// The editor and its tool windows in the real program, driven with the mouse
// while speech plays into it.
namespace
{
using namespace std::chrono_literals;

// Window-relative places, under the title bar (and, on the tool windows, a
// one-pixel border) JUCE draws without a window manager.
using vtest::kAnalyzerButton;
using vtest::kConfigButton;
using vtest::kPitchFaderMiddle;
using vtest::kTitleBar;
using vtest::pitchFaderY;
using vtest::pitchThumbAt;

// The Analyzer's spectrum area (640 x 480 under the title bar), its curve
// colour and the pitch marker's colour (the look-and-feel's slider thumb).
const juce::Rectangle<int> kSpectrumArea { 1, 27, 640, 480 };
const juce::Colour kCurve { 0xFFFFFFFF };
const juce::Colour kMarker { 0xFF42A2C8 };

// The look-and-feel's slider thumb, about 120 pixels each.
const juce::Colour kThumb { 0xFF42A2C8 };

// The Config window's level meter runs along this row of its NoiseGate slider.
const juce::Rectangle<int> kLevelMeterRow { 160, 171, 260, 3 };
const juce::Colour kMeter { 0xFF42A2C8 };
const juce::Colour kMeterOver { 0xFFBD5D37 };

juce::Image windowImage (const vtest::PrivateDisplay& display, const vtest::WindowGeometry& window)
{
    return vtest::screenshot (display.name()).getClippedImage ({ window.x, window.y, window.width, window.height });
}

void saveShot (const juce::Image& image, const juce::String& name)
{
    EXPECT_TRUE (vtest::saveScreenshot (image, name));
}

// The frequency under the pitch marker: the column of the spectrum area that
// holds the marker colour from top to bottom; 0 when there is none.
double markerFrequency (const juce::Image& analyzer)
{
    int bestColumn = -1, bestCount = 0;
    for (int x = kSpectrumArea.getX(); x < kSpectrumArea.getRight(); ++x)
    {
        const int count = vtest::countPixels (analyzer, { x, kSpectrumArea.getY(), 1, kSpectrumArea.getHeight() }, kMarker, 12);
        if (count > bestCount)
        {
            bestCount = count;
            bestColumn = x;
        }
    }
    if (bestCount < kSpectrumArea.getHeight() / 2)
        return 0.0;
    // 50 Hz at the left edge, two decades across the width.
    return 50.0 * std::pow (10.0, 2.0 * (bestColumn - kSpectrumArea.getX()) / kSpectrumArea.getWidth());
}

int levelMeterPixels (const juce::Image& config)
{
    return vtest::countPixels (config, kLevelMeterRow, kMeter, 12) + vtest::countPixels (config, kLevelMeterRow, kMeterOver, 12);
}

// Whether the Config window has drawn its rows: the thumbs of most of its sliders show.
bool configRowsDrawn (const juce::Image& config)
{
    return vtest::countPixels (config, config.getBounds(), kThumb, 12) > 300;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// How long the test voice plays: what it takes to be seen on the windows
// must show within this.
std::chrono::milliseconds voiceLength (const char* name)
{
    const auto voice = vtest::readWav (vtest::testVoice (name));
    return std::chrono::milliseconds (voice.getNumSamples() * 1000 / 48000);
}

class ToolWindowsTest : public ::testing::Test
{
protected:
    vtest::TemporaryFolder home { "vc-home" };
    vtest::PrivateDisplay display;
    std::optional<vtest::PrivateJackServer> jack;
    std::unique_ptr<vtest::RunningProgram> program;
    vtest::WindowGeometry main;

    void SetUp() override
    {
        jack.emplace (48000, 512);
        // The main window in the top-left corner, out of the tool windows' way.
        vtest::writeProgramSettings (home.path(), { { "windowX", "0" }, { "windowY", "0" } });
        program = std::make_unique<vtest::RunningProgram> (display, &*jack, home.path());
        ASSERT_TRUE (program->waitForWindows (1).has_value());
        ASSERT_TRUE (program->waitForPorts());
        main = *program->window ("");
    }

    // A test that stopped half-way may leave a menu or the modal audio
    // settings dialog up; the dialog lies over the main window's close
    // button, so they are closed first, as a user would.
    void TearDown() override
    {
        if (program == nullptr || ! program->process().running())
            return;

        const auto before = program->describeWindows();
        EXPECT_TRUE (program->dismissMenusAndDialogs())
            << "menus or dialogs stayed open after Escape; " << program->describeWindows();
        const auto status = program->pressCloseButton();
        EXPECT_TRUE (status.has_value()) << "the program did not end after its close button; at the end of the test its "
                                         << before << "\nnow its " << program->describeWindows();
    }

    void clickInMain (juce::Point<int> p) { program->click (main.x + p.x, main.y + p.y); }

    // Opens both tool windows and moves them apart, each away from its default place.
    std::pair<vtest::WindowGeometry, vtest::WindowGeometry> openToolWindows()
    {
        clickInMain (kAnalyzerButton);
        auto analyzer = program->waitForWindow ("Analyzer");
        clickInMain (kConfigButton);
        auto config = program->waitForWindow ("Config");
        EXPECT_TRUE (analyzer && config) << "both tool windows open";
        if (! analyzer || ! config)
            return {};
        program->moveWindow (*analyzer, 200, 300);
        program->moveWindow (*config, 700, 20);

        // Moved once the X server has them there; the program hears of the
        // moves before any later click or key.
        const bool moved = vtest::waitUntil ([&] {
            analyzer = program->window ("Analyzer");
            config = program->window ("Config");
            return analyzer && config && analyzer->x == 200 && analyzer->y == 300 && config->x == 700 && config->y == 20;
        }, 10s, 100ms);
        EXPECT_TRUE (moved) << "both tool windows moved; " << program->describeWindows();
        if (! analyzer || ! config)
            return {};
        return { *analyzer, *config };
    }
};
} // namespace

TEST_F (ToolWindowsTest, AnalyzerAndConfigMetersFollowLiveSpeech)
{
    // Named copies, not structured bindings: the waits' lambdas use them.
    const auto opened = openToolWindows();
    const auto analyzer = opened.first, config = opened.second;
    ASSERT_GT (analyzer.width, 0);

    // The meter's reading in silence, once the window has drawn its rows.
    int silentMeter = 0;
    ASSERT_TRUE (vtest::waitUntil ([&] {
        const auto image = windowImage (display, config);
        silentMeter = levelMeterPixels (image);
        return configRowsDrawn (image);
    }, 10s, 100ms)) << "the Config window draws its rows";

    const auto player = vtest::startPlaying (*jack, vtest::testVoice ("speech_f_48000.wav"), home.path());
    const auto voiceEnd = std::chrono::steady_clock::now() + voiceLength ("speech_f_48000.wav");

    // Screenshots while the voice plays, until enough pitch marks are seen
    // and the meter has moved (a loaded machine draws fewer frames). The
    // pause between shots spreads the marks over the voice, so that their
    // median is the voice's and not one syllable's: a sampling interval,
    // not a wait for something to happen.
    std::vector<double> markers;
    int curvePixels = 0, speechMeter = 0;
    bool saved = false;
    while (markers.size() < 5 || speechMeter <= silentMeter + 40)
    {
        const bool last = std::chrono::steady_clock::now() >= voiceEnd;
        const auto screen = vtest::screenshot (display.name());
        const auto analyzerImage = screen.getClippedImage ({ analyzer.x, analyzer.y, analyzer.width, analyzer.height });
        const auto configImage = screen.getClippedImage ({ config.x, config.y, config.width, config.height });
        curvePixels = std::max (curvePixels, vtest::countPixels (analyzerImage, kSpectrumArea, kCurve, 4));
        speechMeter = std::max (speechMeter, levelMeterPixels (configImage));
        const double f = markerFrequency (analyzerImage);
        if (f > 0.0)
            markers.push_back (f);
        // The first shot with the voice on it, for a person to look at.
        if (! saved && (f > 0.0 || last))
        {
            saveShot (analyzerImage, "analyzer-window");
            saveShot (configImage, "config-window");
            saveShot (screen.getClippedImage ({ main.x, main.y, main.width, main.height }), "editor");
            saved = true;
        }
        if (last)
            break;
        std::this_thread::sleep_for (250ms);
    }

    EXPECT_GT (curvePixels, 300) << "the Analyzer draws the live spectrum";
    ASSERT_FALSE (markers.empty()) << "the Analyzer marks the detected pitch";
    std::nth_element (markers.begin(), markers.begin() + static_cast<long> (markers.size() / 2), markers.end());
    const double marker = markers[markers.size() / 2];
    // The voice's median pitch is about 206 Hz; the marker shows the pitch
    // detected at each moment.
    EXPECT_GT (marker, 150.0);
    EXPECT_LT (marker, 290.0);
    std::cout << "pitch marker at " << marker << " Hz" << std::endl;

    EXPECT_GT (speechMeter, silentMeter + 40) << "the Config window's level meter moves with the voice";
}

TEST_F (ToolWindowsTest, DraggedPitchFaderShiftsLiveSpeech)
{
    program->drag (main.x + kPitchFaderMiddle.x, main.y + kPitchFaderMiddle.y,
                   main.x + kPitchFaderMiddle.x, main.y + pitchFaderY (0.75));

    // The voice goes in once the program has taken the whole drag.
    juce::Image editor;
    const bool dragged = vtest::waitUntil ([&] {
        editor = windowImage (display, main);
        return pitchThumbAt (editor, 0.75);
    }, 10s, 100ms);
    saveShot (editor, "editor-pitch-dragged");
    ASSERT_TRUE (dragged) << "the pitch fader's thumb is at 150 %";

    const auto recorded = vtest::playThroughProgram (*jack, vtest::testVoice ("speech_f_48000.wav"), 10.0, home.path());
    const auto input = vtest::readWav (vtest::testVoice ("speech_f_48000.wav"));
    ASSERT_EQ (recorded.getNumChannels(), 2);
    const double ratio = vtest::pitchRatio (input.getReadPointer (0), input.getNumSamples(),
                                            recorded.getReadPointer (0), recorded.getNumSamples(), 48000.0);
    EXPECT_NEAR (ratio, 1.5, 0.015);
    std::cout << "output at " << ratio << " times the input's pitch" << std::endl;
}

TEST_F (ToolWindowsTest, DeviceRestartAt96kHzBringsBothWindowsBackAtTheirPlaces)
{
    const auto opened = openToolWindows();
    const auto analyzer = opened.first, config = opened.second;
    ASSERT_GT (analyzer.width, 0);

    // The server comes back at 96 kHz under the same name; choosing the
    // JACK device again in the audio settings dialog restarts the device.
    jack->restart (96000, 512);
    std::optional<vtest::WindowGeometry> dialog;
    ASSERT_TRUE (program->pickFromMenu ({ main.x + 38, main.y + 15 },   // Options
                                        { main.x + 100, main.y + 27 },  // Audio Settings...
                                        [&] { return (dialog = program->window ("Audio/MIDI Settings")).has_value(); }))
        << "the audio settings dialog opens; " << program->describeWindows();

    // The device type list shows the chosen type's name here.
    const juce::Rectangle<int> typeName { dialog->x + 180, dialog->y + 82, 100, 17 };
    const auto shownType = [&] { return vtest::screenshot (display.name()).getClippedImage (typeName); };
    const juce::Point<int> typeList { dialog->x + 325, dialog->y + 90 };

    // ALSA first, so that JACK is a change again: the list then shows another name.
    const auto typeBefore = shownType();
    ASSERT_TRUE (program->pickFromMenu (typeList, { dialog->x + 209, dialog->y + 115 }, [&] {
        return ! program->window ("menu") && ! sameImage (shownType(), typeBefore);
    })) << "ALSA is chosen; " << program->describeWindows();

    // JACK again, now at 96 kHz: the program's ports are back.
    ASSERT_TRUE (program->pickFromMenu (typeList, { dialog->x + 209, dialog->y + 137 }, [&] {
        return ! jack->ports ("VirelomaCore:out_1").empty();
    })) << "JACK is chosen and its ports are up; " << program->describeWindows();

    // The tool windows rebuilt for the new rate may have taken the keyboard
    // focus from the dialog, which then shows as inactive and lets Escape
    // pass: the user clicks it first.
    ASSERT_TRUE (program->activate (*dialog)) << "the dialog is the active window again";
    program->pressEscape (*dialog);
    ASSERT_TRUE (program->waitUntilGone (*dialog)) << "Escape closes the dialog; " << program->describeWindows();

    // The restart rebuilds the Analyzer for the new rate, in a window of its own.
    std::optional<vtest::WindowGeometry> analyzerAfter, configAfter;
    vtest::waitUntil ([&] {
        analyzerAfter = program->window ("Analyzer");
        configAfter = program->window ("Config");
        return analyzerAfter && configAfter && analyzerAfter->id != analyzer.id;
    }, 10s, 200ms);
    ASSERT_TRUE (analyzerAfter && configAfter) << "both tool windows are back; " << program->describeWindows();
    EXPECT_EQ (analyzerAfter->x, analyzer.x);
    EXPECT_EQ (analyzerAfter->y, analyzer.y);
    EXPECT_EQ (analyzerAfter->width, analyzer.width);
    EXPECT_EQ (analyzerAfter->height, analyzer.height);
    EXPECT_EQ (configAfter->x, config.x);
    EXPECT_EQ (configAfter->y, config.y);
    EXPECT_NE (analyzerAfter->id, analyzer.id) << "the Analyzer was rebuilt for the new rate";

    // The rebuilt Analyzer works at the new rate: it draws the voice's
    // spectrum while the voice plays.
    const auto player = vtest::startPlaying (*jack, vtest::testVoice ("speech_f_48000.wav"), home.path());
    juce::Image image;
    int curvePixels = 0;
    vtest::waitUntil ([&] {
        image = windowImage (display, *analyzerAfter);
        curvePixels = vtest::countPixels (image, kSpectrumArea, kCurve, 4);
        return curvePixels > 300;
    }, voiceLength ("speech_f_48000.wav"), 100ms);
    saveShot (image, "analyzer-window-96k");
    EXPECT_GT (curvePixels, 300);
}
