#include "engine/Config.h"

#include <algorithm>
#include <iomanip>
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

juce::String percentText (float position)
{
    const float percent = positionToRatio (position) * 100.0f;
    return juce::String (static_cast<int> (percent)) + "%";
}

juce::String decibelText (double value)
{
    // The classic locale keeps "." as the separator and turns grouping off,
    // whatever locale the program runs in; the stream rounds the exact binary
    // value to nearest, ties to even, and keeps the sign of -0.0.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (1) << value;
    return juce::String (stream.str()) + "dB";
}

juce::String intText (double value) { return juce::String (static_cast<int> (value)); }

juce::String qualityText (double value)
{
    switch (static_cast<int> (value))
    {
        case 0: return "Very Low";
        case 1: return "Low";
        case 2: return "Middle";
        case 3: return "High";
        case 4: return "Very High";
        case 5: return "Ultimate";
        default: return "42";
    }
}

juce::String hzText (double value) { return juce::String (static_cast<int> (value)) + "Hz"; }

} // namespace StrFunc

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

const juce::Identifier kProcessorParameterID { juce::String (kProductName) + "ValueTreeID" };
const juce::Identifier kInvisibleParameterID { juce::String (kProductName) + "InvisibleValueTreeID" };
const juce::String kWaveShaperID { "wave_shaper" };

} // namespace Config
