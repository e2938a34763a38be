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
using vtest::kTitleBar;
const juce::Point<int> kPitchFaderMiddle { 50, kTitleBar + 158 };
int pitchFaderY (double position) { return kTitleBar + static_cast<int> (std::lround (276.0 - 235.0 * position)); }

// The Analyzer's spectrum area (640 x 480 under the title bar), its curve
// colour and the pitch marker's colour (the look-and-feel's slider thumb).
const juce::Rectangle<int> kSpectrumArea { 1, 27, 640, 480 };
const juce::Colour kCurve { 0xFFFFFFFF };
const juce::Colour kMarker { 0xFF42A2C8 };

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

    void TearDown() override
    {
        if (program != nullptr && program->process().running())
        {
            const auto status = program->pressCloseButton();
            EXPECT_TRUE (status.has_value()) << "the program did not end after its close button";
        }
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
        std::this_thread::sleep_for (300ms);
        return { *program->window ("Analyzer"), *program->window ("Config") };
    }
};
} // namespace

TEST_F (ToolWindowsTest, AnalyzerAndConfigMetersFollowLiveSpeech)
{
    const auto [analyzer, config] = openToolWindows();
    ASSERT_GT (analyzer.width, 0);
    std::this_thread::sleep_for (500ms);
    const int silentMeter = levelMeterPixels (windowImage (display, config));

    const auto player = vtest::startPlaying (*jack, vtest::testVoice ("speech_f_48000.wav"), home.path());
    std::this_thread::sleep_for (1500ms);

    // Screenshots while the voice plays, until enough pitch marks are seen
    // (a loaded machine may draw fewer frames).
    std::vector<double> markers;
    int curvePixels = 0, speechMeter = 0;
    for (int shot = 0; shot < 30 && (markers.size() < 5 || speechMeter <= silentMeter + 40); ++shot)
    {
        const auto screen = vtest::screenshot (display.name());
        const auto analyzerImage = screen.getClippedImage ({ analyzer.x, analyzer.y, analyzer.width, analyzer.height });
        const auto configImage = screen.getClippedImage ({ config.x, config.y, config.width, config.height });
        curvePixels = std::max (curvePixels, vtest::countPixels (analyzerImage, kSpectrumArea, kCurve, 4));
        speechMeter = std::max (speechMeter, levelMeterPixels (configImage));
        if (const double f = markerFrequency (analyzerImage); f > 0.0)
            markers.push_back (f);
        if (shot == 0)
        {
            saveShot (analyzerImage, "analyzer-window");
            saveShot (configImage, "config-window");
            saveShot (screen.getClippedImage ({ main.x, main.y, main.width, main.height }), "editor");
        }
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
    std::this_thread::sleep_for (300ms);
    saveShot (windowImage (display, main), "editor-pitch-dragged");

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
    const auto [analyzer, config] = openToolWindows();
    ASSERT_GT (analyzer.width, 0);

    // The server comes back at 96 kHz under the same name; choosing the
    // JACK device again in the audio settings dialog restarts the device.
    jack->restart (96000, 512);
    clickInMain ({ 38, 15 });                 // Options
    std::this_thread::sleep_for (500ms);
    clickInMain ({ 100, 27 });                // Audio Settings...
    const auto dialog = program->waitForWindow ("Audio/MIDI Settings");
    ASSERT_TRUE (dialog.has_value());
    const auto choose = [&] (int itemY) {
        program->click (dialog->x + 325, dialog->y + 90); // the device type list
        std::this_thread::sleep_for (500ms);
        program->click (dialog->x + 209, dialog->y + itemY);
        std::this_thread::sleep_for (1500ms);
    };
    choose (115); // ALSA
    choose (137); // JACK again, now at 96 kHz
    ASSERT_TRUE (vtest::waitUntil ([&] { return ! jack->ports ("VirelomaCore:out_1").empty(); }, 10s));
    program->key ("Escape");
    std::this_thread::sleep_for (500ms);

    const auto analyzerAfter = program->waitForWindow ("Analyzer");
    const auto configAfter = program->waitForWindow ("Config");
    ASSERT_TRUE (analyzerAfter && configAfter) << "both tool windows are back";
    EXPECT_EQ (analyzerAfter->x, analyzer.x);
    EXPECT_EQ (analyzerAfter->y, analyzer.y);
    EXPECT_EQ (analyzerAfter->width, analyzer.width);
    EXPECT_EQ (analyzerAfter->height, analyzer.height);
    EXPECT_EQ (configAfter->x, config.x);
    EXPECT_EQ (configAfter->y, config.y);
    EXPECT_NE (analyzerAfter->id, analyzer.id) << "the Analyzer was rebuilt for the new rate";

    // The rebuilt Analyzer works at the new rate.
    const auto player = vtest::startPlaying (*jack, vtest::testVoice ("speech_f_48000.wav"), home.path());
    std::this_thread::sleep_for (2s);
    const auto image = windowImage (display, *analyzerAfter);
    saveShot (image, "analyzer-window-96k");
    EXPECT_GT (vtest::countPixels (image, kSpectrumArea, kCurve, 4), 300);
}
