#pragma once

#include <juce_graphics/juce_graphics.h>

// Colours shared by the editor, its slider panel and its tool-window buttons.
namespace Editor
{
inline const juce::Colour kTextColour { 0xFFFFFFFF };
inline const juce::Colour kVersionTextColour { 0x7FFFFFFF };
inline const juce::Colour kLineColour { 0xFFFFFFFF };
} // namespace Editor
