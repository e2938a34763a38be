// The Config window against a real processor: its rows and their texts, what
// typed text stores, the live meters drawn into an image, and the window's
// build and close.

#include "bench/RenderSupport.h"
#include "editor/ConfigWindow.h"
#include "editor/WindowManager.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
using Content = ConfigWindow::ContentComponent;

class ConfigWindowTest : public ::testing::Test
{
};

// Rows 1 to 5, top to bottom.
std::array<juce::Slider*, 5> sliderRows (Content& content)
{
    return { content.qualityLine.control.get(), content.detectionHzLowLine.control.get(),
             content.detectionHzHighLine.control.get(), content.noisegateThresholdLine.control.get(),
             content.zerocrossThresholdLine.control.get() };
}

std::array<juce::Component*, 6> rows (Content& content)
{
    return { &content.lowLatencyModeLine, &content.qualityLine, &content.detectionHzLowLine,
             &content.detectionHzHighLine, &content.noisegateThresholdLine, &content.zerocrossThresholdLine };
}

juce::var stored (OrbelantAudioProcessor& processor, const juce::Identifier& setting)
{
    return processor.invisibleParameters.getChildWithName (setting)[ValueTreeParameterConfigConstants::ParameterID];
}

class ConfigContentTest : public ::testing::Test
{
protected:
    void build()
    {
        content = std::make_unique<Content> (processor);
        content->setSize (ConfigWindow::contentWidth, ConfigWindow::contentHeight);
    }

    OrbelantAudioProcessor processor;
    std::unique_ptr<Content> content;
};

TEST_F (ConfigContentTest, FreshSettingsShowTheirDefaults)
{
    build();
    vtest::pump();

    EXPECT_FALSE (content->lowLatencyModeLine.control->getToggleState());
    EXPECT_TRUE (content->lowLatencyModeLine.control->getButtonText().isEmpty());

    const juce::StringArray captions { "Low Latency Mode:", "Quality:", "Min F0 Hz:", "Max F0 Hz:", "NoiseGate:", "ZODIZUVI Threshold:" };
    const auto allRows = rows (*content);
    for (int row = 0; row < 6; ++row)
    {
        auto* label = dynamic_cast<juce::Label*> (allRows[static_cast<size_t> (row)]->getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), captions[row]);
    }

    const juce::StringArray texts { "Very Low", "50Hz", "800Hz", "-30.0dB", "10" };
    const auto sliders = sliderRows (*content);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (vtest::valueBox (*sliders[static_cast<size_t> (row)]).getText(), texts[row]) << "row " << row + 1;

    // The meters repaint on their own.
    EXPECT_EQ (content->noisegateThresholdLine.getTimerInterval(), Content::meterIntervalMs);
    EXPECT_EQ (content->zerocrossThresholdLine.getTimerInterval(), Content::meterIntervalMs);
}

