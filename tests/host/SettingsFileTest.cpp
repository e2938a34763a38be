#include "host/ApplicationSettings.h"
#include "host/SettingsFile.h"
#include "shared/lumo/XmlReader.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"
#include "tests/host/ChildProcess.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace vtest
{
// Names the case in test output instead of dumping its bytes.
void PrintTo (const HostileSettingsFile& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace vtest

// The settings files read as outside input: whatever is at their places, the
// program starts at once on what it can read, keeps aside what it cannot, and
// writes nothing that it would refuse to read.
namespace
{
using namespace std::chrono_literals;

// A hostile file must be dealt with well within this.
constexpr auto kReadTime = 10s;

struct Place
{
    vtest::TemporaryFolder folder { "settings" };
    juce::File user = juce::File (folder.path()).getChildFile ("VirelomaCore.settings");
    juce::File common = juce::File (folder.path()).getChildFile ("common").getChildFile ("VirelomaCore.settings");
};

void writeSettings (const juce::File& file, const vtest::Settings& values)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : values)
        pairs.set (key, value);
    const auto bytes = SettingsFile::format (pairs);
    ASSERT_TRUE (bytes.has_value());
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (bytes->getData(), bytes->getSize()));
}

std::optional<juce::StringPairArray> readSettings (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    return SettingsFile::parse (bytes.getData(), bytes.getSize());
}

class HostileSettings : public ::testing::TestWithParam<vtest::HostileSettingsFile>
{
};

std::string caseName (const ::testing::TestParamInfo<vtest::HostileSettingsFile>& info)
{
    auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
    return name.replaceCharacter (' ', '_').toStdString();
}
} // namespace

// As the user file: the defaults at once (the framework's reader crashed,
// looped, read /dev/zero or blocked on these), and the file moved aside as
// it was, so that the next save does not destroy it. A file that is read but
// holds a hostile "audioSetup" keeps its other values and stays in place; the
// guarded reader the holder uses refuses the value.
TEST_P (HostileSettings, UserFileGivesTheDefaultsAtOnceAndIsKeptAsideUnchanged)
{
    Place place;
    const auto& hostile = GetParam();
    hostile.make (place.user);
    const auto original = vtest::fileIdentity (place.user);

    const auto status = vtest::runInChild ([&] {
        ApplicationSettings settings (place.user, place.common, 3000);
        auto& user = *settings.getUserSettings();

        if (hostile.unreadable)
            return user.getAllProperties().size() == 0 && user.getSetAsideFile() == SettingsFile::setAsideName (place.user, 1) ? 0 : 1;

        return user.getValue ("windowX") == "40" && user.getSetAsideFile() == juce::File()
                       && lumo::parseXml (user.getValue ("audioSetup")) == nullptr
                   ? 0
                   : 2;
    }, kReadTime);

    ASSERT_TRUE (status.has_value()) << "still reading after " << kReadTime.count() << " s";
    EXPECT_EQ (*status, 0) << "1: not the defaults or not kept aside, 2: the readable file was not read, "
                              "above 128: ended by a signal";

    if (hostile.unreadable)
    {
        EXPECT_EQ (vtest::fileIdentity (place.user), "missing");
        EXPECT_EQ (vtest::fileIdentity (SettingsFile::setAsideName (place.user, 1)), original) << "kept aside unchanged";
    }
    else
    {
        EXPECT_EQ (vtest::fileIdentity (place.user), original);
    }
}

// As the all-users file: not used, and left where and as it is; the user
// file is read and written as usual.
TEST_P (HostileSettings, AllUsersFileIsNotUsedAndStaysAsItIs)
{
    Place place;
    ASSERT_TRUE (place.common.getParentDirectory().createDirectory().wasOk());
    GetParam().make (place.common);
    const auto original = vtest::fileIdentity (place.common);
    writeSettings (place.user, { { "windowY", "60" } });

    const auto status = vtest::runInChild ([&] {
        ApplicationSettings settings (place.user, place.common, 3000);
        auto& user = *settings.getUserSettings();
        const bool readable = ! GetParam().unreadable && settings.getCommonSettings()->getValue ("windowX") == "40";
        const bool fallback = user.getValue ("windowX", "none") == (readable ? "40" : "none");

        user.setValue ("windowX", 5);
        return fallback && user.getValue ("windowY") == "60" && settings.saveIfNeeded() ? 0 : 1;
    }, kReadTime);

    ASSERT_TRUE (status.has_value()) << "still reading after " << kReadTime.count() << " s";
    EXPECT_EQ (*status, 0);
    EXPECT_EQ (vtest::fileIdentity (place.common), original);
    EXPECT_TRUE (vtest::setAsideSettingsFiles (place.common).empty());

    const auto stored = readSettings (place.user);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ ((*stored)["windowX"], "5");
    EXPECT_EQ ((*stored)["windowY"], "60");
}

