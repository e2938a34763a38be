// What the Config window makes of settings that came from a loaded state:
// values that are no finite number, and settings the state does not hold.
// The window must settle (a slider given a value that never equals itself
// notifies for ever), show and store the row's default, and bind every row to
// a setting that the next save contains.

#include "bench/RenderSupport.h"
#include "editor/ConfigWindow.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/support/RealParts.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Set in the environment of the child that runs the cases which may freeze.
constexpr const char* childVariable = "VIRELOMA_LOADED_SETTINGS_CHILD";

using Content = ConfigWindow::ContentComponent;

// Counts every change of the sliders' values, including the ones the slider
// makes to itself without telling its listeners.
class ValueChangeCounter : private juce::Value::Listener
{
public:
    explicit ValueChangeCounter (Content& content)
    {
        for (auto* slider : sliders (content))
        {
            values.push_back (std::make_unique<juce::Value> (slider->getValueObject()));
            values.back()->addListener (this);
        }
    }

    ~ValueChangeCounter() override
    {
        for (auto& value : values)
            value->removeListener (this);
    }

    static std::array<juce::Slider*, 5> sliders (Content& content)
    {
        return { content.qualityLine.control.get(), content.detectionHzLowLine.control.get(),
                 content.detectionHzHighLine.control.get(), content.noisegateThresholdLine.control.get(),
                 content.zerocrossThresholdLine.control.get() };
    }

    int changes = 0;

private:
    void valueChanged (juce::Value&) override { ++changes; }

    // Held by pointer: a value's listeners are registered under its address.
    std::vector<std::unique_ptr<juce::Value>> values;
};

// The state a new processor writes, with one settings child changed (its
// "param" text replaced) or removed (`param` empty), in the given version.
juce::MemoryBlock stateWith (const juce::Identifier& setting, const juce::String& param, int version = 513)
{
    OrbelantAudioProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));

    auto* settings = xml->getChildByName (Config::kInvisibleParameterID);
    auto* child = settings->getChildByName (setting);

    if (param.isEmpty())
        settings->removeChildElement (child, true);
    else
        child->setAttribute (ValueTreeParameterConfigConstants::ParameterID, param);

    if (version == 512)
    {
        // The old layout: the settings are parameters, id and value.
        auto* parameters = xml->getChildByName (Config::kProcessorParameterID);
        for (auto* old : settings->getChildIterator())
        {
            auto* moved = parameters->createNewChildElement ("PARAM");
            moved->setAttribute ("id", old->getTagName());
            moved->setAttribute ("value", old->getStringAttribute (ValueTreeParameterConfigConstants::ParameterID));
        }
        xml->removeChildElement (settings, true);
    }

    xml->setAttribute ("VirelomaCoreVersion", version);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

struct Row
{
    const juce::Identifier& setting;
    int slider; // index into ValueChangeCounter::sliders
    double defaultValue;
    const char* defaultText;
};

const Row sliderRows[] {
    { Config::kQuality.id, 0, 0.0, "Very Low" },
    { Config::kDetectionHzLow.id, 1, 50.0, "50Hz" },
    { Config::kDetectionHzHigh.id, 2, 800.0, "800Hz" },
    { Config::kNoisegateThreshold.id, 3, -30.0, "-30.0dB" },
    { Config::kZerocrossThreshold.id, 4, 10.0, "10" },
};
} // namespace

// Each slider setting holding NaN, infinity or minus infinity, in a state of
// this version and in one of the previous version: the window opens, settles
// and shows and stores the default. A slider given NaN notifies for ever from
// inside a single dispatch of the message loop, which then never returns, so
// the cases run in a child process with a timeout.
TEST (LoadedSettings, NonFiniteSettingOpensASettledConfigWindowAtTheDefault)
{
    const auto result = vtest::run ({ "/proc/self/exe", "--gtest_filter=LoadedSettingsInChild.NonFiniteSettingCases" },
                                    { { childVariable, "1" } }, std::chrono::seconds (60));
    EXPECT_EQ (result.exitCode, 0) << (result.exitCode == -1 ? "the Config window froze\n" : "") << result.output;
}

TEST (LoadedSettingsInChild, NonFiniteSettingCases)
{
    if (std::getenv (childVariable) == nullptr)
        GTEST_SKIP() << "run in a child process by LoadedSettings.NonFiniteSettingOpensASettledConfigWindowAtTheDefault";

    for (const auto version : { 513, 512 })
        for (const auto& row : sliderRows)
            for (const auto* text : { "nan", "inf", "-inf" })
            {
                SCOPED_TRACE (row.setting.toString() + " = " + text + ", version " + juce::String (version));

                OrbelantAudioProcessor processor;
                vtool::prepare (processor, 48000.0, 512);
                const auto blob = stateWith (row.setting, text, version);
                processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

                auto window = std::make_unique<ConfigWindow> (processor, [] {});
                auto& slider = *ValueChangeCounter::sliders (*window->content)[static_cast<size_t> (row.slider)];
                vtest::pump (60);

                ValueChangeCounter counter (*window->content);
                vtest::pump (100);
                EXPECT_EQ (counter.changes, 0) << "the window keeps notifying";

                EXPECT_EQ (slider.getValue(), row.defaultValue);
                EXPECT_EQ (vtest::valueBox (slider).getText(), row.defaultText);
                const auto stored = processor.invisibleParameters.getChildWithName (row.setting)[ValueTreeParameterConfigConstants::ParameterID];
                EXPECT_EQ (static_cast<double> (stored), row.defaultValue);

                window.reset();
                vtest::pump (10);
            }
}

// A state without one of the settings: the load adds it with its default, so
// the Config row binds to it, an edit reaches the settings tree and the next
// saved state holds the edited value.
TEST (LoadedSettings, RowOfASettingTheStateLackedIsBoundAndItsEditIsSaved)
{
    const struct
    {
        const juce::Identifier& setting;
        int slider; // index into ValueChangeCounter::sliders, -1 for the toggle
        const char* typed;
        const char* saved;
    } cases[] {
        { Config::kLowLatencyMode.id, -1, nullptr, "1" },
        { Config::kQuality.id, 0, "4", "4.0" },
        { Config::kDetectionHzLow.id, 1, "120", "120.0" },
        { Config::kDetectionHzHigh.id, 2, "1500", "1500.0" },
        { Config::kNoisegateThreshold.id, 3, "-12.3", "-12.3" },
        { Config::kZerocrossThreshold.id, 4, "20", "20.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting.toString());
        OrbelantAudioProcessor processor;
        const auto blob = stateWith (c.setting, {});
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        auto window = std::make_unique<ConfigWindow> (processor, [] {});
        vtest::pump();
        auto& content = *window->content;

        if (c.slider < 0)
        {
            content.lowLatencyModeLine.control->triggerClick();
        }
        else
        {
            auto& box = vtest::valueBox (*ValueChangeCounter::sliders (content)[static_cast<size_t> (c.slider)]);
            box.showEditor();
            ASSERT_NE (box.getCurrentTextEditor(), nullptr);
            box.getCurrentTextEditor()->setText (c.typed, false);
            box.hideEditor (false);
        }
        vtest::pump();

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        const auto* child = xml->getChildByName (Config::kInvisibleParameterID)->getChildByName (c.setting);
        ASSERT_NE (child, nullptr) << "the saved state lacks the setting";
        EXPECT_EQ (child->getStringAttribute (ValueTreeParameterConfigConstants::ParameterID), c.saved);

        window.reset();
        vtest::pump (10);
    }
}
