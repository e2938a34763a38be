#pragma once

// The settings tree: the six settings that tune detection and processing are
// kept out of the automatable parameter tree, in a plain ValueTree of their
// own. Each setting is one child whose type is the setting's identifier and
// whose single property "param" holds the value.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <type_traits>

namespace ValueTreeParameterConfigConstants
{
// The property of each settings child that holds its value.
extern const juce::Identifier ParameterID;
} // namespace ValueTreeParameterConfigConstants

// The processor's settings tree. juce::ValueTree is final, so this is a name
// for the role rather than a type of its own.
using ValueTreeParameterState = juce::ValueTree;

// Binds a control to the "param" property of the setting `id`. The new
// attachment is complete before the previous one in the slot is destroyed.
template <typename Attachment, typename Control>
void attachSetting (std::unique_ptr<Attachment>& attachment, ValueTreeParameterState& state, const juce::Identifier& id, Control& control)
{
    attachment = std::make_unique<Attachment> (state.getChildWithName (id), ValueTreeParameterConfigConstants::ParameterID, control);
}

// One row of the settings table: identifier, default and the range the
// controls offer. The range is not enforced on the tree.
template <typename T>
struct ValueTreeParameterConfig
{
    juce::Identifier id;
    T defaultValue;
    T minValue;
    T maxValue;

    // Reads the setting from the first child of its type. A missing child or
    // property reads as 0: the default is deliberately not substituted, so a
    // state that lacks a setting behaves the same on every load.
    T getValue (const ValueTreeParameterState& state) const
    {
        const auto value = state.getChildWithName (id).getProperty (ValueTreeParameterConfigConstants::ParameterID);

        if constexpr (std::is_same_v<T, float>)
            return static_cast<float> (static_cast<double> (value));
        else
            return static_cast<T> (value);
    }

    template <typename Attachment, typename Control>
    void setAttachment (std::unique_ptr<Attachment>& attachment, ValueTreeParameterState& state, Control& control) const
    {
        attachSetting (attachment, state, id, control);
    }
};

// The switch has no range and no reader of its own; the rebuild reads it as a bool.
template <>
struct ValueTreeParameterConfig<bool>
{
    juce::Identifier id;
    bool defaultValue;

    template <typename Attachment, typename Control>
    void setAttachment (std::unique_ptr<Attachment>& attachment, ValueTreeParameterState& state, Control& control) const
    {
        attachSetting (attachment, state, id, control);
    }
};

class ValueTreeParameterBase
{
public:
    virtual ~ValueTreeParameterBase() = default;
    virtual juce::ValueTree getValueTree() const = 0;
};

// Makes the settings child of one row, holding the row's default.
template <typename T>
class ValueTreeParameter : private ValueTreeParameterBase
{
public:
    explicit ValueTreeParameter (const ValueTreeParameterConfig<T>& configToUse) : config (configToUse) {}
    ~ValueTreeParameter() override = default;

    // A bool stays a bool, an int an int, and a float is widened to double,
    // the only floating type a juce::var holds.
    juce::ValueTree getValueTree() const override
    {
        juce::ValueTree tree { config.id };

        if constexpr (std::is_same_v<T, float>)
            tree.setProperty (ValueTreeParameterConfigConstants::ParameterID, static_cast<double> (config.defaultValue), nullptr);
        else
            tree.setProperty (ValueTreeParameterConfigConstants::ParameterID, config.defaultValue, nullptr);

        return tree;
    }

private:
    const ValueTreeParameterConfig<T> config;
};