INSTANTIATE_TEST_SUITE_P (Files, HostileSettings, ::testing::ValuesIn (vtest::hostileSettingsFiles()), caseName);

//==============================================================================
TEST (SettingsFile, AllUsersFileFillsInTheKeysTheUserFileLacksAndIsNeverWritten)
{
    Place place;
    writeSettings (place.common, { { "windowX", "40" }, { "windowY", "60" } });
    writeSettings (place.user, { { "windowX", "10" } });
    const auto common = vtest::fileIdentity (place.common);

    {
        ApplicationSettings settings (place.user, place.common, 3000);
        auto& user = *settings.getUserSettings();
        EXPECT_EQ (user.getValue ("windowX"), "10");
        EXPECT_EQ (user.getValue ("windowY"), "60");

        user.setValue ("windowY", 70);
        EXPECT_TRUE (settings.saveIfNeeded());
    }

    EXPECT_EQ (vtest::fileIdentity (place.common), common);
    EXPECT_EQ ((*readSettings (place.user))["windowY"], "70");
}

// A file that cannot be read is moved aside under the next free name and
// never replaced: neither by the save that follows nor by a later copy.
TEST (SettingsFile, EachUnreadableFileKeepsItsOwnCopy)
{
    Place place;

    for (int round = 1; round <= 3; ++round)
    {
        const auto bytes = "not a settings file, round " + juce::String (round);
        ASSERT_TRUE (place.user.replaceWithText (bytes));

        SettingsFile file (place.user, SettingsFile::Access::readWrite, 3000);
        EXPECT_EQ (file.getSetAsideFile(), SettingsFile::setAsideName (place.user, round));
        file.setValue ("windowX", round);
        EXPECT_TRUE (file.save());
    }

    for (int round = 1; round <= 3; ++round)
        EXPECT_EQ (SettingsFile::setAsideName (place.user, round).loadFileAsString(),
                   "not a settings file, round " + juce::String (round));

    EXPECT_EQ (SettingsFile::setAsideName (place.user, 1).getFileName(), "VirelomaCore.settings.unreadable");
    EXPECT_EQ (SettingsFile::setAsideName (place.user, 2).getFileName(), "VirelomaCore.settings.unreadable-2");
    EXPECT_EQ ((*readSettings (place.user))["windowX"], "3");
}

// With every copy name taken, the unreadable file stays where it is, and
// nothing is ever written over it.
TEST (SettingsFile, UnreadableFileThatCannotBeMovedIsNeverWritten)
{
    Place place;

    for (int number = 1; number <= SettingsFile::kMaxSetAsideCopies; ++number)
        ASSERT_TRUE (SettingsFile::setAsideName (place.user, number).replaceWithText ("an earlier copy"));

    ASSERT_TRUE (place.user.replaceWithText ("not a settings file"));

    {
        SettingsFile file (place.user, SettingsFile::Access::readWrite, 0);
        EXPECT_EQ (file.getSetAsideFile(), juce::File());
        file.setValue ("windowX", 1);
        EXPECT_FALSE (file.save());
    }

    EXPECT_EQ (place.user.loadFileAsString(), "not a settings file");
}

// Loading is one step for all pairs, not one search per key: the largest
// number of keys a file within the size limit can hold all arrive, a key
// given twice with its last value (as the framework reads it).
TEST (SettingsFile, EveryKeyOfAFullFileIsRead)
{
    juce::MemoryOutputStream text;
    text << "<PROPERTIES>";
    int keys = 0;
    for (; text.getDataSize() < static_cast<size_t> (SettingsFile::kMaxBytes) - 128; ++keys)
        text << "<VALUE name=\"" << juce::String::toHexString (keys) << "\" val=\"" << keys << "\"/>";
    text << "<VALUE name=\"0\" val=\"last\"/></PROPERTIES>";

    const auto pairs = SettingsFile::parse (text.getData(), text.getDataSize());
    ASSERT_TRUE (pairs.has_value());
    EXPECT_GT (keys, 1500);
    EXPECT_EQ (pairs->size(), keys);
    EXPECT_EQ ((*pairs)["0"], "last");
    EXPECT_EQ ((*pairs)[juce::String::toHexString (keys - 1)], juce::String (keys - 1));
}

