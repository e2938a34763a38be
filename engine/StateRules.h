#pragma once

#include "shared/lumo/ValueTreeStorager.h"

namespace lumo::storager_rule
{
struct AudioProcessorValueTreeStateRule
{
};
} // namespace lumo::storager_rule

struct ValueTreeStateRule
{
};

struct WaveShaperRule
{
};

using ProcessorStorager = lumo::ValueTreeStorager<lumo::storager_rule::AudioProcessorValueTreeStateRule,
                                                  ValueTreeStateRule,
                                                  WaveShaperRule>;