TEST_F (ConfigContentTest, TypedTextIsParsedClampedAndStored)
{
    struct Case
    {
        int row; // 1..5
        const juce::Identifier& setting;
        std::optional<int> before; // written into the tree before the window opens
        const char* typed;
        const char* shown;
        double stored;
    };

    const Case cases[] {
        { 2, Config::kDetectionHzLow.id, {}, "1500", "200Hz", 200.0 }, // clamped to the range
        { 2, Config::kDetectionHzLow.id, {}, "abc", "50Hz", 50.0 },    // no leading number reads as 0, clamped up
        { 3, Config::kDetectionHzHigh.id, {}, "950.6Hz", "951Hz", 951.0 }, // the unit is ignored, the interval snaps
        { 1, Config::kQuality.id, {}, "4", "Very High", 4.0 },
        { 1, Config::kQuality.id, 5, "High", "Very Low", 0.0 },        // a name is not a number
        { 4, Config::kNoisegateThreshold.id, {}, "-12.34dB", "-12.3dB", -12.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        if (c.before.has_value())
            vtool::setSetting (processor, c.setting, *c.before);
        build();

        auto& slider = *sliderRows (*content)[static_cast<size_t> (c.row - 1)];
        vtest::typeInto (slider, c.typed);

        EXPECT_EQ (vtest::valueBox (slider).getText(), c.shown);
        const auto value = stored (processor, c.setting);
        EXPECT_TRUE (value.isDouble());
        EXPECT_NEAR (static_cast<double> (value), c.stored, 1e-9);
        content.reset();
    }
}

TEST_F (ConfigContentTest, RowsStackThirtyHighBelowAMarginAndPileUpInAShortContent)
{
    build();
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ (rows (*content)[static_cast<size_t> (row)]->getBounds(), juce::Rectangle<int> (0, 10 + 30 * row, 490, 30));

    // Captions take 30 % (147 px), the controls the rest.
    auto& line = content->noisegateThresholdLine;
    EXPECT_EQ (line.label.getBounds(), juce::Rectangle<int> (0, 0, 147, 30));
    EXPECT_EQ (line.control->getBounds(), juce::Rectangle<int> (147, 0, 343, 30));

    content->setSize (300, 100);
    const int tops[] { 10, 40, 70, 100, 100, 100 };
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ (rows (*content)[static_cast<size_t> (row)]->getBounds(), juce::Rectangle<int> (0, tops[row], 290, 30));
}

// The meters as the window shows them. In the 500 x 200 content the slider
// tracks run from x = 159 to 418 (caption 147, thumb indent 12, text box 60),
// the NoiseGate track along y = 145 and the ZODIZUVI Threshold track along
// y = 175.
TEST_F (ConfigContentTest, MetersShowTheEnginesLevelAndPeakCountAgainstTheThreshold)
{
    constexpr int levelY = 145;
    constexpr int countY = 175;

    struct Case
    {
        const char* name;
        bool engine;
        float levelDb;
        int count;
        std::vector<std::array<int, 2>> meterPixels, overPixels, trackPixels;
    };

    // NoiseGate at -30 dB puts its thumb at x = 288.5; the threshold 10 its thumb at x = 184.9.
    const Case cases[] {
        { "-50 dB reaches the thumb", true, -50.0f, 0, {}, { { 200, levelY }, { 275, levelY } }, {} },
        { "-60 dB covers 40 %", true, -60.0f, 0, { { 200, levelY }, { 255, levelY } }, {}, { { 275, levelY } } },
        { "above 0 dB is empty", true, 3.0f, 0, {}, {}, { { 200, levelY } } },
        { "9 peaks stay short of 10", true, -100.0f, 9, { { 170, countY } }, {}, {} },
        { "10 peaks reach 10", true, -100.0f, 10, {}, { { 170, countY } }, {} },
        { "150 peaks fill the track", true, -100.0f, 150, {}, { { 170, countY }, { 300, countY }, { 410, countY } }, {} },
        { "no engine yet: both empty", false, 0.0f, 0, {}, {}, { { 200, levelY }, { 170, countY } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.voiceTransformer.reset();
        if (c.engine)
        {
            vtool::prepare (processor, 48000.0, 512);
            processor.voiceTransformer->pitchDetector.inputLevelDb.store (c.levelDb);
            processor.voiceTransformer->pitchDetector.zeroCrossCount.store (c.count);
        }
        build();

        const auto meter = content->getLookAndFeel().findColour (juce::Slider::thumbColourId);
        const auto over = ParameterSliderLookAndFeel ({ [] { return 0.0f; } }, meter).getOverColour();
        const auto track = content->getLookAndFeel().findColour (juce::Slider::trackColourId);
        const auto image = content->createComponentSnapshot (content->getLocalBounds());

        for (const auto& [pixels, colour] : { std::pair { &c.meterPixels, meter }, std::pair { &c.overPixels, over }, std::pair { &c.trackPixels, track } })
            for (const auto& [x, y] : *pixels)
                EXPECT_EQ (image.getPixelAt (x, y), colour) << x << ", " << y;
        content.reset();
    }
}

TEST_F (ConfigWindowTest, BuildsAFixedWindowAroundTheContentAndRunsItsCloseActionOnlyFromTheCloseButton)
{
    OrbelantAudioProcessor processor;
    int closes = 0;
    auto window = std::make_unique<ConfigWindow> (processor, [&closes] { ++closes; });

    EXPECT_EQ (window->getName(), "Config");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);

    // The content keeps 500 x 200; the window grows around it by the title
    // bar (26) and a 1 px border, from where centring put it.
    ASSERT_EQ (window->getContentComponent(), window->content.get());
    EXPECT_EQ (window->content->getBounds(), juce::Rectangle<int> (1, 27, 500, 200));
    EXPECT_EQ (window->getWidth(), 502);
    EXPECT_EQ (window->getHeight(), 228);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getPosition(), screen.getCentre() - juce::Point<int> (250, 100));

    window->getCloseButton()->triggerClick();
    vtest::pump();
    EXPECT_EQ (closes, 1);

    window.reset();
    EXPECT_EQ (closes, 1) << "destruction never runs the close action";
}

TEST_F (ConfigWindowTest, CloseActionMayDeleteTheWindowThatRunsIt)
{
    OrbelantAudioProcessor processor;
    std::unique_ptr<ConfigWindow> window;
    auto token = std::make_shared<int> (0);
    std::weak_ptr<int> observer = token;
    bool capturesAliveAfterDelete = false;

    window = std::make_unique<ConfigWindow> (processor, [&window, &observer, &capturesAliveAfterDelete, token]
    {
        // References read before the window (and the action stored in it) goes.
        auto& slot = window;
        auto& watched = observer;
        auto& result = capturesAliveAfterDelete;
        slot.reset();
        result = ! watched.expired();
    });
    token.reset();

    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
    EXPECT_TRUE (capturesAliveAfterDelete) << "the running action was destroyed under itself";
    EXPECT_TRUE (observer.expired());
}

// On screen, as an end-to-end check sees it: the window's 16 ms repaints
// follow the engine's values. Window-relative, the NoiseGate track runs along
// y = 172 and the ZODIZUVI Threshold track along y = 202, both from x = 160
// to 419 (content at (1, 27) plus the content positions above).
TEST_F (ConfigWindowTest, MetersFollowTheEngineOnScreen)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);
    ConfigWindow window (processor, [] {});
    auto& detector = processor.voiceTransformer->pitchDetector;

    const auto& lookAndFeel = window.content->getLookAndFeel();
    const auto over = ParameterSliderLookAndFeel ({ [] { return 0.0f; } }, lookAndFeel.findColour (juce::Slider::thumbColourId)).getOverColour();
    const auto track = lookAndFeel.findColour (juce::Slider::trackColourId);

    const auto shows = [&window] (int x, int y, juce::Colour colour)
    {
        return vtest::pumpUntil ([&]
        {
            const auto origin = window.getScreenPosition();
            return vtest::screenshot (std::getenv ("DISPLAY")).getPixelAt (origin.x + x, origin.y + y) == colour;
        }, std::chrono::seconds (5));
    };

    detector.inputLevelDb.store (-50.0f);
    EXPECT_TRUE (shows (201, 172, over));
    detector.inputLevelDb.store (-100.0f);
    EXPECT_TRUE (shows (201, 172, track));

    detector.zeroCrossCount.store (150);
    EXPECT_TRUE (shows (301, 202, over));
    detector.zeroCrossCount.store (0);
    EXPECT_TRUE (shows (301, 202, lookAndFeel.findColour (juce::Slider::backgroundColourId)));
}

