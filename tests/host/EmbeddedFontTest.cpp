#include "host/CustomStandalonePluginHolder.h"
#include "host/EmbeddedFont.h"


#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::Path outlineOf (juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Path path;
    typeface.getOutlineForGlyph (static_cast<int> (character), path);
    return path;
}
} // namespace

TEST (EmbeddedFont, CarriesTheCommittedOpenTypeFont)
{
    juce::MemoryBlock committed;
    ASSERT_TRUE (juce::File (VIRELOMA_SOURCE_DIR "/resources/NotoSansCJKjp-Regular-Subset.otf").loadFileAsData (committed));
    ASSERT_EQ (EmbeddedFont::size(), committed.getSize());
    EXPECT_EQ (std::memcmp (EmbeddedFont::data(), committed.getData(), committed.getSize()), 0);
    EXPECT_EQ (std::memcmp (EmbeddedFont::data(), "OTTO", 4), 0) << "CFF outlines";
}

TEST (EmbeddedFont, DrawsEveryCharacterOfTheNotificationTexts)
{
    auto typeface = EmbeddedFont::createTypeface();
    ASSERT_NE (typeface, nullptr);

    // A character the font lacks gets its "missing" glyph, which has an
    // outline of its own: every drawn character must differ from it.
    const auto missing = outlineOf (*typeface, 0xAC00); // a Hangul syllable
    const auto kanjiOfLevel2 = outlineOf (*typeface, 0x5F0C); // 弌, the first level-2 kanji
    EXPECT_EQ (kanjiOfLevel2, missing) << "the font is a subset";

    using Notificator = CustomStandalonePluginHolder::BusyNotificator;
    const juce::String texts[] = {
        Notificator::warningText (44100, 512, true),
        Notificator::warningText (48000, 64, true),
        Notificator::warningText (96000, 512, true),
        Notificator::warningText (48000, 64, false),
        juce::CharPointer_UTF8 ("ミュート状態です。解除するには Mute audio input チェックを外してください。"),
    };
    for (const auto& text : texts)
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == ' ')
                continue;
            const auto outline = outlineOf (*typeface, c);
            EXPECT_FALSE (outline.isEmpty()) << juce::String::charToString (c);
            EXPECT_NE (outline, missing) << juce::String::charToString (c);
        }

    // The kana, including the long-vowel mark, and the level-1 kanji at both ends of their rows.
    for (const auto c : { juce::juce_wchar { 0x3041 }, juce::juce_wchar { 0x3096 }, juce::juce_wchar { 0x30A1 },
                          juce::juce_wchar { 0x30FA }, juce::juce_wchar { 0x30FC }, juce::juce_wchar { 0x4E9C } /* 亜 */,
                          juce::juce_wchar { 0x8155 } /* 腕 */, juce::juce_wchar { 'A' }, juce::juce_wchar { '~' } })
        EXPECT_NE (outlineOf (*typeface, c), missing) << juce::String::charToString (c);
}
