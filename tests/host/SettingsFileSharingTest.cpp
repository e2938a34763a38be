#include "host/SettingsFile.h"
#include "tests/host/ChildProcess.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One settings file shared: by two copies of the program that run at once,
// by the user and a run as root with the user's HOME, and with a user who
// reads the standard error of a program whose settings went wrong.
namespace
{
using namespace std::chrono_literals;
using Pairs = std::map<juce::String, juce::String>;

// The unprivileged user the tests become when they run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Place
{
    vtest::TemporaryFolder folder { "settings" };
    juce::File user = juce::File (folder.path()).getChildFile ("VirelomaCore.settings");
};

void write (const juce::File& file, const Pairs& values)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : values)
        pairs.set (key, value);
    const auto bytes = SettingsFile::format (pairs);
    ASSERT_TRUE (bytes.has_value());
    ASSERT_TRUE (file.replaceWithData (bytes->getData(), bytes->getSize()));
}

// What the file holds (a single "unreadable" entry when it cannot be read).
Pairs read (const juce::File& file)
{
    juce::MemoryBlock bytes;
    const auto pairs = file.loadFileAsData (bytes) ? SettingsFile::parse (bytes.getData(), bytes.getSize()) : std::nullopt;
    if (! pairs)
        return { { "unreadable", "" } };

    Pairs result;
    for (int i = 0; i < pairs->size(); ++i)
        result[pairs->getAllKeys()[i]] = pairs->getAllValues()[i];
    return result;
}

std::string describe (const Pairs& pairs)
{
    std::string text;
    for (const auto& [key, value] : pairs)
        text += " " + key.toStdString() + "=" + value.toStdString();
    return text.empty() ? " (nothing)" : text;
}

// While alive, this process's standard error (and that of children forked
// meanwhile) goes to a file.
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        std::cerr.flush();
        saved = ::dup (STDERR_FILENO);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }

    ~CapturedStandardError()
    {
        std::cerr.flush();
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
    }

    // The lines written so far.
    juce::StringArray lines() const
    {
        std::cerr.flush();
        juce::StringArray result;
        result.addLines (file.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }

private:
    vtest::TemporaryFolder folder { "stderr" };
    juce::File file = juce::File (folder.path()).getChildFile ("stderr.txt");
    int saved = -1;
};

// In a child process: become an unprivileged user when running as root.
// False when that is not possible.
bool becomeUnprivileged()
{
    if (::geteuid() != 0)
        return true;

    return ::setgroups (0, nullptr) == 0 && ::setgid (kNogroup) == 0 && ::setuid (kNobody) == 0;
}

//==============================================================================
// Two copies of the program, A and B, both started on the same file before
// either saves; each step is one copy's.
struct Step
{
    char copy; // 'A' or 'B'
    enum { set, remove, save } what;
    const char* key = "";
    const char* value = "";
};

struct CopiesCase
{
    const char* name;
    Pairs before;
    std::vector<Step> steps;
    Pairs after;
};