// The window on screen, border and title bar included, is the window's own
// drawing once it has opened, also when nothing in it repaints afterwards.
// It used to appear at its centred size and grow around its content at once;
// JUCE asked for the repaint of the grown strip while the window's peer
// still had the old size, so the strip along the right and bottom edges
// stayed black until something else repainted there.
TEST_F (ConfigWindowTest, IsWholeOnScreenWithoutLaterRepaints)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);
    ConfigWindow window (processor, [] {});
    window.content->noisegateThresholdLine.stopTimer();
    window.content->zerocrossThresholdLine.stopTimer();

    const auto drawing = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    int differing = -1;
    vtest::pumpUntil ([&]
    {
        const auto shown = vtest::screenshot (std::getenv ("DISPLAY")).getClippedImage (window.getScreenBounds());
        differing = 0;
        for (int y = 0; y < drawing.getHeight(); ++y)
            for (int x = 0; x < drawing.getWidth(); ++x)
                differing += shown.getPixelAt (x, y) != drawing.getPixelAt (x, y) ? 1 : 0;
        return differing == 0;
    }, std::chrono::seconds (2));

    EXPECT_EQ (differing, 0);
}

// A meter row looks at its meter every 16 ms but draws its slider again only
// when the meter reads otherwise (the slider repaints itself when it moves).
TEST_F (ConfigWindowTest, MeterRowDrawsItsSliderAgainOnlyWhenTheMeterChanged)
{
    struct CountingLookAndFeel : ParameterSliderLookAndFeel
    {
        using ParameterSliderLookAndFeel::ParameterSliderLookAndFeel;

        void drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                               juce::Slider::SliderStyle style, juce::Slider& slider) override
        {
            ++draws;
            ParameterSliderLookAndFeel::drawLinearSlider (g, x, y, w, h, pos, minPos, maxPos, style, slider);
        }

        int draws = 0;
    };

    float meter = 0.25f;
    CountingLookAndFeel lookAndFeel ([&meter] { return meter; }, juce::Colours::orange);
    Content::TimerParameterLine<juce::Slider> row ("NoiseGate:", 0.3f);
    row.control = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    row.control->setLookAndFeel (&lookAndFeel);
    row.addAndMakeVisible (*row.control);
    row.setSize (490, 30);
    const vtest::OnDesktop shown (row);
    row.startTimer (Content::meterIntervalMs);

    ASSERT_TRUE (vtest::pumpUntil ([&] { return lookAndFeel.draws > 0; }, std::chrono::seconds (2)));
    vtest::pump (200);
    const auto settled = lookAndFeel.draws;
    vtest::pump (300);
    EXPECT_EQ (lookAndFeel.draws, settled) << "an unchanged meter was drawn again";

    meter = 0.5f;
    EXPECT_TRUE (vtest::pumpUntil ([&] { return lookAndFeel.draws > settled; }, std::chrono::seconds (2)));

    row.control->setLookAndFeel (nullptr);
}

