#pragma once

#include "engine/Config.h"
#include "shared/lumo/AudioProcessorValueTreeStateRule.h"
#include "shared/lumo/ValueTreeStorager.h"

// Storager rule for the settings tree: saved as a deep copy, loaded by taking
// over the element's properties and children (the tree object itself stays, so
// everything holding it keeps a live tree).
class ValueTreeStateRule
{
public:
    explicit ValueTreeStateRule (juce::ValueTree& settingsTree) : target (settingsTree) {}

    juce::Identifier getType() const { return target.getType(); }

    juce::ValueTree save() const { return target.createCopy(); }

    void load (const juce::ValueTree& element) { target.copyPropertiesAndChildrenFrom (element, nullptr); }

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
