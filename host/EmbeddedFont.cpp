#include "host/EmbeddedFont.h"

namespace EmbeddedFont
{

juce::Typeface::Ptr createTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (data(), size());
}

} // namespace EmbeddedFont
