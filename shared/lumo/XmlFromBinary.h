#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace lumo
{

// juce::AudioProcessor::getXmlFromBinary for blobs that come from outside the
// program (state files, the settings file), which may be damaged or made up.
// The framework's reader and juce::ValueTree::fromXml trust their input in
// ways that a damaged blob can turn into a crash or into an inconsistent tree;
// the blobs they would mishandle are refused here, before or right after
// parsing, and give nullptr like any other unreadable blob:
//
// - text that is not well-formed UTF-8: the framework's UTF-8 reader steps
//   over the continuation bytes a lead byte announces without looking at
//   them, so a truncated sequence makes the parser read past the end of the
//   text; and its strings re-encode overlong forms shorter, so names read from
//   such text change when they are written back;
// - more than kMaxElements element openings ("<" not followed by "/", "?" or
//   "!"): the parser recurses once per nesting level and overflows the stack
//   within a few thousand levels, and the count bounds the depth from above
//   without parsing;
// - a processing instruction ("<?") after the first element opening: inside
//   an element, one followed by text sends the parser into an endless loop
//   (it skips the instruction to look ahead, then rolls back to it);
// - a markup declaration other than a comment or a CDATA section, such as a
//   document type declaration: it lets the text define entities, and the
//   framework expands one that refers to itself by endless recursion;
// - an element with two attributes of the same name: the tree made from it
//   would hold two properties of that name, only the first of which is read
//   while the last one is written back;
// - a "base64:" attribute whose value is not a well-formed block text (see
//   MemoryBlockText.h), which ValueTree::fromXml would decode unchecked.
//
// Every blob written by AudioProcessor::copyXmlToBinary from a tree of at most
// kMaxElements elements passes unchanged.
std::unique_ptr<juce::XmlElement> getXmlFromBinary (const void* data, int sizeInBytes);

inline constexpr int kMaxElements = 1000;

} // namespace lumo
