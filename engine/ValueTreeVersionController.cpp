#include "engine/ValueTreeVersionController.h"

#include "engine/Config.h"
#include "shared/lumo/AudioProcessorValueTreeStateRule.h"

#include <limits>

namespace
{
using ParameterTreeRule = lumo::storager_rule::AudioProcessorValueTreeStateRule;

// The old state may hold any text as a value, so the float it gives can be far
// outside the int range; a plain cast would be undefined there. Such values
// saturate. (No number at all, NaN, never gets here: see moveSetting.)
int truncateToInt (float value) noexcept
{
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();

    if (value < -2147483648.0f)
        return std::numeric_limits<int>::min();

    return static_cast<int> (value);
}

// Removes the first "PARAM" child whose id is exactly `id` and returns its value
// (0 when there is no such child, or its value is missing or no number).
double takeOldParameter (juce::ValueTree& parameters, const juce::String& id)
{
    for (int i = 0; i < parameters.getNumChildren(); ++i)
    {
        const auto child = parameters.getChild (i);

        if (child.getProperty (ParameterTreeRule::idProperty).toString() == id)
        {
            const auto value = static_cast<double> (child.getProperty (ParameterTreeRule::valueProperty));
            parameters.removeChild (i, nullptr);
            return value;
        }
    }

    return 0.0;
}

juce::var convertOldValue (const ValueTreeParameterConfig<bool>&, double value)
{
    return static_cast<float> (value) != 0.0f;
}

juce::var convertOldValue (const ValueTreeParameterConfig<int>&, double value)
{
    return truncateToInt (static_cast<float> (value));
}

juce::var convertOldValue (const ValueTreeParameterConfig<float>&, double value)
{
    return static_cast<double> (static_cast<float> (value));
}

template <typename OldRow, typename NewRow>
void moveSetting (juce::ValueTree& parameters, juce::ValueTree& settings, const OldRow& oldRow, const NewRow& newRow)
{
    const auto value = takeOldParameter (parameters, juce::String (oldRow.id));

    // A fault value (NaN, an infinity) has no bool, int or float form; it is
    // moved as it is, and the load gives the setting its default as for a
    // state of this version.
    juce::ValueTree setting (newRow.id);
    setting.setProperty (ValueTreeParameterConfigConstants::ParameterID,
                         Config::isFaultValue (value) ? juce::var (value) : convertOldValue (newRow, value),
                         nullptr);
    settings.appendChild (setting, nullptr);
}
} // namespace

void ValueTreeVersionController::update0x201 (juce::ValueTree& state)
{
    auto parameters = state.getChildWithName (Config::kProcessorParameterID);

    if (! parameters.isValid())
        return;

    juce::ValueTree settings (Config::kInvisibleParameterID);

    moveSetting (parameters, settings, Config::kAPVPSLowLatencyMode, Config::kLowLatencyMode);
    moveSetting (parameters, settings, Config::kAPVPSQuality, Config::kQuality);
    moveSetting (parameters, settings, Config::kAPVPSDetectionHzLow, Config::kDetectionHzLow);
    moveSetting (parameters, settings, Config::kAPVPSDetectionHzHigh, Config::kDetectionHzHigh);
    moveSetting (parameters, settings, Config::kAPVPSNoisegateThreshold, Config::kNoisegateThreshold);
    moveSetting (parameters, settings, Config::kAPVPSZerocrossThreshold, Config::kZerocrossThreshold);

    state.appendChild (settings, nullptr);
}
