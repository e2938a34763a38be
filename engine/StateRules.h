#pragma once

#include "engine/Config.h"
#include "shared/lumo/AudioProcessorValueTreeStateRule.h"
#include "shared/lumo/ValueTreeStorager.h"

// Storager rule for the settings tree: saved as a deep copy, loaded by taking
// over the element's properties and children (the tree object itself stays, so
// everything holding it keeps a live tree).
//
// Every state reaches the settings tree here, a migrated one included, so this
// is where a load gives each setting something it can work with; everything
// else stays as the state has it (values outside a row's range, text that is
// no number, extra children, the state's order):
// - a setting whose value is a fault value (Config::isFaultValue: NaN, an
//   infinity) takes its row's default. A Config slider given NaN never settles
//   (it notifies itself for ever), and the engine cannot run on such limits;
// - a setting the element lacks is appended with its row's default, so that
//   its Config row binds to it and the next save holds it.
class ValueTreeStateRule
{
public:
    explicit ValueTreeStateRule (juce::ValueTree& settingsTree) : target (settingsTree) {}

    juce::Identifier getType() const { return target.getType(); }

    juce::ValueTree save() const { return target.createCopy(); }

    void load (const juce::ValueTree& element)
    {
        target.copyPropertiesAndChildrenFrom (element, nullptr);

        const auto& param = ValueTreeParameterConfigConstants::ParameterID;

        for (const auto& defaultSetting : Config::createSettingsTree())
        {
            bool present = false;

            for (auto setting : target)
            {
                if (! setting.hasType (defaultSetting.getType()))
                    continue;

                present = true;

                if (setting.hasProperty (param) && Config::isFaultValue (static_cast<double> (setting[param])))
                    setting.setProperty (param, defaultSetting[param], nullptr);
            }

            if (! present)
                target.appendChild (defaultSetting.createCopy(), nullptr);
        }
    }

private:
    juce::ValueTree& target;
};

// Keeps the place of a wave shaper in the state: the processor has none, so the
// element is always written empty and ignored when read.
class WaveShaperRule
{
public:
    juce::Identifier getType() const { return Config::kWaveShaperID; }

    juce::ValueTree save() const { return juce::ValueTree (getType()); }

    void load (const juce::ValueTree&) {}
};

using ProcessorStorager = lumo::ValueTreeStorager<lumo::storager_rule::AudioProcessorValueTreeStateRule,
                                                  ValueTreeStateRule,
                                                  WaveShaperRule>;
