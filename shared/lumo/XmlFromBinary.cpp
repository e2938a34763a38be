#include "shared/lumo/XmlFromBinary.h"

#include "shared/lumo/MemoryBlockText.h"
#include "shared/lumo/XmlReader.h"

#include <vector>

namespace lumo
{

namespace
{
// The first four bytes of the framework's envelope ("VC2!").
constexpr juce::uint32 kMagic = 0x21324356;

bool hasWellFormedBlockAttributes (const juce::XmlElement& root)
{
    static const juce::String base64Prefix ("base64:");
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            juce::MemoryBlock ignored;

            if (element->getAttributeName (i).startsWith (base64Prefix)
                && ! fromBase64Encoding (ignored, element->getAttributeValue (i)))
                return false;
        }

        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> getXmlFromBinary (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kMagic)
        return nullptr;

    // The length field as a signed value: the framework refuses 0 and
    // anything negative, and reads no further than the data present.
    const auto field = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (field <= 0)
        return nullptr;

    auto xml = parseXml (static_cast<const char*> (data) + 8, static_cast<std::size_t> (juce::jmin (field, sizeInBytes - 8)));

    if (xml != nullptr && ! hasWellFormedBlockAttributes (*xml))
        return nullptr;

    return xml;
}

} // namespace lumo
