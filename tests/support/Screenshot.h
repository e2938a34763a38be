#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace vtest
{

// The whole root window of an X display (":N") as an ARGB image, read with
// XGetImage; an invalid image when the display cannot be opened.
juce::Image screenshot (const std::string& display);

// Writes `image` as PNG; returns false when the file cannot be written.
bool savePng (const juce::Image& image, const juce::File& file);

// Writes `image` as NAME.png in the build tree's screenshots folder, for a
// person to look at after the run, and prints where; false when it cannot.
bool saveScreenshot (const juce::Image& image, const juce::String& name);

// Pixels of `image` inside `area` whose colour lies within `tolerance` (per
// channel, 0..255) of `colour`.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                 int tolerance = 8);

} // namespace vtest
