#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace lumo::storager_rule
{

// Storager rule for a framework parameter tree. Both directions go through the
// tree's own copyState/replaceState, which hold its state lock and keep the
// parameters and the tree in step.
class AudioProcessorValueTreeStateRule
{
public:
    // How the framework's parameter tree names its children and their properties.
    static inline const juce::Identifier parameterType { "PARAM" };
    static inline const juce::Identifier idProperty { "id" };
    static inline const juce::Identifier valueProperty { "value" };

    explicit AudioProcessorValueTreeStateRule (juce::AudioProcessorValueTreeState& parameterTree)
        : target (parameterTree), type (parameterTree.copyState().getType())
    {
    }

    juce::Identifier getType() const { return type; }

    juce::ValueTree save() const { return target.copyState(); }

    // Parameters without a matching child go back to their defaults; values are
    // clamped into their ranges by the parameter tree. The element becomes the
    // parameter tree's state, so it is changed in place.
    void load (juce::ValueTree element)
    {
        clearNotANumberValues (element);
        target.replaceState (element);
    }

private:
    // The framework reads the text "nan" as a number, and a NaN passes its range
    // clamp untouched; it would become the parameter's value. It reads as 0
    // instead, like every other value that is no number.
    static void clearNotANumberValues (juce::ValueTree& element)
    {
        for (auto child : element)
            if (child.hasType (parameterType) && child.hasProperty (valueProperty)
                && std::isnan (static_cast<double> (child.getProperty (valueProperty))))
                child.setProperty (valueProperty, 0.0, nullptr);
    }

    juce::AudioProcessorValueTreeState& target;
    juce::Identifier type;
};

} // namespace lumo::storager_rule