// The writer keeps the framework's layout (a value that is XML as an
// element) and never writes a file that its reader would refuse: a value too
// deep to be kept as an element, or with an element right after text, is
// kept as text, and a file that would be too large is not written at all
// (the old one stays).
TEST (SettingsFile, WritesOnlyWhatItReadsBack)
{
    // Levels with content, in the framework's own one-line form.
    const auto nested = [] (int levels) {
        return juce::String::repeatedString ("<a>", levels) + "<a x=\"1\"/>" + juce::String::repeatedString ("</a>", levels);
    };
    const auto deepest = nested (lumo::kMaxDepth - 2);
    const auto tooDeep = nested (lumo::kMaxDepth - 1);

    juce::StringPairArray values;
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"JACK\"/>");
    values.set ("deepest", deepest);
    values.set ("tooDeep", tooDeep);
    values.set ("text", "1 < 2 & \"quoted\" \x01");
    values.set ("mixed", "<a>text<b><c/></b></a>");

    const auto bytes = SettingsFile::format (values);
    ASSERT_TRUE (bytes.has_value());
    const auto text = bytes->toString();
    EXPECT_TRUE (text.contains ("<VALUE name=\"audioSetup\">")) << "an XML value is kept as an element";
    EXPECT_TRUE (text.contains ("<VALUE name=\"tooDeep\" val=\"")) << "a value too deep is kept as text";
    EXPECT_TRUE (text.contains ("<VALUE name=\"mixed\" val=\"")) << "an element after text is kept as text";

    const auto reread = SettingsFile::parse (bytes->getData(), bytes->getSize());
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ (*reread, values);

    Place place;
    writeSettings (place.user, { { "windowX", "40" } });
    const auto before = vtest::fileIdentity (place.user);
    SettingsFile file (place.user, SettingsFile::Access::readWrite, -1);
    file.setValue ("huge", juce::String::repeatedString ("x", static_cast<int> (SettingsFile::kMaxBytes)));
    EXPECT_FALSE (file.save());
    EXPECT_EQ (vtest::fileIdentity (place.user), before);
    file.removeValue ("huge");
}

// A settings file that is a link (a dotfile manager's) is read through the
// link and written to its target; the link stays, and the target keeps its
// permissions.
TEST (SettingsFile, LinkIsWrittenThroughAndTheTargetKeepsItsMode)
{
    Place place;
    const auto target = juce::File (place.folder.path()).getChildFile ("dotfiles").getChildFile ("virelomacore.xml");
    writeSettings (target, { { "windowX", "40" } });
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (target.createSymbolicLink (place.user, false));

    {
        SettingsFile file (place.user, SettingsFile::Access::readWrite, -1);
        EXPECT_EQ (file.getValue ("windowX"), "40");
        file.setValue ("windowY", 60);
        EXPECT_TRUE (file.save());
    }

    EXPECT_TRUE (place.user.isSymbolicLink());
    EXPECT_EQ ((*readSettings (target))["windowY"], "60");
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_TRUE (vtest::setAsideSettingsFiles (place.user).empty());
}

// The delayed save replaces the file only with a whole copy: under a
// file-size limit (as on a full disk) the old file stays as it was, and the
// change is written once it can be.
TEST (SettingsFile, DelayedSaveThatCannotWriteEverythingKeepsTheOldFile)
{
    Place place;
    writeSettings (place.user, { { "windowX", "40" } });
    const auto before = vtest::fileIdentity (place.user);

    SettingsFile file (place.user, SettingsFile::Access::readWrite, 50);
    {
        vtest::ScopedFileSizeLimit limit (4096);
        file.setValue ("lastStateFile", "/" + juce::String::repeatedString ("x", 8000));
        vtest::pump (300);
        EXPECT_EQ (vtest::fileIdentity (place.user), before);
        EXPECT_TRUE (file.needsToBeSaved());
    }

    EXPECT_TRUE (file.saveIfNeeded());
    EXPECT_EQ ((*readSettings (place.user))["lastStateFile"].length(), 8001);
}
