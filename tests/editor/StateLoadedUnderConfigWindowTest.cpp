// A state loaded while the Config window is open. The load replaces the
// settings tree's children: the open window must show the loaded values and
// write later edits into the tree the engine is rebuilt from, and a load from
// the main window's Options menu must leave the engine running what the
// window shows.

#include "bench/RenderSupport.h"
#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/host/ApplicationTest.h"
#include "tests/support/PlayingProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using Content = ConfigWindow::ContentComponent;
using namespace std::chrono_literals;

const auto& param = ValueTreeParameterConfigConstants::ParameterID;

juce::var stored (OrbelantAudioProcessor& processor, const juce::Identifier& setting)
{
    return processor.invisibleParameters.getChildWithName (setting)[param];
}

// The state of a new processor with some settings' "param" texts replaced.
juce::MemoryBlock stateWith (const std::vector<std::pair<juce::Identifier, juce::String>>& settings)
{
    OrbelantAudioProcessor source;
    for (const auto& [setting, text] : settings)
        source.invisibleParameters.getChildWithName (setting).setProperty (param, text, nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

// One row of the window: its text box (a slider's) or its toggle.
struct Row
{
    const juce::Identifier& setting;
    std::function<juce::Slider*(Content&)> slider; // null for the toggle
};

const Row rowsOf[] {
    { Config::kLowLatencyMode.id, nullptr },
    { Config::kQuality.id, [] (Content& c) { return c.qualityLine.control.get(); } },
    { Config::kDetectionHzLow.id, [] (Content& c) { return c.detectionHzLowLine.control.get(); } },
    { Config::kDetectionHzHigh.id, [] (Content& c) { return c.detectionHzHighLine.control.get(); } },
    { Config::kNoisegateThreshold.id, [] (Content& c) { return c.noisegateThresholdLine.control.get(); } },
    { Config::kZerocrossThreshold.id, [] (Content& c) { return c.zerocrossThresholdLine.control.get(); } },
};

const Row& rowOf (const juce::Identifier& setting)
{
    return *std::find_if (std::begin (rowsOf), std::end (rowsOf), [&] (const Row& row) { return row.setting == setting; });
}

// What the row shows: the slider's box text, or "on"/"off" for the toggle.
juce::String shown (Content& content, const juce::Identifier& setting)
{
    if (auto* slider = rowOf (setting).slider ? rowOf (setting).slider (content) : nullptr)
        return vtest::valueBox (*slider).getText();

    return content.lowLatencyModeLine.control->getToggleState() ? "on" : "off";
}

// Runs the message loop until every listed row shows its text; on a timeout
// the failure lists what each row showed instead.
void expectRowsShow (const std::function<Content*()>& content,
                     const std::vector<std::pair<juce::Identifier, juce::String>>& expected)
{
    const auto allShown = [&]
    {
        auto* c = content();
        return c != nullptr
            && std::all_of (expected.begin(), expected.end(), [&] (const auto& e) { return shown (*c, e.first) == e.second; });
    };

    if (vtest::pumpUntil (allShown, 5s))
        return;

    juce::String seen;
    for (const auto& [setting, text] : expected)
        seen << setting.toString() << ": expected \"" << text << "\", shown \""
             << (content() != nullptr ? shown (*content(), setting) : juce::String ("<no Config window>")) << "\"\n";

    ADD_FAILURE() << "the Config window does not show the loaded settings:\n" << seen;
}

// Counts the engine rebuilds of `processor` for as long as it lives.
struct RebuildCounter : OrbelantAudioProcessor::ProcessorListener
{
    explicit RebuildCounter (OrbelantAudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addProcessorListener (this);
    }

    ~RebuildCounter() override { processor.removeProcessorListener (this); }

    void settingReassign() override { ++rebuilds; }
    void settingReassigned() override {}

    OrbelantAudioProcessor& processor;
    int rebuilds = 0;
};

// The open tool window of its kind: the one visible (closed windows may wait
// hidden for their deletion), or null.
template <typename Window>
Window* openWindow()
{
    auto found = vtest::desktopWindows<Window>();
    found.removeIf ([] (Window* window) { return ! window->isVisible(); });
    return found.size() == 1 ? found.getFirst() : nullptr;
}

ConfigWindow* openConfigWindow() { return openWindow<ConfigWindow>(); }

Content* openConfigContent()
{
    auto* window = openConfigWindow();
    return window != nullptr ? window->content.get() : nullptr;
}

juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* found = findButton (*child, text))
            return found;
    }

    return nullptr;
}

