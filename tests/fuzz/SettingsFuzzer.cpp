// Feeds arbitrary bytes to the settings-file reader as the program's settings
// file. Whatever the bytes, the reader must come back (libFuzzer's time-out
// catches a loop) without a fault. When it reads them:
// - every value goes through the guarded XML reader as the holder reads
//   "audioSetup";
// - the file the writer makes of the pairs must read back with the same keys,
//   and writing what was read back must give the same bytes (the writer never
//   writes what its reader would refuse or read otherwise).
// And for the bytes as plain XML text: whatever the guarded reader accepts
// with a small nesting limit must come out no deeper than that limit, which
// checks that its own reading of the markup agrees with the framework's.

#include "host/SettingsFile.h"
#include "shared/lumo/XmlReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "%s\n", what);
    __builtin_trap();
}

// Levels of elements that have children (the framework's parser recurses once
// for each).
int nestingOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, level] = pending.back();
        pending.pop_back();

        if (element->getFirstChildElement() == nullptr)
            continue;

        deepest = std::max (deepest, level);

        for (const auto* child : element->getChildIterator())
            pending.emplace_back (child, level + 1);
    }

    return deepest;
}

void checkSettingsFile (const std::uint8_t* data, std::size_t size)
{
    const auto pairs = SettingsFile::parse (data, size);

    if (! pairs)
        return;

    for (const auto& value : pairs->getAllValues())
        (void) lumo::parseXml (value);

    const auto written = SettingsFile::format (*pairs);

    // Too large to write: the old file would stay.
    if (! written)
        return;

    const auto reread = SettingsFile::parse (written->getData(), written->getSize());

    if (! reread)
        fail ("the writer made a file that its reader refuses");

    if (reread->getAllKeys() != pairs->getAllKeys())
        fail ("the keys changed on a round trip");

    const auto rewritten = SettingsFile::format (*reread);

    if (! rewritten || *rewritten != *written)
        fail ("a file written from what was read back differs from the one read");
}

void checkNesting (const std::uint8_t* data, std::size_t size)
{
    constexpr int smallLimit = 3;

    if (const auto root = lumo::parseXml (reinterpret_cast<const char*> (data), size, smallLimit))
        if (nestingOf (*root) > smallLimit)
            fail ("the guarded reader let deeper nesting through than its limit");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkSettingsFile (data, size);
    checkNesting (data, size);
    return 0;
}
