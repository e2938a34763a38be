/*
 * Defines the one property name that every settings child stores its value under.
 */
#include "engine/ValueTreeParameter.h"

namespace ValueTreeParameterConfigConstants
{
// getValue, attachSetting, the defaults and the load rule all use this name.
const juce::Identifier ParameterID { "param" };
} // namespace ValueTreeParameterConfigConstants
