/*
 * Tests the standalone program started in-process through StandaloneAppTest. One test checks that
 * the typeface the default look-and-feel gives for a plain font is the embedded one. A
 * parameterised suite writes a settings file in some damaged or odd form before start. It then
 * checks the window, the mute switch and the processor state against fresh defaults. After stop it
 * checks that the settings file reads again and whether the original bytes were kept aside
 * unchanged.
 */
#include "tests/host/ApplicationTest.h"

#include "host/EmbeddedFont.h"
#include "tests/support/ProgramHarness.h"

#include <functional>

namespace
{
using vtest::StandaloneAppTest;
using vtest::stateOf;

TEST_F (StandaloneAppTest, EmbeddedFontIsTheDefaultSansSerifTypeface)
{
    // start() comes first, so the look-and-feel queried is the one in place after the
    // application's initialise.
    start();
    const auto installed = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (installed, nullptr);
    EXPECT_EQ (installed->getName(), EmbeddedFont::createTypeface()->getName());
}

//==============================================================================
// Whatever is in the settings file, the program starts: window centred and
// shown, input not muted, processor on its defaults; at the next exit the
// file is a readable settings file again. A file that could not be read as a
// whole is not lost: it is kept aside as it was.
struct SettingsCase
{
    const char* name;
    std::function<void (const juce::File&)> write; // empty: no file at all
    // Expected only where the file cannot be read as a whole; files that read but hold bad values
    // leave it false.
    bool keptAside = false;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo (const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs StartsOnDefaults once for each SettingsCase in the instantiation below.
class DamagedSettingsTest : public StandaloneAppTest, public ::testing::WithParamInterface<SettingsCase>
{
};

// Writes a file that reads as a whole in the properties XML form, so that only the values can be
// wrong. The ASSERT_TRUE returns from this helper alone on failure.
void writeXmlSettings (const juce::File& file, std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::XmlElement root ("PROPERTIES");

    for (const auto& [key, value] : values)
    {
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }

    ASSERT_TRUE (root.writeTo (file));
}

TEST_P (DamagedSettingsTest, StartsOnDefaults)
{
    std::string original;
    if (GetParam().write)
    {
        const auto file = settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        GetParam().write (file);
        // Taken before start, since the program may move or rewrite the file; the kept-aside copy
        // is later compared with it.
        original = vtest::fileIdentity (file);
    }

    // A fresh processor's state, so that anything from the file that reached the processor shows
    // up as a difference.
    const auto defaults = [] {
        OrbelantAudioProcessor fresh;
        return stateOf (fresh);
    }();

    auto& mainWindow = start();
    EXPECT_TRUE (mainWindow.isVisible());
    const auto centre = vtest::primaryDisplayArea().getCentre();
    // The 1.5 pixel allowance covers rounding when the centre falls between pixels.
    EXPECT_LE (mainWindow.getBounds().getCentre().getDistanceFrom (centre), 1.5f) << mainWindow.getBounds().toString();
    EXPECT_FALSE (static_cast<bool> (holder().shouldMuteInput.getValue()));
    EXPECT_EQ (stateOf (processor()), defaults);

    stop();
    // Read only after stop(), because the shutdown is what writes the settings again.
    EXPECT_TRUE (readSettings()->isValidFile());
    EXPECT_TRUE (readSettings()->containsKey ("windowX"));

    const auto keptAside = settingsFile().getSiblingFile ("VirelomaCore.settings.unreadable");
    EXPECT_EQ (keptAside.existsAsFile(), GetParam().keptAside);
    if (GetParam().keptAside)
    {
        EXPECT_EQ (vtest::fileIdentity (keptAside), original) << "kept aside unchanged";
    }
}

const juce::String kWholeSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="windowX" val="100"/>
  <VALUE name="windowY" val="120"/>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
)";

INSTANTIATE_TEST_SUITE_P (
    Settings, DamagedSettingsTest,
    ::testing::Values (
        SettingsCase { "NoFile", {} },
        SettingsCase { "EmptyFile", [] (const juce::File& f) { ASSERT_TRUE (f.create()); }, true },
        SettingsCase { "NotXml", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("windowX = 100 {[<<")); }, true },
        SettingsCase { "TruncatedXml", [] (const juce::File& f) {
            // Cuts after indexOf("shouldMute") + 5, that is inside "shoul", so the third VALUE and
            // the closing PROPERTIES tag are missing.
            ASSERT_TRUE (f.replaceWithText (kWholeSettings.substring (0, kWholeSettings.indexOf ("shouldMute") + 5)));
        }, true },
        SettingsCase { "OtherXml", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<html><body>windowX</body></html>")); }, true },
        SettingsCase { "BinaryBytes", [] (const juce::File& f) {
            // A fixed seed, so every run writes the same 4096 bytes.
            juce::Random random (1234);
            juce::MemoryBlock bytes (4096);
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        }, true },
        // The framework's own binary properties format, cut short after its header.
        SettingsCase { "BinaryHeaderOnly", [] (const juce::File& f) {
            juce::MemoryOutputStream out;
            out.writeInt (static_cast<int> (juce::ByteOrder::littleEndianInt ("PROP")));
            // The header claims a million entries, but only one key follows and no value, so a
            // reader runs out of data.
            out.writeInt (1000000);
            out.writeString ("windowX");
            ASSERT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
        }, true },
        SettingsCase { "ValuesOfTheWrongForm", [] (const juce::File& f) {
            // Every value has the wrong form, yet the file reads as a whole, so it is not kept
            // aside.
            writeXmlSettings (f, { { "windowX", "left" },
                                   { "windowY", "top" },
                                   { "shouldMuteInput", "maybe" },
                                   { "audioSetup", "<DEVICESETUP deviceType=" },
                                   { "filterState", "not a state" },
                                   { "lastStateFile", "relative/path" } });
        } },
        SettingsCase { "FilterStateNotAState", [] (const juce::File& f) {
            writeXmlSettings (f, { { "filterState", "12.ABCDEFGHIJKLMNOP" } });
        } },
        // A byte count that does not fit the text after it: negative, huge,
        // and shorter than the text.
        SettingsCase { "FilterStateNegativeLength", [] (const juce::File& f) {
            writeXmlSettings (f, { { "filterState", "-1.ABCD" } });
        } },
        SettingsCase { "FilterStateHugeLength", [] (const juce::File& f) {
            writeXmlSettings (f, { { "filterState", "99999999999.ABCD" } });
        } },
        SettingsCase { "FilterStateLongerThanItsLength", [] (const juce::File& f) {
            // A count of 1 before 16384 characters of text (four characters repeated 4096 times).
            writeXmlSettings (f, { { "filterState", ("1." + juce::String::repeatedString ("ABCD", 4096)).toRawUTF8() } });
        } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace


