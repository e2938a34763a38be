#pragma once

// The table of every value the processor keeps: the three automatable
// parameters, the six settings, the identifiers of the trees that hold them,
// and the functions that turn a value into display text. Built once during
// static initialisation and never changed, so any thread may read it.

#include "engine/ValueTreeParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

// One row of the parameter table.
template <typename T>
struct ParameterConfig
{
    std::string id;
    std::string name;
    T defaultValue;
    T minValue;
    T maxValue;
    std::function<juce::String (float, int)> textFunction;

    // Creates the framework parameter of this row; only float rows are
    // automatable.
    std::unique_ptr<juce::AudioParameterFloat> makeParameter() const;

    // Binds a control to this row's parameter. The new attachment is complete
    // before the previous one in the slot is destroyed.
    template <typename Attachment, typename Control>
    void setAttachment (std::unique_ptr<Attachment>& attachment, juce::AudioProcessorValueTreeState& state, Control& control) const
    {
        attachment = std::make_unique<Attachment> (state, juce::String (id), control);
    }
};

template <>
std::unique_ptr<juce::AudioParameterFloat> ParameterConfig<float>::makeParameter() const;

// A switch has neither range nor text function.
template <>
struct ParameterConfig<bool>
{
    std::string id;
    std::string name;
    bool defaultValue;
};

namespace Config
{

inline constexpr const char* kProductName = "VirelomaCore";

// The one mapping from a pitch or formant position (0..1) to a frequency
// ratio: the lower half spans 0.5..1 linearly, the upper half 1..2, so the
// middle of the fader means no shift. Written as a scaling of each half so
// that the engine, the slider panel and the texts round identically.
inline float positionToRatio (float position) noexcept
{
    return position < 0.5f ? (position + position) * 0.5f + 0.5f
                           : (position - 0.5f) * 2.0f + 1.0f;
}

// Its inverse, for typed ratios, in the same single-precision steps; ratios
// beyond 0.5..2 land outside 0..1 and are held at the ends.
inline float sliderFromRatio (float ratio) noexcept
{
    const float position = ratio < 1.0f ? ((ratio - 0.5f) * 2.0f) * 0.5f
                                        : (ratio - 1.0f) * 0.5f + 0.5f;
    return juce::jlimit (0.0f, 1.0f, position);
}

namespace StrFunc
{
juce::String percentText (float position);
juce::String decibelText (double value);
juce::String intText (double value);
juce::String qualityText (double value);
juce::String hzText (double value);

// Each factory returns a callable (value, ignored int) -> text. The parameter
// table calls them with floats, the Config window with doubles; every form
// but the percentage is exact for both.
inline auto percentFunc() { return [] (float value, int) { return percentText (value); }; }
inline auto decibelFunc() { return [] (double value, int) { return decibelText (value); }; }
inline auto intFunc() { return [] (double value, int) { return intText (value); }; }
inline auto qualityFunc() { return [] (double value, int) { return qualityText (value); }; }
inline auto hzFunc() { return [] (double value, int) { return hzText (value); }; }
} // namespace StrFunc

// A typed number as the boxes' readers take it: where the text has no point,
// its first comma is read as the decimal point, since many users' locales
// write 2,5 for 2.5. The texts above always write a point; every reader
// stops at a comma it meets, so without this "2,5" would read as 2.
juce::String withDecimalPoint (const juce::String& typed);

extern const ParameterConfig<float> kGain;
extern const ParameterConfig<float> kFormant;
extern const ParameterConfig<float> kPitch;

extern const ValueTreeParameterConfig<bool> kLowLatencyMode;
extern const ValueTreeParameterConfig<int> kQuality;
extern const ValueTreeParameterConfig<float> kDetectionHzLow;
extern const ValueTreeParameterConfig<float> kDetectionHzHigh;
extern const ValueTreeParameterConfig<float> kNoisegateThreshold;
extern const ValueTreeParameterConfig<int> kZerocrossThreshold;

// The same six settings as they were laid out in states of version 512, as
// parameters of the parameter tree; only their identifiers are still used,
// to move such states into the settings tree.
extern const ParameterConfig<bool> kAPVPSLowLatencyMode;
extern const ParameterConfig<int> kAPVPSQuality;
extern const ParameterConfig<float> kAPVPSDetectionHzLow;
extern const ParameterConfig<float> kAPVPSDetectionHzHigh;
extern const ParameterConfig<float> kAPVPSNoisegateThreshold;
extern const ParameterConfig<int> kAPVPSZerocrossThreshold;

// A settings tree with every setting at its row's default, in the table's
// order: the processor's tree when it is made, and what a loaded state falls
// back on for a setting it lacks or cannot hold.
ValueTreeParameterState createSettingsTree();

// Whether a setting's value, read as a number, is one that no setting can
// hold: NaN, an infinity, or beyond single precision (every setting is a float
// or less), where it would read as an infinity. Such values come only from a
// loaded state, which gives the setting its default instead.
bool isFaultValue (double value) noexcept;

extern const juce::Identifier kProcessorParameterID;
extern const juce::Identifier kInvisibleParameterID;
extern const juce::String kWaveShaperID;

} // namespace Config
