#include "shared/lumo/XmlFromBinary.h"

#include "shared/lumo/MemoryBlockText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <string_view>
#include <vector>

namespace lumo
{

namespace
{
// The text exactly as the framework takes it from the blob: after the 8-byte
// header, at most the length field's bytes, ending early at a zero byte. Empty
// when the framework refuses the header anyway.
const char* textOf (const void* data, int sizeInBytes, int& length)
{
    length = 0;

    if (sizeInBytes <= 8)
        return nullptr;

    const auto field = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (field <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = juce::jmin (field, sizeInBytes - 8);

    while (length < available && text[length] != 0)
        ++length;

    return text;
}

// Well-formed UTF-8 in the strict sense: every sequence complete, in its
// shortest form, no surrogates, nothing above U+10FFFF. The framework's own
// check lets overlong forms through, which its strings then re-encode shorter,
// so a name read from the text is not the name written back.
bool isWellFormedUtf8 (const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < length;)
    {
        const auto lead = bytes[i];
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;

        // The leads whose shortest forms, surrogates or range end narrow the
        // first continuation byte.
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
        else if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;

        if (extra > length - i - 1)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto c = bytes[i + k];

            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

bool isAcceptableText (const char* text, int length)
{
    if (! isWellFormedUtf8 (text, length))
        return false;

    int openings = 0;

    for (int i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = text[i + 1];

        if (next == '?')
        {
            if (openings > 0)
                return false;
        }
        else if (next == '!')
        {
            const auto rest = std::string_view (text + i + 2, (size_t) (length - i - 2));

            if (rest.substr (0, 2) != "--" && rest.substr (0, 7) != "[CDATA[")
                return false;
        }
        else if (next != '/')
        {
            if (++openings > kMaxElements)
                return false;
        }
    }

    return true;
}

bool isAcceptableElement (const juce::XmlElement& element)
{
    static const juce::String base64Prefix ("base64:");
    std::set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& name = element.getAttributeName (i);

        if (! names.insert (name).second)
            return false;

        juce::MemoryBlock ignored;

        if (name.startsWith (base64Prefix) && ! fromBase64Encoding (ignored, element.getAttributeValue (i)))
            return false;
    }

    return true;
}

bool isAcceptableDocument (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        if (! isAcceptableElement (*element))
            return false;

        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> getXmlFromBinary (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return nullptr;

    int length = 0;

    if (const auto* text = textOf (data, sizeInBytes, length); text != nullptr && ! isAcceptableText (text, length))
        return nullptr;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml != nullptr && ! isAcceptableDocument (*xml))
        return nullptr;

    return xml;
}

} // namespace lumo
