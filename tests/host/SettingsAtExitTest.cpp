#include "tests/host/ApplicationTest.h"
#include "tests/host/ChildProcess.h"
#include "tests/support/ProgramHarness.h"

#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

// What the program keeps in its settings file is not lost at exit: a save
// that cannot write the whole file leaves the old one, a linked file is
// written through its link, and the file is never put at the filesystem's root.
namespace
{
using vtest::StandaloneAppTest;

// A settings file of a few kilobytes that the test can tell from any other;
// its bytes.
std::string storeKnownSettings()
{
    juce::PropertiesFile file (CustomStandaloneFilterApp::getSettingsOptions());
    file.setValue ("windowX", 100);
    file.setValue ("windowY", 120);
    file.setValue ("lastStateFile", "/home/someone/voice.state");
    EXPECT_TRUE (file.save());

    return vtest::fileIdentity (file.getFile());
}

// A value that makes the whole file larger than the limits below, though
// written in one go.
const juce::String kLongPath = "/" + juce::String::repeatedString ("x", 8000);
constexpr unsigned long kFileSizeLimit = 4096;
} // namespace

// The exit save under a file-size limit (as on a disk one page from full):
// the framework's writer put a cut 4,096-byte copy in place of the file.
TEST_F (StandaloneAppTest, ExitSaveThatCannotWriteEverythingKeepsTheOldFile)
{
    const auto before = storeKnownSettings();
    ASSERT_LT (before.size(), kFileSizeLimit);

    start();
    holder().settings->setValue ("lastStateFile", kLongPath);
    {
        vtest::ScopedFileSizeLimit limit (kFileSizeLimit);
        stop();
    }

    EXPECT_EQ (vtest::fileIdentity (settingsFile()), before);
}

// The same for the save 3 s after a change, while the program runs; the
// change is written once the file can take it.
TEST_F (StandaloneAppTest, DelayedSaveThatCannotWriteEverythingKeepsTheOldFile)
{
    const auto before = storeKnownSettings();

    start();
    {
        vtest::ScopedFileSizeLimit limit (kFileSizeLimit);
        holder().settings->setValue ("lastStateFile", kLongPath);
        vtest::pump (3500);
        EXPECT_EQ (vtest::fileIdentity (settingsFile()), before);
    }

    stop();
    EXPECT_EQ (readSettings()->getValue ("lastStateFile"), kLongPath);
}

// A settings file that is a link (a dotfile manager's) stays a link, and the
// file it points to gets what the program stores, with its mode kept.
TEST_F (StandaloneAppTest, SettingsLinkIsWrittenThrough)
{
    const auto target = juce::File (home.path()).getChildFile ("dotfiles").getChildFile ("virelomacore.settings");
    {
        juce::PropertiesFile file (target, CustomStandaloneFilterApp::getSettingsOptions());
        file.setValue ("windowX", 40);
        file.setValue ("windowY", 60);
        ASSERT_TRUE (file.save());
    }
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (settingsFile(), false));

    EXPECT_EQ (start().getPosition(), juce::Point<int> (40, 60));
    stop();

    EXPECT_TRUE (settingsFile().isSymbolicLink());
    juce::PropertiesFile stored (target, CustomStandaloneFilterApp::getSettingsOptions());
    EXPECT_TRUE (stored.containsKey ("audioSetup"));
    EXPECT_TRUE (stored.containsKey ("shouldMuteInput"));
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

// The all-users file fills in the keys the user file lacks; the program
// never writes it. (The test puts both files where it can write them.)
TEST_F (StandaloneAppTest, AllUsersFileFillsInMissingKeys)
{
    const auto folder = juce::File (home.path());
    const auto userFile = folder.getChildFile ("user").getChildFile ("VirelomaCore.settings");
    const auto commonFile = folder.getChildFile ("all").getChildFile ("VirelomaCore.settings");
    {
        juce::PropertiesFile common (commonFile, CustomStandaloneFilterApp::getSettingsOptions());
        common.setValue ("windowX", 40);
        common.setValue ("windowY", 60);
        ASSERT_TRUE (common.save());
    }
    const auto common = vtest::fileIdentity (commonFile);

    EXPECT_EQ (start (userFile, commonFile).getPosition(), juce::Point<int> (40, 60));
    window().setTopLeftPosition (50, 70);
    stop();

    EXPECT_EQ (vtest::fileIdentity (commonFile), common);
    juce::PropertiesFile user (userFile, CustomStandaloneFilterApp::getSettingsOptions());
    EXPECT_EQ (user.getIntValue ("windowX"), 50);
    EXPECT_EQ (user.getIntValue ("windowY"), 70);
}

// HOME="" put the file at /.VirelomaCore: an empty HOME counts as unset, and
// the file goes under the passwd entry's home folder, as the framework does
// for an unset HOME. (In a child: the environment changes.)
TEST (SettingsLocation, EmptyHomeCountsAsUnset)
{
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    const auto expected = juce::File (entry->pw_dir).getChildFile (".VirelomaCore").getChildFile ("VirelomaCore.settings");

    const auto status = vtest::runInChild ([&] {
        ::unsetenv ("HOME");
        const auto unset = CustomStandaloneFilterApp::getUserSettingsFile();
        ::setenv ("HOME", "", 1);
        const auto empty = CustomStandaloneFilterApp::getUserSettingsFile();
        return unset == expected && empty == expected ? 0 : 1;
    }, std::chrono::seconds (10));

    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (*status, 0) << "the user file is not " << expected.getFullPathName();
}
