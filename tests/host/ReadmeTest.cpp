#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The README's "Audio routing" section tells a new user where the program's
// sound goes; on a PipeWire desktop that is not where a JACK user expects it.
namespace
{
// The section's text with every run of white space (line breaks included)
// made one space, so that a phrase may wrap anywhere.
juce::String audioRoutingSection()
{
    const auto readme = juce::File (VIRELOMA_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto section = readme.fromFirstOccurrenceOf ("## Audio routing", false, false)
                             .upToFirstOccurrenceOf ("\n## ", false, false);
    auto words = juce::StringArray::fromTokens (section, " \t\r\n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}
} // namespace

TEST (Readme, AudioRoutingSaysWhereTheSoundGoesOnPipeWireAndJack)
{
    const auto text = audioRoutingSection();
    ASSERT_TRUE (text.isNotEmpty()) << "no \"Audio routing\" section";

    const char* const facts[] = {
        // The default on a PipeWire desktop: ALSA through PipeWire's plugin.
        "`pipewire-alsa`",
        "\"PipeWire ALSA [VirelomaCore]\"",
        "at the rate ALSA gives it",
        // How to get the JACK ports.
        "`pw-jack ./build/VirelomaCore`",
        "choose JACK in the dialog",
        "`VirelomaCore:in_1`",
        // Which input JACK gives by default.
        "capture source",
        "not to the monitor of an output",
        // Without a server, and after it restarts.
        "Without a running JACK server",
        "<< none >>",
        "After the JACK server restarts",
    };
    for (const auto* fact : facts)
        EXPECT_TRUE (text.contains (fact)) << "the section does not say: " << fact;

    EXPECT_FALSE (text.contains ("connects them to the system ports"))
        << "JACK's default input is chosen, not simply the system ports";
}