// Through the window manager, as the user does it: open with the editor's
// button, type a setting, close with the window's close button.
TEST_F (ConfigWindowTest, ClosingRebuildsTheEngineExactlyOnceWithTheEditedSettingsAndStaysClosed)
{
    struct RebuildCounter : OrbelantAudioProcessor::ProcessorListener
    {
        void settingReassign() override { ++before; }
        void settingReassigned() override { ++after; }
        int before = 0, after = 0;
    };

    // Closed windows may wait hidden for their deletion.
    const auto openConfigWindows = []
    {
        auto found = vtest::desktopWindows<ConfigWindow>();
        found.removeIf ([] (ConfigWindow* window) { return ! window->isVisible(); });
        return found;
    };

    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);

    WindowManager manager (processor);
    manager.setSize (120, 52);
    RebuildCounter counter;
    processor.processorListeners.push_back (&counter);

    juce::Button* configButton = nullptr;
    for (auto* child : manager.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Config")
            configButton = button;
    ASSERT_NE (configButton, nullptr);

    configButton->triggerClick();
    vtest::pump();
    auto windows = openConfigWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (counter.before, 0);

    vtest::typeInto (*windows[0]->content->qualityLine.control, "4");
    EXPECT_EQ (processor.voiceTransformer->oversamplingExponent, 0) << "settings reach the engine only at a rebuild";
    const auto* engineBefore = processor.voiceTransformer.get();

    windows[0]->getCloseButton()->triggerClick();
    vtest::pump (300);

    EXPECT_EQ (counter.before, 1);
    EXPECT_EQ (counter.after, 1);
    EXPECT_NE (processor.voiceTransformer.get(), engineBefore);
    EXPECT_EQ (processor.voiceTransformer->oversamplingExponent, 4);
    EXPECT_TRUE (openConfigWindows().isEmpty());

    processor.processorListeners.erase (std::find (processor.processorListeners.begin(), processor.processorListeners.end(), &counter));
}
} // namespace
