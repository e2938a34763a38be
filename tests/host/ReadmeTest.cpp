#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The README's "Audio routing" section tells a new user where the program's
// sound goes; on a PipeWire desktop that is not where a JACK user expects it.
// Its "Settings file" section tells what is kept, and what happens to the
// file when something goes wrong.
namespace
{
// A section's text with every run of white space (line breaks included)
// made one space, so that a phrase may wrap anywhere.
juce::String section (const char* title)
{
    const auto readme = juce::File (VIRELOMA_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto text = readme.fromFirstOccurrenceOf (juce::String ("## ") + title, false, false)
                          .upToFirstOccurrenceOf ("\n## ", false, false);
    auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

juce::String audioRoutingSection()
{
    return section ("Audio routing");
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
        // And after the sound server behind ALSA restarts.
        "opens the same devices again",
        // Which type opens until the user picks one.
        "opens JACK at start when it can reach a JACK server",
        "A device setup stored from an earlier run is kept",
        // With monitors only.
        "the dialog offers no input device at all",
    };
    for (const auto* fact : facts)
        EXPECT_TRUE (text.contains (fact)) << "the section does not say: " << fact;

    EXPECT_FALSE (text.contains ("connects them to the system ports"))
        << "JACK's default input is chosen, not simply the system ports";
    EXPECT_FALSE (text.contains ("ALSA before JACK")) << "a reachable JACK server comes first";
    EXPECT_FALSE (text.contains ("Devices picked in the dialog, even a monitor, are kept"))
        << "with monitors only the dialog offers no input to pick";
}

TEST (Readme, SettingsFileSaysWhatSavesKeepAndWhatGoesWrong)
{
    const auto text = section ("Settings file");
    ASSERT_TRUE (text.isNotEmpty()) << "no \"Settings file\" section";

    const char* const facts[] = {
        // Saved while the program runs, a change of the device type later.
        "counted from when they change: the mute switch at its click",
        "once the device picked in the dialog has opened",
        "Another device type opens only 1.5 s after the pick",
        "about 4.5 s after the pick",
        "a crash or SIGKILL before then leaves the old setup in the file",
        // Copies sharing the file.
        "only the keys this copy changed",
        "the last save wins",
        "Storing a value the copy already had is no change",
        // Root and the user.
        "its owner and group",
        "a first run as root with the user's `HOME` leaves them the user's",
        "permission denied",
        "never writes over it",
        // What is said.
        "on standard error, once per run and kind, naming the file",
        "a pipe whose reader has gone",
    };
    for (const auto* fact : facts)
        EXPECT_TRUE (text.contains (fact)) << "the section does not say: " << fact;

    EXPECT_FALSE (text.contains ("so a crash or SIGKILL does not lose them"))
        << "a change of the device type counts only once its device has opened, 1.5 s after the pick";
}