const CopiesCase copiesCases[] = {
    // A's close button stores its state and A quits; B, started before,
    // quits later having moved its window.
    { "each copy keeps what the other stored",
      { { "windowX", "1" } },
      { { 'A', Step::set, "filterState", "a" }, { 'A', Step::save },
        { 'B', Step::set, "windowX", "50" }, { 'B', Step::save } },
      { { "windowX", "50" }, { "filterState", "a" } } },
    { "a copy that changed nothing writes nothing over the other's",
      { { "filterState", "old" } },
      { { 'A', Step::set, "filterState", "a" }, { 'A', Step::save }, { 'B', Step::save } },
      { { "filterState", "a" } } },
    { "a key both changed: the last save wins",
      {},
      { { 'A', Step::set, "windowX", "10" }, { 'B', Step::set, "windowX", "20" },
        { 'B', Step::save }, { 'A', Step::save } },
      { { "windowX", "10" } } },
    { "a key one copy removed stays removed",
      { { "filterState", "old" }, { "windowX", "1" } },
      { { 'A', Step::remove, "filterState" }, { 'A', Step::save },
        { 'B', Step::set, "windowX", "2" }, { 'B', Step::save } },
      { { "windowX", "2" } } },
    { "unless the other copy changed it after",
      { { "filterState", "old" }, { "windowX", "1" } },
      { { 'A', Step::remove, "filterState" }, { 'A', Step::save },
        { 'B', Step::set, "filterState", "b" }, { 'B', Step::save } },
      { { "filterState", "b" }, { "windowX", "1" } } },
    // A copy's quit stores its window position and device setup once more
    // after its first save. A's window never moved: storing its position
    // again is no change of A's, and B's move stays.
    { "a copy storing again a value it had changes nothing",
      { { "windowX", "300" } },
      { { 'B', Step::set, "windowX", "800" }, { 'B', Step::save },
        { 'A', Step::set, "filterState", "a" }, { 'A', Step::save },
        { 'A', Step::set, "windowX", "300" }, { 'A', Step::save } },
      { { "windowX", "800" }, { "filterState", "a" } } },
    { "a value a copy really changed after a save still wins",
      { { "windowX", "300" } },
      { { 'B', Step::set, "windowX", "800" }, { 'B', Step::save },
        { 'A', Step::set, "filterState", "a" }, { 'A', Step::save },
        { 'A', Step::set, "windowX", "500" }, { 'A', Step::save } },
      { { "windowX", "500" }, { "filterState", "a" } } },
    // A save does not take back what the other copy stored before.
    { "saves taking turns",
      {},
      { { 'A', Step::set, "x", "1" }, { 'A', Step::save },
        { 'B', Step::set, "y", "1" }, { 'B', Step::save },
        { 'A', Step::set, "x", "2" }, { 'A', Step::save },
        { 'B', Step::set, "z", "1" }, { 'B', Step::save } },
      { { "x", "2" }, { "y", "1" }, { "z", "1" } } },
};
} // namespace

TEST (SettingsFileCopies, ASaveWritesOnlyWhatItsCopyChanged)
{
    for (const auto& c : copiesCases)
    {
        SCOPED_TRACE (c.name);
        Place place;
        if (! c.before.empty())
            write (place.user, c.before);

        std::map<char, std::unique_ptr<SettingsFile>> copies;
        for (const char name : { 'A', 'B' })
            copies[name] = std::make_unique<SettingsFile> (place.user, SettingsFile::Access::readWrite, -1);

        for (const auto& step : c.steps)
        {
            auto& copy = *copies[step.copy];
            if (step.what == Step::set)
                copy.setValue (step.key, step.value);
            else if (step.what == Step::remove)
                copy.removeValue (step.key);
            else
                EXPECT_TRUE (copy.save());
        }

        EXPECT_EQ (read (place.user), c.after) << "the file holds" << describe (read (place.user));
    }
}

