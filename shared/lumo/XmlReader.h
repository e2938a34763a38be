#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace lumo
{

// Deepest element nesting read from outside text. Our own documents nest at
// most four deep (settings file, value, device setup, its children); 100
// keeps every recursive pass over a tree (the framework's parser, copies,
// writers and destructors) far from the end of the stack, under the
// sanitizers too, and keeps the indentation an indented writer adds, about
// 2 * depth^2 bytes, near 20 KB.
inline constexpr int kMaxDepth = 100;

// The framework's XML reader (juce::XmlDocument, the whole document) for text
// that comes from outside the program: state blobs, the settings file and the
// values kept in it, which may be damaged or made up. The framework's reader
// trusts its input in ways that such text can turn into a crash, a hang or an
// inconsistent tree; the text it would mishandle is refused before it is
// parsed, and gives nullptr like any other text that is no XML:
//
// - text that is not well-formed UTF-8: the framework's UTF-8 reader steps
//   over the continuation bytes a lead byte announces without looking at
//   them, so a truncated sequence makes the parser read past the end of the
//   text; and its strings re-encode overlong forms shorter, so names read from
//   such text change when they are written back;
// - elements nested more than `maxDepth` deep: the parser recurses once per
//   level and overflows the stack within a few thousand levels;
// - a processing instruction ("<?") after the first element opening: inside
//   an element, one followed by text sends the parser into an endless loop
//   (it skips the instruction to look ahead, then rolls back to it);
// - a markup declaration other than a comment or a CDATA section, such as a
//   document type declaration: it lets the text define entities, which the
//   framework expands by endless recursion when one refers to itself, and
//   reads from any file it names (a device that never ends, say);
// - a "&" that does not start one of the five predefined entities or a
//   character reference to a Unicode scalar value: the framework's entity
//   reader skips an unknown one to the next ";" across quotes and tags, and
//   steps past the end of the text on a cut "&#x";
// - markup whose nesting the framework could read otherwise than this check
//   does (an element or attribute name that is not ASCII, whose end the
//   framework finds by the C library's locale; a name not right after its
//   "<"; an attribute without "=" and a quoted value; a document cut short
//   inside an element, a closing tag, a comment or a CDATA section);
// - an element with two attributes of the same name: whoever reads the
//   element gets the first, whoever writes it back keeps both.
//
// The text ends at its first zero byte, as the framework's strings do. Every
// document the framework's XML writer makes from a tree at most `maxDepth`
// deep passes unchanged.
std::unique_ptr<juce::XmlElement> parseXml (const char* utf8, std::size_t numBytes, int maxDepth = kMaxDepth);
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, int maxDepth = kMaxDepth);

} // namespace lumo
