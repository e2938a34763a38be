/*
 * Tests the settings tree the processor keeps beside its automatable parameters: one child per
 * setting, each holding its value in a single property. Also tests the Config entries that find
 * those children by type and convert the stored var. The helpers build trees by hand, so lookup,
 * type conversion and duplicate handling can be checked without a processor.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{

// The property name every setting child stores its value under.
const juce::Identifier& param() { return ValueTreeParameterConfigConstants::ParameterID; }

// A settings tree with the processor's settings type, holding the given children in order.
ValueTreeParameterState treeWith (std::initializer_list<juce::ValueTree> children)
{
    return ValueTreeParameterState { Config::kInvisibleParameterID, {}, children };
}

// One setting child: its type names the setting and its only property holds the value, as in the
// processor's tree.
juce::ValueTree child (const juce::Identifier& type, const juce::var& value)
{
    return juce::ValueTree { type, { { param(), value } } };
}

} // namespace

TEST (SettingsTree, NewProcessorHoldsTheDefaults)
{
    // The kind of the stored var matters because the saved text is written from it: a boolean
    // writes 0, an integer 10, a double 50.0.
    enum class Kind { boolean, integer, floating };
    struct Row
    {
        const char* type;
        Kind kind;
        const char* text;
    };
    const Row rows[] = {
        { "low_latency_mode", Kind::boolean, "0" },   { "new_quality", Kind::integer, "0" },
        { "detection_hz_low", Kind::floating, "50.0" }, { "detection_hz_high", Kind::floating, "800.0" },
        { "noisegate_threshold", Kind::floating, "-30.0" }, { "zerocross_threshold", Kind::integer, "10" },
    };

    OrbelantAudioProcessor processor;
    const auto& tree = processor.invisibleParameters;

    EXPECT_EQ (tree.getType(), Config::kInvisibleParameterID);
    EXPECT_EQ (tree.getNumProperties(), 0);
    // Exactly six children; the loop compares by index, so any reordering fails.
    ASSERT_EQ (tree.getNumChildren(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& row = rows[i];
        const auto setting = tree.getChild (i);
        SCOPED_TRACE (row.type);

        EXPECT_EQ (setting.getType().toString(), row.type);
        EXPECT_EQ (setting.getNumProperties(), 1);
        EXPECT_EQ (setting.getNumChildren(), 0);

        // A reference to the property, checked for its var kind as well as its text.
        const auto& value = setting.getProperty (param());
        EXPECT_EQ (value.isBool(), row.kind == Kind::boolean);
        EXPECT_EQ (value.isInt(), row.kind == Kind::integer);
        EXPECT_EQ (value.isDouble(), row.kind == Kind::floating);
        EXPECT_EQ (value.toString(), row.text);
    }

    // Config reads the same defaults back, converting each to its entry's type.
    EXPECT_FLOAT_EQ (Config::kDetectionHzHigh.getValue (tree), 800.0f);
    EXPECT_FLOAT_EQ (Config::kNoisegateThreshold.getValue (tree), -30.0f);
    EXPECT_EQ (Config::kQuality.getValue (tree), 0);
    EXPECT_EQ (Config::kZerocrossThreshold.getValue (tree), 10);
}

// Removing a setting's child, or only its value property, makes getValue give 0 rather than the
// entry's default; the untouched hz-low still reads 50.
TEST (SettingsTree, MissingSettingReadsAsZeroNotItsDefault)
{
    OrbelantAudioProcessor processor;
    auto& tree = processor.invisibleParameters;

    tree.removeChild (tree.getChildWithName (Config::kDetectionHzHigh.id), nullptr);
    tree.removeChild (tree.getChildWithName (Config::kZerocrossThreshold.id), nullptr);
    tree.getChildWithName (Config::kNoisegateThreshold.id).removeProperty (param(), nullptr);

    EXPECT_EQ (Config::kDetectionHzHigh.getValue (tree), 0.0f);
    EXPECT_EQ (Config::kZerocrossThreshold.getValue (tree), 0);
    EXPECT_EQ (Config::kNoisegateThreshold.getValue (tree), 0.0f);
    EXPECT_FLOAT_EQ (Config::kDetectionHzLow.getValue (tree), 50.0f);

    // A state with no children at all reads 0 as well.
    EXPECT_EQ (Config::kQuality.getValue (ValueTreeParameterState {}), 0);
}

// Each stored var is read through both an integer entry and a float entry, so every row checks two
// conversions: text is parsed, non-numbers give 0, and true reads as 1.
TEST (SettingsTree, ConvertsWhateverThePropertyHolds)
{
    struct Case
    {
        juce::var stored;
        int asInt;
        float asFloat;
    };
    const Case cases[] = {
        { "3.7", 3, 3.7f },             // text, as after a load
        { "800.0", 800, 800.0f },
        { "not a number", 0, 0.0f },
        { 3.7, 3, 3.7f },               // a double, as a Config slider writes it
        { -3.7, -3, -3.7f },            // truncated toward zero
        { 7, 7, 7.0f },
        { true, 1, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        // A fresh tree per case, holding only the two children under test.
        const auto tree = treeWith ({ child (Config::kQuality.id, c.stored), child (Config::kDetectionHzLow.id, c.stored) });

        EXPECT_EQ (Config::kQuality.getValue (tree), c.asInt);
        EXPECT_FLOAT_EQ (Config::kDetectionHzLow.getValue (tree), c.asFloat);
    }
}

// Lookup stops at the first child of the matching type, so a later duplicate is ignored.
TEST (SettingsTree, FirstChildOfATypeWins)
{
    const auto tree = treeWith ({ child (Config::kQuality.id, 2), child (Config::kQuality.id, 4) });
    EXPECT_EQ (Config::kQuality.getValue (tree), 2);
}

TEST (SettingsTree, ParameterMakesADetachedChildWithTheDefault)
{
    // getValueTree builds a child from the entry's default, not attached to any tree. ValueTree ==
    // compares shared-object identity, not contents, which is why the two calls compare unequal.
    const ValueTreeParameter<float> hzLow { Config::kDetectionHzLow };
    const auto made = hzLow.getValueTree();

    EXPECT_EQ (made.getType(), Config::kDetectionHzLow.id);
    EXPECT_FALSE (made.getParent().isValid());
    EXPECT_TRUE (made.getProperty (param()).isDouble());
    EXPECT_EQ (static_cast<double> (made.getProperty (param())), 50.0);

    // Each call gives a tree of its own.
    EXPECT_FALSE (made == hzLow.getValueTree());
}