//==============================================================================
// A run as root with the user's HOME: the saved file is still the user's,
// with its mode, and the user's next start reads it.
TEST (SettingsFileOwner, SaveAsRootKeepsTheOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can write a file that belongs to another user";

    Place place;
    write (place.user, { { "windowX", "40" } });
    const auto folder = place.user.getParentDirectory().getFullPathName();
    const auto path = place.user.getFullPathName();
    ASSERT_EQ (::chown (folder.toRawUTF8(), kNobody, kNogroup), 0);
    ASSERT_EQ (::chown (path.toRawUTF8(), kNobody, kNogroup), 0);
    ASSERT_EQ (::chmod (path.toRawUTF8(), 0600), 0);

    {
        SettingsFile file (place.user, SettingsFile::Access::readWrite, -1);
        file.setValue ("windowY", 60);
        ASSERT_TRUE (file.save());
    }

    struct stat info {};
    ASSERT_EQ (::stat (path.toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, kNobody);
    EXPECT_EQ (info.st_gid, kNogroup);
    EXPECT_EQ (info.st_mode & 07777, 0600u);

    const auto status = vtest::runInChild ([&] {
        if (! becomeUnprivileged())
            return 77;
        SettingsFile file (place.user, SettingsFile::Access::readWrite, -1);
        return file.getValue ("windowX") == "40" && file.getValue ("windowY") == "60" && file.getSetAsideFile() == juce::File()
                   ? 0
                   : 1;
    }, 10s);
    ASSERT_TRUE (status.has_value());
    ASSERT_NE (*status, 77) << "cannot become an unprivileged user";
    EXPECT_EQ (*status, 0) << "the user cannot read the file back";
}

// A first run as root with the user's HOME, before the user's own first save:
// the folder and the file it makes are the user's (the home folder's owner
// and group), with the modes they get anyway, and the user's next run reads
// the file and saves into it. They used to be root's, and every save of the
// user's failed.
TEST (SettingsFileOwner, FirstSaveAsRootMakesTheFolderAndFileTheHomeOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file for another user";

    const mode_t umaskNow = ::umask (0);
    ::umask (umaskNow);

    struct Case
    {
        const char* name;
        bool userFolderThere; // the user's settings folder, without a file
    };
    const Case cases[] = { { "no settings folder yet", false }, { "the user's settings folder, empty", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vtest::TemporaryFolder home { "home" };
        const auto folder = juce::File (home.path()).getChildFile (".VirelomaCore");
        const auto file = folder.getChildFile ("VirelomaCore.settings");
        ASSERT_EQ (::chown (home.path().c_str(), kNobody, kNogroup), 0);
        if (c.userFolderThere)
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), kNobody, kNogroup), 0);
        }

        {
            SettingsFile settings (file, SettingsFile::Access::readWrite, -1);
            settings.setValue ("windowX", 40);
            ASSERT_TRUE (settings.save());
        }

        const std::pair<juce::File, mode_t> made[] = { { folder, 0777 & ~umaskNow }, { file, 0644 & ~umaskNow } };
        for (const auto& [path, mode] : made)
        {
            struct stat info {};
            ASSERT_EQ (::stat (path.getFullPathName().toRawUTF8(), &info), 0) << path.getFullPathName();
            EXPECT_EQ (info.st_uid, kNobody) << path.getFullPathName();
            EXPECT_EQ (info.st_gid, kNogroup) << path.getFullPathName();
            EXPECT_EQ (info.st_mode & 07777, mode) << path.getFullPathName();
        }

        const auto status = vtest::runInChild ([&] {
            if (! becomeUnprivileged())
                return 77;
            SettingsFile settings (file, SettingsFile::Access::readWrite, -1);
            if (settings.getValue ("windowX") != "40")
                return 1;
            settings.setValue ("windowY", 60);
            return settings.save() ? 0 : 2;
        }, 10s);
        ASSERT_TRUE (status.has_value());
        ASSERT_NE (*status, 77) << "cannot become an unprivileged user";
        EXPECT_NE (*status, 1) << "the user cannot read the file";
        EXPECT_NE (*status, 2) << "the user cannot save";
        EXPECT_EQ (read (file), (Pairs { { "windowX", "40" }, { "windowY", "60" } })) << "the file holds" << describe (read (file));
    }
}

