#pragma once

#include <juce_core/juce_core.h>

namespace lumo
{

// Decodes the framework's text form of a memory block ("<byte count>.<6-bit
// groups>", as written by juce::MemoryBlock::toBase64Encoding) into `block`.
//
// The framework's own decoder trusts its input: it sizes the block from the
// count as it stands, so a damaged text (a negative count, or one far larger
// than the characters that follow) makes it allocate without bound or write
// through a failed allocation; and it walks the text with the framework's
// UTF-8 reader, which steps over the continuation bytes a lead byte announces
// without looking at them, so a truncated sequence makes it read past the end.
// Here the text must be ASCII, the count plain decimal digits and no larger
// than the characters after the "." can fill; only then is the framework's
// decoder called. Every text that toBase64Encoding writes passes.
//
// Returns false and leaves `block` untouched when the text is not such a form.
bool fromBase64Encoding (juce::MemoryBlock& block, juce::StringRef text);

} // namespace lumo
