#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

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
        resetNonFiniteValues (element);
        target.replaceState (element);
    }

private:
    // The framework reads the texts "nan" and "inf" as numbers. A NaN passes
    // its range clamp untouched and would become the parameter's value, and an
    // infinity (or a number beyond single precision, which a float parameter
    // holds as one) clamps to an end of the range: the loudest gain, the
    // highest pitch. Such a value says nothing about the sound that was meant,
    // so the parameter takes its default instead, as the settings do.
    void resetNonFiniteValues (juce::ValueTree& element) const
    {
        for (auto child : element)
        {
            if (! child.hasType (parameterType) || ! child.hasProperty (valueProperty)
                || isWithinSinglePrecision (static_cast<double> (child.getProperty (valueProperty))))
                continue;

            if (auto* parameter = target.getParameter (child.getProperty (idProperty).toString()))
                child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        }
    }

    static bool isWithinSinglePrecision (double value) noexcept
    {
        // Written so that NaN fails the comparison.
        return std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
    }

    juce::AudioProcessorValueTreeState& target;
    juce::Identifier type;
};

} // namespace lumo::storager_rule
