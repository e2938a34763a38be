#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace lumo
{

// Writes and reads a state tree made of one element per rule.
// (Skeleton: save/load are being filled in with the state blob.)
template <typename... Rules>
class ValueTreeStorager
{
public:
    ValueTreeStorager (const juce::Identifier& name, int versionNumber) : treeName (name), version (versionNumber) {}

    juce::Identifier getVersionName() const { return treeName.toString() + "Version"; }

    juce::Identifier treeName;
    int version = 0;
};

} // namespace lumo
