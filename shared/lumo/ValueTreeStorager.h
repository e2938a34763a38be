#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace lumo
{

// Writes and reads a state tree: a root named after the product that carries a
// version number, and one element per rule, in the order of the rules.
//
// A rule is a small object made on its target for a single save or load:
//   juce::Identifier getType() const;           type of the element it owns
//   juce::ValueTree save() const;                a fresh element to append to the root
//   void load (const juce::ValueTree& element);  applies the element found in a state
template <typename... Rules>
class ValueTreeStorager
{
public:
    ValueTreeStorager (const juce::Identifier& name, int versionNumber) : treeName (name), version (versionNumber) {}

    // Name of the root property that holds the version: the tree name + "Version".
    juce::Identifier getVersionName() const { return treeName.toString() + "Version"; }

    juce::ValueTree save (const Rules&... rules) const
    {
        juce::ValueTree root (treeName);
        root.setProperty (getVersionName(), version, nullptr);
        (root.appendChild (rules.save(), nullptr), ...);
        return root;
    }

    // The version a state was written with; 0 when it has none or it is no number.
    int getStoredVersion (const juce::ValueTree& state) const
    {
        return static_cast<int> (state.getProperty (getVersionName()));
    }

    // Hands each rule the first element of its type. A state written under another
    // name (or no state at all) is not ours and is left alone: returns false.
    bool load (const juce::ValueTree& state, Rules... rules) const
    {
        if (! state.isValid() || ! state.hasType (treeName))
            return false;

        (loadElement (state, rules), ...);
        return true;
    }

    juce::Identifier treeName;
    int version = 0;

private:
    template <typename Rule>
    static void loadElement (const juce::ValueTree& state, Rule& rule)
    {
        const auto element = state.getChildWithName (rule.getType());

        if (element.isValid())
            rule.load (element);
    }
};

} // namespace lumo