// What an engine built from `state` runs, at the given rate and block size:
// the parts of it that the settings choose.
struct Running
{
    bool lowLatency;
    int oversamplingExponent;
    int chunkSize;
    int zeroCrossThreshold;
    float noiseGateThreshold;

    bool operator== (const Running& other) const
    {
        return lowLatency == other.lowLatency && oversamplingExponent == other.oversamplingExponent
            && chunkSize == other.chunkSize && zeroCrossThreshold == other.zeroCrossThreshold
            && noiseGateThreshold == other.noiseGateThreshold;
    }

    bool operator!= (const Running& other) const { return ! (*this == other); }
};

void PrintTo (const Running& r, std::ostream* os)
{
    *os << "{ lowLatency " << r.lowLatency << ", oversampling 2^" << r.oversamplingExponent << ", chunk " << r.chunkSize
        << ", zerocross threshold " << r.zeroCrossThreshold << ", noise gate " << r.noiseGateThreshold << " dB }";
}

Running runningIn (const OrbelantAudioProcessor& processor)
{
    if (processor.voiceTransformer == nullptr)
        throw std::runtime_error ("the processor has no engine");

    const auto& engine = *processor.voiceTransformer;
    return { engine.lowLatency, engine.oversamplingExponent, engine.chunkSize, engine.pitchDetector.zeroCrossThreshold,
             engine.pitchDetector.noiseGateThreshold };
}

Running builtFrom (const juce::MemoryBlock& state, double sampleRate, int blockSize)
{
    OrbelantAudioProcessor reference;
    reference.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    vtool::prepare (reference, sampleRate, blockSize);
    return runningIn (reference);
}

} // namespace

// The window alone on a processor whose settings are replaced by a load: each
// row shows the loaded value and an edit afterwards lands in the settings
// tree's current child. A fault value in the state shows as the row's
// default, which the load puts in its place.
TEST (StateLoadedUnderConfigWindow, OpenWindowShowsTheLoadedSettingsAndEditsReachTheTree)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);
    auto window = std::make_unique<ConfigWindow> (processor, [] {});
    vtest::pump();

    const struct
    {
        const juce::Identifier& setting;
        const char* loaded; // the "param" text in the state
        const char* shownAfterLoad;
        const char* typed; // nullptr: the toggle is clicked
        juce::var storedAfterEdit;
    } cases[] {
        { Config::kLowLatencyMode.id, "1", "on", nullptr, false },
        { Config::kQuality.id, "5", "Ultimate", "2", 2.0 },
        { Config::kDetectionHzLow.id, "120.0", "120Hz", "80", 80.0 },
        { Config::kDetectionHzHigh.id, "nan", "800Hz", "1500", 1500.0 },
        { Config::kNoisegateThreshold.id, "-12.5", "-12.5dB", "-40", -40.0 },
        { Config::kZerocrossThreshold.id, "42", "42", "17", 17.0 },
    };

    std::vector<std::pair<juce::Identifier, juce::String>> loaded, expected;
    for (const auto& c : cases)
    {
        loaded.emplace_back (c.setting, c.loaded);
        expected.emplace_back (c.setting, c.shownAfterLoad);
    }

    const auto state = stateWith (loaded);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    expectRowsShow ([&] { return window->content.get(); }, expected);

    auto& content = *window->content;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting.toString());

        if (c.typed == nullptr)
            content.lowLatencyModeLine.control->triggerClick();
        else
            vtest::typeInto (*rowOf (c.setting).slider (content), c.typed);

        ASSERT_TRUE (vtest::pumpUntil ([&] { return stored (processor, c.setting) == c.storedAfterEdit; }, 5s))
            << "the settings tree holds " << stored (processor, c.setting).toString() << " after the edit";
    }

    window.reset();
    vtest::pump (10);
}

class StateLoadedFromOptionsMenu : public vtest::StandaloneAppTest
{
};

