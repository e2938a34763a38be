#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// The program's own Japanese-capable font (resources/, made by
// resources/make-font.sh), carried in the binary so that the notification
// texts draw the same on every desktop, whatever fonts it has installed.
namespace EmbeddedFont
{

// The font file's bytes (an OpenType font with CFF outlines), valid for the
// whole run.
const unsigned char* data() noexcept;
std::size_t size() noexcept;

// A new typeface made from those bytes; the application installs it as the
// default sans-serif typeface before any component exists.
juce::Typeface::Ptr createTypeface();

} // namespace EmbeddedFont
