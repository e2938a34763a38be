#include "shared/lumo/XmlReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumo
{

namespace
{
// Well-formed UTF-8 in the strict sense: every sequence complete, in its
// shortest form, no surrogates, nothing above U+10FFFF. The framework's own
// check lets overlong forms through, which its strings then re-encode shorter,
// so a name read from the text is not the name written back.
bool isWellFormedUtf8 (std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const auto length = text.size();

    for (std::size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];
        std::size_t extra = 0;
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

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto c = bytes[i + k];

            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

// Processing instructions after the first element and declarations other
// than comments and CDATA sections, wherever they stand (see the header).
bool hasNoInstructionsOrDeclarations (std::string_view text)
{
    bool elementSeen = false;

    for (std::size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = text[i + 1];
        const auto rest = text.substr (i + 2);

        if (next == '?')
        {
            if (elementSeen)
                return false;
        }
        else if (next == '!')
        {
            if (rest.substr (0, 2) != "--" && rest.substr (0, 7) != "[CDATA[")
                return false;
        }
        else if (next != '/')
        {
            elementSeen = true;
        }
    }

    return true;
}

// Follows the markup exactly as juce::XmlDocument reads it, without recursion,
// to learn how deep its elements nest before the framework's recursive parser
// sees them. Wherever the framework's reading would depend on more than these
// rules (see the header), the text is refused.
class MarkupCheck
{
public:
    MarkupCheck (std::string_view textToCheck, int maxDepthToAllow)
        : p (textToCheck.data()), end (textToCheck.data() + textToCheck.size()), maxDepth (maxDepthToAllow)
    {
    }

    bool passes()
    {
        if (! skipSpace() || p == end || *p != '<')
            return false;

        if (! readStartTag())
            return false;

        // The framework reads the root element and nothing after it.
        while (depth > 0)
        {
            if (! skipSpace() || p == end)
                return false;

            if (*p != '<')
            {
                if (! readText())
                    return false;
            }
            else if (p + 1 < end && p[1] == '/')
            {
                // A closing tag ends at the next ">", whatever its name.
                const auto* closing = std::find (p, end, '>');

                if (closing == end)
                    return false;

                p = closing + 1;
                --depth;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (p + 9, "]]>"))
                    return false;
            }
            else if (! readStartTag())
            {
                return false;
            }
        }

        return true;
    }

private:
    const char* p;
    const char* const end;
    const int maxDepth;
    int depth = 0;                          // elements whose content is being read
    bool elementSeen = false;
    std::vector<std::string_view> attributeNames; // of the current start tag

    static bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

    // The framework's name characters below U+0080.
    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (std::string_view literal) const
    {
        return static_cast<std::size_t> (end - p) >= literal.size()
               && std::memcmp (p, literal.data(), literal.size()) == 0;
    }

    // Moves past the first `literal` at or after `from`.
    bool skipPast (const char* from, std::string_view literal)
    {
        const auto* found = std::search (from, end, literal.begin(), literal.end());

        if (found == end)
            return false;

        p = found + literal.size();
        return true;
    }

    // What the framework skips between tokens: white space, comments, and
    // processing instructions (which only stand before the first element).
    bool skipSpace()
    {
        for (;;)
        {
            while (p < end && isSpace (*p))
                ++p;

            if (startsWith ("<!--"))
            {
                if (! skipPast (p + 4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (elementSeen || ! skipPast (p + 2, "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // A name in ASCII name characters, ended by an ASCII character.
    bool readName()
    {
        const auto* start = p;

        while (p < end && isNameChar (*p))
            ++p;

        return p > start && (p == end || static_cast<unsigned char> (*p) < 0x80);
    }

    // The five predefined entities (in any case, as the framework reads
    // them) and character references to Unicode scalar values.
    bool readReference()
    {
        ++p;

        for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (static_cast<std::size_t> (end - p) >= name.size()
                && std::equal (name.begin(), name.end(), p, [] (char a, char b) {
                       return a == (b >= 'A' && b <= 'Z' ? static_cast<char> (b - 'A' + 'a') : b);
                   }))
            {
                p += name.size();
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;

        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        p += hex ? 1 : 0;

        // The framework reads at most 8 hex or 12 decimal digits.
        const int maxDigits = hex ? 8 : 12;
        long long value = 0;
        int digits = 0;

        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*p))
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

            if (digit < 0 || digits == maxDigits)
                return false;

            value = value * (hex ? 16 : 10) + digit;
        }

        if (p == end || digits == 0 || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        ++p;
        return true;
    }

    bool readQuoted()
    {
        const auto quote = *p++;

        while (p < end && *p != quote)
        {
            if (*p != '&')
                ++p;
            else if (! readReference())
                return false;
        }

        if (p == end)
            return false;

        ++p;
        return true;
    }

    // Character data up to the next tag.
    bool readText()
    {
        for (;;)
        {
            if (p == end)
                return false;

            if (startsWith ("<!--"))
            {
                if (! skipPast (p + 4, "-->"))
                    return false;
            }
            else if (*p == '<')
            {
                return true;
            }
            else if (*p == '&')
            {
                if (! readReference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    // From "<" to the end of the start tag; an element that has content
    // opens a level.
    bool readStartTag()
    {
        ++p;

        if (! readName())
            return false;

        elementSeen = true;
        attributeNames.clear();

        for (;;)
        {
            if (! skipSpace() || p == end)
                return false;

            if (*p == '/' || *p == '>')
            {
                const bool hasContent = *p == '>';

                if (! hasContent && ! startsWith ("/>"))
                    return false;

                p += hasContent ? 1 : 2;

                if (hasContent && ++depth > maxDepth)
                    return false;

                std::sort (attributeNames.begin(), attributeNames.end());
                return std::adjacent_find (attributeNames.begin(), attributeNames.end()) == attributeNames.end();
            }

            const auto* nameStart = p;

            if (! readName())
                return false;

            attributeNames.emplace_back (nameStart, static_cast<std::size_t> (p - nameStart));

            if (! skipSpace() || p == end || *p != '=')
                return false;

            ++p;

            if (! skipSpace() || p == end || (*p != '"' && *p != '\''))
                return false;

            if (! readQuoted())
                return false;
        }
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const char* utf8, std::size_t numBytes, int maxDepth)
{
    if (utf8 == nullptr)
        return nullptr;

    // The framework's strings end at the first zero byte.
    const auto text = std::string_view (utf8, static_cast<std::size_t> (std::find (utf8, utf8 + numBytes, '\0') - utf8));

    if (text.size() > static_cast<std::size_t> (INT_MAX)
        || ! isWellFormedUtf8 (text)
        || ! hasNoInstructionsOrDeclarations (text)
        || ! MarkupCheck (text, maxDepth).passes())
        return nullptr;

    return juce::XmlDocument (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, int maxDepth)
{
    return parseXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth);
}

} // namespace lumo
