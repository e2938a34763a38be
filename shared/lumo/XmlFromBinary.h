#pragma once

#include "shared/lumo/XmlReader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace lumo
{

// juce::AudioProcessor::getXmlFromBinary for blobs that come from outside the
// program (state files, the settings file), which may be damaged or made up.
// The envelope is read as the framework reads it (the magic, the length
// field, the text ending early at a zero byte); the text goes through the
// guarded reader (XmlReader.h), and a blob whose text it refuses gives nullptr
// like any other unreadable blob. One more refusal concerns the tree that
// juce::ValueTree::fromXml makes of the element:
//
// - a "base64:" attribute whose value is not a well-formed block text (see
//   MemoryBlockText.h), which ValueTree::fromXml would decode unchecked.
//
// Every blob written by AudioProcessor::copyXmlToBinary from a tree at most
// kMaxDepth deep passes unchanged.
std::unique_ptr<juce::XmlElement> getXmlFromBinary (const void* data, int sizeInBytes);

} // namespace lumo
