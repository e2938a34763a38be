// The editor's live reads against a playing engine. One thread plays the
// processor as the audio device does, 48000 Hz in blocks of 512, while the
// message thread runs the real editor on its display: the Config window's two
// meters read the detector at every paint of their sliders, the Analyzer
// window reads the detected pitch and the analyzer's newest frame at every
// paint, the slider panel writes the gain and the engine's ratios as the
// parameters move, and the engine is rebuilt underneath (settings changed,
// device restarts at other rates), the window manager closing and reopening
// both windows each time. Run in the ThreadSanitizer build, it shows that
// these reads and writes keep the processor's cross-thread contract.

#include "bench/RenderSupport.h"
#include "editor/Analyzer.h"
#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/PlayingProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace
{
// Editor coordinates of the tool-window buttons (the editor is 180 x 480).
const juce::Point<int> analyzerButtonPoint { 90, 422 };
const juce::Point<int> configButtonPoint { 90, 454 };

// A point near the start of the NoiseGate slider's track in the Config
// window's 500 x 200 content: any level above the meter's floor covers it.
const juce::Point<int> levelMeterStart { 170, 145 };

// Colours equal but for the rounding of a snapshot drawn over a few pixels.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4
        && std::abs (a.getBlue() - b.getBlue()) <= 4;
}

template <typename Window>
Window* theOnly()
{
    const auto all = vtest::desktopWindows<Window>();
    return all.size() == 1 ? all.getFirst() : nullptr;
}
} // namespace

TEST (ToolWindowsUnderLoad, MetersAnalyzerAndSliderPanelFollowThePlayingEngineThroughRebuilds)
{
    constexpr int block = 512;

    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, block);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto shown = std::make_unique<vtest::OnDesktop> (*editor);
    vtest::click (*editor, analyzerButtonPoint);
    vtest::click (*editor, configButtonPoint);
    ASSERT_NE (theOnly<AnalyzerWindow>(), nullptr);
    ASSERT_NE (theOnly<ConfigWindow>(), nullptr);

    // About the pace of a device, so that the message thread gets turns.
    vtest::PlayingProcessor audio (processor, block, std::chrono::milliseconds (2));

    std::mt19937 random (20261215);
    const auto uniform = [&] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
    const double rates[] = { 44100.0, 96000.0, 48000.0 };

    int roundsWithLevelMeter = 0;
    float loudestAnalyzedSample = 0.0f;

    // Bounded in rounds and in time: sanitizer builds run several times slower.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int rounds = 0;
    for (; rounds < 200 && std::chrono::steady_clock::now() < deadline; ++rounds)
    {
        // Through the attachments, as a loaded state moves them: the slider
        // panel passes each move to the running engine.
        vtool::setParameter (processor, Config::kGain.id, uniform (-6.0f, 12.0f));
        vtool::setParameter (processor, Config::kPitch.id, uniform (0.0f, 1.0f));
        vtool::setParameter (processor, Config::kFormant.id, uniform (0.0f, 1.0f));

        // The windows' own timers and repaints on the display.
        vtest::pump (10);

        // And a paint of each window's content on this thread, whatever the
        // display's repaint timing did. A few pixels suffice: every paint
        // reads the engine in full, and the sanitizer builds draw slowly.
        auto* analyzerWindow = theOnly<AnalyzerWindow>();
        auto* configWindow = theOnly<ConfigWindow>();
        ASSERT_NE (analyzerWindow, nullptr) << "round " << rounds;
        ASSERT_NE (configWindow, nullptr) << "round " << rounds;

        analyzerWindow->content->createComponentSnapshot ({ 0, 0, 8, 8 });
        const auto& frame = analyzerWindow->content->analyzer->frame;
        for (std::size_t i = 0; i < frame.size; ++i)
            loudestAnalyzedSample = std::max (loudestAnalyzedSample, std::abs (frame.data[i]));

        auto& config = *configWindow->content;
        const auto& meter = *config.levelMeterLookAndFeel;
        const auto pixel = config.createComponentSnapshot ({ levelMeterStart.x, levelMeterStart.y, 1, 1 }).getPixelAt (0, 0);
        if (near (pixel, meter.getMeterColour()) || near (pixel, meter.getOverColour()))
            ++roundsWithLevelMeter;

        switch (rounds % 10)
        {
            case 3:
                // Settings changed; the rebuild closes and reopens both windows.
                vtool::setSetting (processor, Config::kQuality.id, static_cast<int> (random() % 6));
                vtool::setSetting (processor, Config::kLowLatencyMode.id, random() % 2 == 0);
                processor.reassignParameter();
                break;

            case 7:
                // A device restart at another rate: the Analyzer comes back
                // sized for it; the audio thread keeps its own pace.
                vtool::prepare (processor, rates[static_cast<std::size_t> (rounds / 10) % std::size (rates)], block);
                break;

            default:
                break;
        }
    }

    audio.stop();

    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    EXPECT_GE (rounds, 20) << "too few rounds to mean anything";
    EXPECT_GT (audio.blocks(), rounds) << "the audio thread hardly ran";

    // The reads met the live engine, not an idle one.
    EXPECT_GT (roundsWithLevelMeter, 0) << "the level meter never showed the voice";
    EXPECT_GT (loudestAnalyzedSample, 0.01f) << "the Analyzer never took a frame of the voice";

    shown.reset();
    editor.reset();
}
