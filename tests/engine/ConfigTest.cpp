/*
 * Checks Config's value-to-text functions, its ratio mapping, its tree identifiers and two
 * parameter factories against exact expected texts and values. textFunctionNamed lets table rows
 * name a StrFunc as a string. One table covers ordinary values. Another covers doubles beyond int
 * range and non-finite values, calling the functions directly. A further test shows the length
 * argument leaves the text unchanged. The gain and pitch parameters are then checked for ranges,
 * defaults and texts that agree with these functions.
 */
#include "engine/Config.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace
{

// One table row: which text function, the value given, and the exact text expected.
struct TextCase
{
    const char* function;
    float value;
    const char* expected;
};

// Any name not listed, "hz" included, falls through to hzFunc.
std::function<juce::String (float, int)> textFunctionNamed (const std::string& name)
{
    if (name == "percent") return Config::StrFunc::percentFunc();
    if (name == "decibel") return Config::StrFunc::decibelFunc();
    if (name == "int") return Config::StrFunc::intFunc();
    if (name == "quality") return Config::StrFunc::qualityFunc();
    return Config::StrFunc::hzFunc();
}

} // namespace

TEST (ConfigTextFunctions, GiveTheExactTexts)
{
    // Below the middle the ratio is position + 0.5, from the middle up it is 2 * position. So 0.03
    // gives 0.53, whose product with 100 truncates to 52, and -0.1 gives 0.4, or 40%. Quality
    // truncates towards zero, names 0 to 5 and gives "42" to the rest: 5.9 is Ultimate, -0.5 is
    // Very Low, -1 and 6 are "42". Int drops the fraction without a minus sign for -0.5, and hz
    // does likewise, so 799.9 gives 799Hz.
    const TextCase cases[] = {
        // The ratio mapping's two halves, their meeting point and the ends.
        { "percent", 0.0f, "50%" },
        { "percent", 0.25f, "75%" },
        { "percent", 0.5f, "100%" },
        { "percent", 0.75f, "150%" },
        { "percent", 1.0f, "200%" },
        // The single-precision product is truncated, not rounded.
        { "percent", 0.03f, "52%" },
        { "percent", 0.53f, "105%" },
        // Outside 0..1 the same formula applies.
        { "percent", -0.1f, "40%" },
        { "percent", 1.5f, "300%" },

        { "decibel", -30.0f, "-30.0dB" },
        { "decibel", 0.0f, "0.0dB" },
        { "decibel", 30.0f, "30.0dB" },
        { "decibel", -0.04f, "-0.0dB" }, // the sign survives rounding to zero
        { "decibel", 0.25f, "0.2dB" },   // a tie goes to the even digit

        { "int", 10.9f, "10" },
        { "int", -0.5f, "0" },
        { "int", -5.7f, "-5" },

        { "quality", 0.0f, "Very Low" },
        { "quality", 1.0f, "Low" },
        { "quality", 2.0f, "Middle" },
        { "quality", 3.0f, "High" },
        { "quality", 4.0f, "Very High" },
        { "quality", 5.9f, "Ultimate" },
        { "quality", 6.0f, "42" },
        { "quality", -0.5f, "Very Low" },
        { "quality", -1.0f, "42" },

        { "hz", 50.0f, "50Hz" },
        { "hz", 799.9f, "799Hz" },
    };

    for (const auto& c : cases)
    {
        // Each function is called with length 0; a later test shows the length does not matter.
        const auto text = textFunctionNamed (c.function) (c.value, 0);
        EXPECT_EQ (text.toStdString(), c.expected) << c.function << "Func(" << c.value << ")";
    }
}

// A loaded state can hold any number, and the Config window's slider passes
// on whatever it holds: no text function may cast a value that int cannot
// hold. Whole-number texts show the exact truncated value, the quality the
// text of every value without a name, and a value that is no finite number
// shows as nan, inf or -inf before the unit.
TEST (ConfigTextFunctions, ValuesBeyondIntAndNonFiniteValuesHaveTexts)
{
    // Values are doubles and calls go straight to each function, not through textFunctionNamed's
    // float signature. The expected digits of 1e30 are those of the double,
    // 1000000000000000019884624838656, which narrowing to float would change.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct
    {
        const char* function;
        double value;
        const char* expected;
    } cases[] = {
        { "int", nan, "nan" },
        { "int", -nan, "nan" },
        { "int", inf, "inf" },
        { "int", -inf, "-inf" },
        { "int", 1e30, "1000000000000000019884624838656" },
        { "int", -1e30, "-1000000000000000019884624838656" },
        { "int", 2147483648.9, "2147483648" },
        { "int", -2147483649.9, "-2147483649" },
        { "int", 2147483647.9, "2147483647" },

        { "hz", nan, "nanHz" },
        { "hz", inf, "infHz" },
        { "hz", -inf, "-infHz" },
        { "hz", 1e30, "1000000000000000019884624838656Hz" },
        { "hz", 97000.5, "97000Hz" },
        { "hz", -0.5, "0Hz" },

        { "quality", nan, "42" },
        { "quality", inf, "42" },
        { "quality", -inf, "42" },
        { "quality", 1e30, "42" },
        { "quality", -1e30, "42" },
        { "quality", 5.999, "Ultimate" },
        { "quality", -0.999, "Very Low" },

        { "decibel", nan, "nandB" },
        { "decibel", -nan, "nandB" },
        { "decibel", inf, "infdB" },
        { "decibel", -inf, "-infdB" },
        { "decibel", -1e30, "-1000000000000000019884624838656.0dB" },

        // The position maps to a ratio first, times 100 in single precision: the
        // exact value of that float, truncated.
        { "percent", nan, "nan%" },
        { "percent", inf, "inf%" },
        { "percent", -inf, "-inf%" },
        { "percent", 1e30, "200000006636270702819225295126528%" },
        { "percent", 3e7, "6000000000%" },
        { "percent", -3e7, "-3000000000%" },
    };

    for (const auto& c : cases)
    {
        const auto name = std::string (c.function);
        juce::String text;
        // Only percent is narrowed to float, as its expected texts are products computed in single
        // precision. For example, 3e7 maps to ratio 6e7 and then 6000000000, while -3e7 maps
        // through position + 0.5 to -3000000000.
        if (name == "percent")
            text = Config::StrFunc::percentFunc() (static_cast<float> (c.value), 0);
        else if (name == "decibel")
            text = Config::StrFunc::decibelFunc() (c.value, 0);
        else if (name == "int")
            text = Config::StrFunc::intFunc() (c.value, 0);
        else if (name == "quality")
            text = Config::StrFunc::qualityFunc() (c.value, 0);
        else
            text = Config::StrFunc::hzFunc() (c.value, 0);

        EXPECT_EQ (text.toStdString(), c.expected) << c.function << "Func(" << c.value << ")";
    }
}

