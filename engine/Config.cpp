#include "engine/Config.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>

template <>
std::unique_ptr<juce::AudioParameterFloat> ParameterConfig<float>::makeParameter() const
{
    // An inverted row would make an empty range; the upper end is held at the
    // lower one instead.
    const juce::NormalisableRange<float> range { juce::Range<float> (minValue, std::max (minValue, maxValue)) };

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { juce::String (id), 1 },
                                                        juce::String (name),
                                                        range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (textFunction));
}

namespace Config
{

namespace StrFunc
{

namespace
{
// Text of a value that is no finite number, the same in every function: no
// whole number or name stands for it, and a cast of it to int is undefined.
// A NaN shows without a sign whatever its sign bit.
juce::String nonFiniteText (double value)
{
    if (std::isnan (value))
        return "nan";

    return value > 0.0 ? "inf" : "-inf";
}

// The value truncated toward zero, in decimal. Written by the stream rather
// than through an int, so that a value beyond int's range (a loaded state can
// hold any number) still shows as the whole number it is; adding 0.0 turns a
// truncated -0.5 into 0 rather than -0.
juce::String truncatedText (double value)
{
    if (! std::isfinite (value))
        return nonFiniteText (value);

    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (0) << std::trunc (value) + 0.0;
    return stream.str();
}
} // namespace

juce::String percentText (float position)
{
    const float percent = positionToRatio (position) * 100.0f;
    return truncatedText (percent) + "%";
}

juce::String decibelText (double value)
{
    if (! std::isfinite (value))
        return nonFiniteText (value) + "dB";

    // The classic locale keeps "." as the separator and turns grouping off,
    // whatever locale the program runs in; the stream rounds the exact binary
    // value to nearest, ties to even, and keeps the sign of -0.0.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (1) << value;
    return juce::String (stream.str()) + "dB";
}

juce::String intText (double value) { return truncatedText (value); }

juce::String qualityText (double value)
{
    static const char* const names[] { "Very Low", "Low", "Middle", "High", "Very High", "Ultimate" };
    constexpr auto count = static_cast<double> (std::size (names));

    // The truncated value picks the name; every value that truncates outside
    // the names, NaN and the infinities included, shows "42". Compared before
    // the cast, so that only values an int holds are cast.
    if (value > -1.0 && value < count)
        return names[static_cast<int> (value)];

    return "42";
}

juce::String hzText (double value) { return truncatedText (value) + "Hz"; }

} // namespace StrFunc

juce::String withDecimalPoint (const juce::String& typed)
{
    const int comma = typed.indexOfChar (',');

    if (comma < 0 || typed.containsChar ('.'))
        return typed;

    return typed.replaceSection (comma, 1, ".");
}

const ParameterConfig<float> kGain { "gain", "Gain", 0.0f, -6.0f, 30.0f, StrFunc::decibelFunc() };
const ParameterConfig<float> kFormant { "formant", "Formant", 0.5f, 0.0f, 1.0f, StrFunc::percentFunc() };
const ParameterConfig<float> kPitch { "pitch", "Pitch", 0.5f, 0.0f, 1.0f, StrFunc::percentFunc() };

const ValueTreeParameterConfig<bool> kLowLatencyMode { "low_latency_mode", false };
const ValueTreeParameterConfig<int> kQuality { "new_quality", 0, 0, 5 };
const ValueTreeParameterConfig<float> kDetectionHzLow { "detection_hz_low", 50.0f, 50.0f, 200.0f };
const ValueTreeParameterConfig<float> kDetectionHzHigh { "detection_hz_high", 800.0f, 400.0f, 2000.0f };
const ValueTreeParameterConfig<float> kNoisegateThreshold { "noisegate_threshold", -30.0f, -60.0f, 0.0f };
const ValueTreeParameterConfig<int> kZerocrossThreshold { "zerocross_threshold", 10, 0, 100 };

const ParameterConfig<bool> kAPVPSLowLatencyMode { "low_latency_mode", "LowLatencyMode", false };
const ParameterConfig<int> kAPVPSQuality { "new_quality", "Quality", 0, 0, 5, StrFunc::qualityFunc() };
const ParameterConfig<float> kAPVPSDetectionHzLow { "detection_hz_low", "DetectionHzLow", 50.0f, 50.0f, 200.0f, StrFunc::intFunc() };
const ParameterConfig<float> kAPVPSDetectionHzHigh { "detection_hz_high", "DetectionHzHigh", 800.0f, 400.0f, 2000.0f, StrFunc::intFunc() };
const ParameterConfig<float> kAPVPSNoisegateThreshold { "noisegate_threshold", "NoisegateThreshold", -30.0f, -60.0f, 0.0f, StrFunc::decibelFunc() };
const ParameterConfig<int> kAPVPSZerocrossThreshold { "zerocross_threshold", "ZerocrossThreshold", 10, 0, 100, StrFunc::intFunc() };

ValueTreeParameterState createSettingsTree()
{
    const ValueTreeParameter<bool> lowLatencyMode { kLowLatencyMode };
    const ValueTreeParameter<int> quality { kQuality };
    const ValueTreeParameter<float> detectionHzLow { kDetectionHzLow };
    const ValueTreeParameter<float> detectionHzHigh { kDetectionHzHigh };
    const ValueTreeParameter<float> noisegateThreshold { kNoisegateThreshold };
    const ValueTreeParameter<int> zerocrossThreshold { kZerocrossThreshold };

    return ValueTreeParameterState { kInvisibleParameterID,
                                     {},
                                     { lowLatencyMode.getValueTree(),
                                       quality.getValueTree(),
                                       detectionHzLow.getValueTree(),
                                       detectionHzHigh.getValueTree(),
                                       noisegateThreshold.getValueTree(),
                                       zerocrossThreshold.getValueTree() } };
}

bool isFaultValue (double value) noexcept
{
    // Written so that NaN fails the comparison.
    return ! (std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max()));
}

const juce::Identifier kProcessorParameterID { juce::String (kProductName) + "ValueTreeID" };
const juce::Identifier kInvisibleParameterID { juce::String (kProductName) + "InvisibleValueTreeID" };
const juce::String kWaveShaperID { "wave_shaper" };

} // namespace Config
