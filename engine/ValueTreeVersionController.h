#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Brings state trees written by earlier versions up to the current layout.
class ValueTreeVersionController
{
public:
    // Version 512 (0x200) kept the six settings as parameters of the parameter
    // tree. Moves them, in place, into a settings element appended to the state;
    // a state without a parameter element is left as it is.
    static void update0x201 (juce::ValueTree& state);
};
