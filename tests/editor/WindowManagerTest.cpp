#include "editor/WindowManager.h"

#include "bench/RenderSupport.h"
#include "editor/Analyzer.h"
#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{

const juce::Point<int> analyzerButtonPoint { 60, 10 };
const juce::Point<int> configButtonPoint { 60, 42 };

// Counts the rebuilds it is told about.
struct RebuildCounter : OrbelantAudioProcessor::ProcessorListener
{
    void settingReassign() override { ++before; }
    void settingReassigned() override { ++after; }

    int before = 0;
    int after = 0;
};

// The buttons as the editor lays them out (120 x 52), on the desktop, on a
// processor with a running engine.
class Buttons
{
public:
    Buttons()
    {
        vtool::prepare (processor, 48000.0, 512);
        windows = std::make_unique<WindowManager> (processor);
        windows->setSize (120, 52);
        shown = std::make_unique<vtest::OnDesktop> (*windows, juce::Point<int> { 10, 10 });
        processor.processorListeners.push_back (&counter);
    }

    ~Buttons()
    {
        auto& listeners = processor.processorListeners;
        listeners.erase (std::remove (listeners.begin(), listeners.end(), &counter), listeners.end());
        shown.reset();
        windows.reset();
    }

    void openBoth()
    {
        vtest::click (*windows, analyzerButtonPoint);
        vtest::click (*windows, configButtonPoint);
    }

    // Opens both and returns them (a failed test when not exactly one of each opened).
    std::pair<AnalyzerWindow*, ConfigWindow*> openedBoth();

    OrbelantAudioProcessor processor;
    RebuildCounter counter;
    std::unique_ptr<WindowManager> windows;

private:
    std::unique_ptr<vtest::OnDesktop> shown;
};

template <typename Window>
Window* theOnly()
{
    const auto all = vtest::desktopWindows<Window>();
    EXPECT_EQ (all.size(), 1);
    return all.isEmpty() ? nullptr : all.getFirst();
}

void pressCloseButton (juce::DocumentWindow& window)
{
    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    vtest::click (*close, close->getLocalBounds().getCentre());
}

std::pair<AnalyzerWindow*, ConfigWindow*> Buttons::openedBoth()
{
    openBoth();
    auto* analyzer = theOnly<AnalyzerWindow>();
    auto* config = theOnly<ConfigWindow>();

    if (analyzer == nullptr || config == nullptr)
        throw std::runtime_error ("the tool windows did not open");

    return { analyzer, config };
}

juce::Rectangle<int> screenArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

TEST (WindowManager, EachButtonOpensOneWindowCentredAtItsSize)
{
    Buttons b;

    // The second click on each button finds its window open.
    b.openBoth();
    auto [analyzer, config] = b.openedBoth();
    EXPECT_TRUE (analyzer->isVisible());
    EXPECT_TRUE (config->isVisible());
    EXPECT_EQ (analyzer->getContentComponent()->getBounds().getWidth(), 640);
    EXPECT_EQ (analyzer->getContentComponent()->getBounds().getHeight(), 480);
    EXPECT_EQ (config->getContentComponent()->getBounds().getWidth(), 500);
    EXPECT_EQ (config->getContentComponent()->getBounds().getHeight(), 200);

    // Centring put the content's top-left corner where a 640 x 480 window would start.
    const auto centred = juce::Rectangle<int> (640, 480).withCentre (screenArea().getCentre());
    EXPECT_EQ (analyzer->getPosition(), centred.getPosition());
    EXPECT_EQ (b.counter.after, 0);
}

