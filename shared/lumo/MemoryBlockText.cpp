#include "shared/lumo/MemoryBlockText.h"

namespace lumo
{

bool fromBase64Encoding (juce::MemoryBlock& block, juce::StringRef text)
{
    const char* const chars = text.text.getAddress();
    const char* dot = nullptr;
    size_t length = 0;

    for (; chars[length] != 0; ++length)
    {
        const auto c = static_cast<unsigned char> (chars[length]);

        if (c >= 0x80)
            return false;

        if (c == '.' && dot == nullptr)
            dot = chars + length;
    }

    if (dot == nullptr)
        return false;

    // A longer count is no size a text held in memory could fill (and would
    // overflow the sum below).
    if (dot - chars > 10)
        return false;

    juce::int64 count = 0;

    for (auto* p = chars; p != dot; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;

        count = count * 10 + (*p - '0');
    }

    // Each character after the "." carries six bits.
    const auto characters = static_cast<juce::int64> (chars + length - (dot + 1));

    if (count > characters * 6 / 8)
        return false;

    return block.fromBase64Encoding (text);
}

} // namespace lumo