// Through the main window's load path, with the Config window open and audio
// running: the rows show the loaded quality and peak-count threshold, the
// engine runs them after exactly one rebuild, and two edits made afterwards
// are what the engine runs once the window is closed.
TEST_F (StateLoadedFromOptionsMenu, ConfigWindowAndEngineFollowTheLoadAndKeepLaterEdits)
{
    start();
    auto* editor = processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);

    // The test's display has no audio device: a thread plays the processor as
    // one would, so that the load happens while audio runs.
    std::unique_ptr<vtest::PlayingProcessor> audio;
    if (holder().deviceManager.getCurrentAudioDevice() == nullptr)
    {
        vtool::prepare (processor(), 48000.0, 512);
        audio = std::make_unique<vtest::PlayingProcessor> (processor(), 512, 2ms);
    }

    const auto rate = processor().getSampleRate();
    const auto blockSize = processor().blockSize;

    for (const auto* name : { "Analyzer", "Config" })
    {
        auto* button = findButton (*editor, name);
        ASSERT_NE (button, nullptr) << name;
        button->triggerClick();
    }
    ASSERT_TRUE (vtest::pumpUntil ([] { return openConfigWindow() != nullptr && openWindow<AnalyzerWindow>() != nullptr; }, 5s))
        << "the tool windows did not open";
    const juce::Component::SafePointer<AnalyzerWindow> analyzerBefore (openWindow<AnalyzerWindow>());
    const auto analyzerBounds = analyzerBefore->getBounds();
    const auto configBounds = openConfigWindow()->getBounds();
    expectRowsShow (openConfigContent, { { Config::kQuality.id, "Very Low" }, { Config::kZerocrossThreshold.id, "10" } });

    const auto state = stateWith ({ { Config::kQuality.id, "5" },
                                    { Config::kLowLatencyMode.id, "1" },
                                    { Config::kZerocrossThreshold.id, "42" } });
    const auto file = juce::File (home.path()).getChildFile ("ultimate.state");
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));

    const auto before = runningIn (processor());
    const auto loadedEngine = builtFrom (state, rate, blockSize);
    ASSERT_NE (before, loadedEngine) << "the state must ask for another engine";

    RebuildCounter counter (processor());

    ASSERT_TRUE (window().loadStateFrom (file));
    expectRowsShow (openConfigContent, { { Config::kQuality.id, "Ultimate" },
                                         { Config::kLowLatencyMode.id, "on" },
                                         { Config::kZerocrossThreshold.id, "42" } });
    EXPECT_EQ (counter.rebuilds, 1);
    EXPECT_EQ (runningIn (processor()), loadedEngine) << "the engine does not run the loaded settings";

    // The rebuild took both tool windows down and put new ones where they stood.
    auto* const analyzerAfter = openWindow<AnalyzerWindow>();
    ASSERT_NE (analyzerAfter, nullptr);
    EXPECT_EQ (analyzerBefore.getComponent(), nullptr) << "the Analyzer window was not rebuilt";
    EXPECT_EQ (analyzerAfter->getBounds(), analyzerBounds);
    EXPECT_EQ (openConfigWindow()->getBounds(), configBounds);

    // Two edits after the load, then the window's close button.
    auto* content = openConfigContent();
    ASSERT_NE (content, nullptr);
    vtest::typeInto (*content->qualityLine.control, "2");
    vtest::typeInto (*content->zerocrossThresholdLine.control, "17");
    ASSERT_TRUE (vtest::pumpUntil ([&]
    {
        return stored (processor(), Config::kQuality.id) == juce::var (2.0)
            && stored (processor(), Config::kZerocrossThreshold.id) == juce::var (17.0);
    }, 5s)) << "the settings tree holds quality " << stored (processor(), Config::kQuality.id).toString()
            << " and threshold " << stored (processor(), Config::kZerocrossThreshold.id).toString() << " after the edits";

    const auto editedEngine = builtFrom (stateWith ({ { Config::kQuality.id, "2" },
                                                      { Config::kLowLatencyMode.id, "1" },
                                                      { Config::kZerocrossThreshold.id, "17" } }),
                                         rate, blockSize);
    ASSERT_NE (editedEngine, loadedEngine);

    openConfigWindow()->getCloseButton()->triggerClick();
    const auto rebuiltWithEdits = vtest::pumpUntil ([&] { return counter.rebuilds == 2 && openConfigWindow() == nullptr; }, 5s);
    EXPECT_TRUE (rebuiltWithEdits) << counter.rebuilds << " rebuilds, Config window "
                                   << (openConfigWindow() != nullptr ? "still open" : "closed");
    EXPECT_EQ (runningIn (processor()), editedEngine) << "the edits made after the load were lost";
}