TEST (WindowManager, ClosingConfigRebuildsOnceAndBringsTheAnalyzerBackInPlace)
{
    Buttons b;
    auto [analyzer, config] = b.openedBoth();

    const auto moved = analyzer->getBounds().withPosition (40, 30).expanded (0, 10);
    analyzer->setBounds (moved);
    vtest::pump();
    const juce::Component::SafePointer<juce::Component> oldAnalyzer (analyzer), oldConfig (config);

    pressCloseButton (*config);

    EXPECT_EQ (b.counter.before, 1);
    EXPECT_EQ (b.counter.after, 1);
    EXPECT_EQ (oldAnalyzer, nullptr);
    EXPECT_FALSE (oldConfig != nullptr && oldConfig->isVisible());

    auto* reopened = theOnly<AnalyzerWindow>();
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->isVisible());
    EXPECT_EQ (reopened->getBounds(), moved);

    // The closed window is gone once its close handler has long returned,
    // and it does not come back.
    vtest::pump();
    EXPECT_EQ (oldConfig, nullptr);
    EXPECT_TRUE (vtest::desktopWindows<ConfigWindow>().isEmpty());
    EXPECT_EQ (b.counter.after, 1);
    EXPECT_EQ (theOnly<AnalyzerWindow>()->getBounds(), moved);
}

TEST (WindowManager, DeviceRestartAtANewRateReopensBothInPlace)
{
    Buttons b;
    auto [analyzer, config] = b.openedBoth();
    ASSERT_EQ (analyzer->content->analyzer->windowSize, 2048);

    const auto analyzerBounds = analyzer->getBounds().withPosition (20, 40);
    const auto configBounds = config->getBounds().withPosition (700, 600).expanded (20, 0);
    analyzer->setBounds (analyzerBounds);
    config->setBounds (configBounds);
    vtest::pump();
    const juce::Component::SafePointer<juce::Component> oldAnalyzer (analyzer), oldConfig (config);

    vtool::prepare (b.processor, 96000.0, 512);

    EXPECT_EQ (b.counter.after, 1);
    EXPECT_EQ (oldAnalyzer, nullptr);
    EXPECT_EQ (oldConfig, nullptr);

    auto* newAnalyzer = theOnly<AnalyzerWindow>();
    auto* newConfig = theOnly<ConfigWindow>();
    ASSERT_NE (newAnalyzer, nullptr);
    ASSERT_NE (newConfig, nullptr);
    EXPECT_EQ (newAnalyzer->getBounds(), analyzerBounds);
    EXPECT_EQ (newConfig->getBounds(), configBounds);

    // Built after the new engine, for its rate.
    EXPECT_EQ (newAnalyzer->content->analyzer->windowSize, 4096);
    EXPECT_EQ (newAnalyzer->content->analyzer->fftSize, 16384);
    EXPECT_EQ (newAnalyzer->content->analyzer->sampleRate, 96000);

    // The X server has the same idea of where they are.
    vtest::pump (200);
    EXPECT_EQ (newAnalyzer->getBounds(), analyzerBounds);
    EXPECT_EQ (newConfig->getBounds(), configBounds);
}

TEST (WindowManager, ClosedAnalyzerDisappearsAtOnceAndIsDeletedAfterItsHandler)
{
    Buttons b;
    vtest::click (*b.windows, analyzerButtonPoint);
    auto* analyzer = theOnly<AnalyzerWindow>();
    ASSERT_NE (analyzer, nullptr);
    const juce::Component::SafePointer<juce::Component> closed (analyzer);

    pressCloseButton (*analyzer);
    ASSERT_NE (closed, nullptr);
    EXPECT_FALSE (closed->isVisible());
    EXPECT_EQ (b.counter.after, 0);

    // The slot is already free: the button builds a fresh window at once.
    vtest::click (*b.windows, analyzerButtonPoint);
    EXPECT_EQ (vtest::desktopWindows<AnalyzerWindow>().size(), 2);

    vtest::pump();
    EXPECT_EQ (closed, nullptr);
    auto* fresh = theOnly<AnalyzerWindow>();
    ASSERT_NE (fresh, nullptr);
    EXPECT_TRUE (fresh->isVisible());

    // A rebuild right after a close does not bring the closed window back.
    pressCloseButton (*fresh);
    b.processor.reassignParameter();
    vtest::pump();
    EXPECT_TRUE (vtest::desktopWindows<AnalyzerWindow>().isEmpty());
}

} // namespace