// The user's start on a file that root left unreadable to them (root's own,
// mode 0600, in the user's folder): such a file may be perfectly good, so it
// is neither moved aside nor written over; the program runs on the defaults
// and says so once.
TEST (SettingsFileOwner, FileThisUserMayNotOpenIsLeftAloneAndNeverWritten)
{
    Place place;
    write (place.user, { { "windowX", "40" } });
    const auto path = place.user.getFullPathName();
    ASSERT_EQ (::chmod (path.toRawUTF8(), ::geteuid() == 0 ? 0600 : 0), 0);
    // The folder is the user's: the file could be moved away.
    if (::geteuid() == 0)
    {
        ASSERT_EQ (::chown (place.user.getParentDirectory().getFullPathName().toRawUTF8(), kNobody, kNogroup), 0);
    }
    const auto original = vtest::fileIdentity (place.user);

    CapturedStandardError standardError;
    const auto status = vtest::runInChild ([&] {
        if (! becomeUnprivileged() || ::access (path.toRawUTF8(), R_OK) == 0)
            return 77;

        SettingsFile file (place.user, SettingsFile::Access::readWrite, -1);
        const bool defaults = file.getAllProperties().size() == 0 && file.getSetAsideFile() == juce::File();
        file.setValue ("windowX", 5);
        const bool refused = ! file.save() && ! file.save();
        return defaults && refused ? 0 : 1;
    }, 10s);
    const auto said = standardError.lines();

    ASSERT_TRUE (status.has_value());
    if (*status == 77)
        GTEST_SKIP() << "this user can read every file";
    EXPECT_EQ (*status, 0) << "not started on the defaults, moved aside, or written";
    EXPECT_EQ (vtest::fileIdentity (place.user), original);
    EXPECT_TRUE (vtest::setAsideSettingsFiles (place.user).empty());
    ASSERT_EQ (said.size(), 1) << said.joinIntoString ("\n");
    EXPECT_TRUE (said[0].contains (path) && said[0].contains ("permission denied")) << said[0];
}

//==============================================================================
// Each way the settings can go wrong is said on standard error once, naming
// the file, however often the save is tried again; the program runs on.
TEST (SettingsFileMessages, EachProblemIsSaidOnceNamingTheFile)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> before; // with the file's folder made
        std::function<void (SettingsFile&)> change;
        const char* said;
        std::function<juce::File (const Place&)> where = [] (const Place& p) { return p.user; };
    };
    const auto setKey = [] (SettingsFile& file) { file.setValue ("windowX", 5); };
    const Case cases[] = {
        { "a file that cannot be read, moved aside",
          [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("not a settings file")); },
          setKey, "moved to" },
        { "a file that cannot be read nor moved",
          [] (const juce::File& f) {
              for (int number = 1; number <= SettingsFile::kMaxSetAsideCopies; ++number)
                  ASSERT_TRUE (SettingsFile::setAsideName (f, number).replaceWithText ("an earlier copy"));
              ASSERT_TRUE (f.replaceWithText ("not a settings file"));
          },
          setKey, "left as it is" },
        { "settings too large to write",
          {},
          [] (SettingsFile& f) { f.setValue ("lastStateFile", juce::String::repeatedString ("x", static_cast<int> (SettingsFile::kMaxBytes))); },
          "not saved" },
        { "a full disk",
          {},
          [] (SettingsFile& f) { f.setValue ("lastStateFile", juce::String::repeatedString ("x", 8000)); },
          "cannot be written" },
        { "a file where the folder should be",
          {},
          setKey, "cannot be made",
          [] (const Place& p) {
              EXPECT_TRUE (p.user.replaceWithText ("not a folder"));
              return p.user.getChildFile ("VirelomaCore.settings");
          } },
        { "a file grown past the read limit by hand since it was read",
          {},
          [] (SettingsFile& f) {
              f.setValue ("windowX", 5);
              EXPECT_TRUE (f.getFile().replaceWithText (juce::String::repeatedString ("<!-- hand edit -->", 5000)));
          },
          "can no longer be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Place place;
        const auto file = c.where (place);
        if (c.before)
            c.before (file);

        CapturedStandardError standardError;
        {
            SettingsFile settings (file, SettingsFile::Access::readWrite, -1);
            c.change (settings);
            vtest::ScopedFileSizeLimit limit (4096);
            for (int attempt = 0; attempt < 3; ++attempt)
                settings.save();
        }
        const auto said = standardError.lines();

        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("\n");
        EXPECT_TRUE (said[0].contains (file.getFullPathName())) << said[0];
        EXPECT_TRUE (said[0].contains (c.said)) << said[0];
    }
}