TEST (ConfigTextFunctions, IgnoreTheLengthAndAcceptDoubles)
{
    // The lengths 2, 1 and 1 change nothing. -6.25 rounds half to even to -6.2. 99.99999999 gives
    // 99 only if kept as a double, since as a float it would round to 100.
    EXPECT_EQ (Config::StrFunc::decibelFunc() (-6.25, 2), "-6.2dB");
    EXPECT_EQ (Config::StrFunc::hzFunc() (1999.999, 1), "1999Hz");
    EXPECT_EQ (Config::StrFunc::intFunc() (99.99999999, 1), "99");
    EXPECT_EQ (Config::StrFunc::percentFunc() (0.5, 1), "100%");
}

TEST (ConfigRatioMapping, MeetsAtTheMiddleAndDoublesAtTheTop)
{
    // The two halves meet continuously: 0.4999 gives 0.9999 through position + 0.5, and 0.5 gives
    // 1.0 through 2 * position.
    const std::pair<float, float> cases[] = { { 0.0f, 0.5f }, { 0.25f, 0.75f }, { 0.4999f, 0.9999f },
                                              { 0.5f, 1.0f }, { 0.75f, 1.5f },  { 1.0f, 2.0f } };
    for (const auto& [position, ratio] : cases)
        EXPECT_FLOAT_EQ (Config::positionToRatio (position), ratio) << position;
}

TEST (ConfigTreeIdentifiers, CarryTheProductName)
{
    // Both tree identifiers put the product name before the ValueTreeID suffix.
    EXPECT_EQ (Config::kProcessorParameterID.toString(), "VirelomaCoreValueTreeID");
    EXPECT_EQ (Config::kInvisibleParameterID.toString(), "VirelomaCoreInvisibleValueTreeID");
    EXPECT_EQ (ValueTreeParameterConfigConstants::ParameterID.toString(), "param");
}

TEST (ConfigMakeParameter, GainIsAContinuousDecibelRange)
{
    // Gain runs linearly from -6 to 30 dB, with interval 0 meaning continuous and skew 1 meaning
    // linear, and defaults to 0 dB.
    const auto gain = Config::kGain.makeParameter();

    EXPECT_EQ (gain->getParameterID(), "gain");
    EXPECT_EQ (gain->getName (100), "Gain");
    EXPECT_FLOAT_EQ (gain->range.start, -6.0f);
    EXPECT_FLOAT_EQ (gain->range.end, 30.0f);
    EXPECT_FLOAT_EQ (gain->range.interval, 0.0f);
    EXPECT_FLOAT_EQ (gain->range.skew, 1.0f);
    EXPECT_FLOAT_EQ (gain->get(), 0.0f);
    const juce::AudioProcessorParameter& base = *gain;
    // Called through the base reference, the interface a host uses. The default normalised value
    // (0 + 6) / 36 must map back to 0 dB.
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (base.getDefaultValue()), 0.0f);
    EXPECT_EQ (gain->getCurrentValueAsText(), "0.0dB");
    // Normalised 1 is the top of the range, 30 dB, and the length 3 does not alter the text.
    EXPECT_EQ (base.getText (1.0f, 3), "30.0dB");
    // No label, since the unit is already inside the text.
    EXPECT_EQ (gain->getLabel(), "");
}

TEST (ConfigMakeParameter, PitchShowsPercentOfTheRatio)
{
    // Pitch is a 0 to 1 position whose text is the mapped ratio: the default 0.5 gives ratio 1, or
    // 100%, and the ends give 50% and 200%.
    const auto pitch = Config::kPitch.makeParameter();

    EXPECT_EQ (pitch->getParameterID(), "pitch");
    EXPECT_FLOAT_EQ (pitch->range.start, 0.0f);
    EXPECT_FLOAT_EQ (pitch->range.end, 1.0f);
    EXPECT_FLOAT_EQ (pitch->get(), 0.5f);
    EXPECT_EQ (pitch->getCurrentValueAsText(), "100%");
    const juce::AudioProcessorParameter& base = *pitch;
    EXPECT_EQ (base.getText (0.0f, 0), "50%");
    EXPECT_EQ (base.getText (1.0f, 0), "200%");
    // No text-to-value function was given: the framework parses the number.
    EXPECT_FLOAT_EQ (base.getValueForText ("0.75"), 0.75f);
}
