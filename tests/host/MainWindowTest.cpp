#include "tests/host/ApplicationTest.h"

#include "bench/RenderSupport.h"
#include "host/notification/NotificationData.h"
#include "tests/host/SpecialFiles.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
using vtest::StandaloneAppTest;
using vtest::stateOf;

float pitchOf (OrbelantAudioProcessor& processor)
{
    return processor.processorParameters.getRawParameterValue (Config::kPitch.id)->load();
}

//==============================================================================
struct PositionCase
{
    const char* name;
    const char* windowX; // nullptr: key absent
    const char* windowY;
    std::optional<juce::Point<int>> expected; // nothing: centred
};

// Names the case in test output instead of dumping its bytes.
void PrintTo (const PositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowPositionTest : public StandaloneAppTest, public ::testing::WithParamInterface<PositionCase>
{
};

TEST_P (WindowPositionTest, StoredPositionPlacesOrCentresTheWindow)
{
    const auto& c = GetParam();

    if (c.windowX != nullptr)
        storeSettings ({ { "windowX", c.windowX }, { "windowY", c.windowY } });

    auto& mainWindow = start();
    const auto bounds = mainWindow.getBounds();
    ASSERT_TRUE (mainWindow.isOnDesktop());
    ASSERT_GT (bounds.getWidth(), 0);

    if (c.expected)
    {
        EXPECT_EQ (bounds.getTopLeft(), *c.expected);
    }
    else
    {
        const auto centre = vtest::primaryDisplayArea().getCentre();
        EXPECT_LE (std::abs (bounds.getCentreX() - centre.x), 1) << bounds.toString();
        EXPECT_LE (std::abs (bounds.getCentreY() - centre.y), 1) << bounds.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Positions, WindowPositionTest,
    ::testing::Values (PositionCase { "NoStoredPosition", nullptr, nullptr, {} },
                       PositionCase { "MinusHundredInX", "-100", "250", {} },
                       PositionCase { "MinusHundredInY", "250", "-100", {} },
                       PositionCase { "TopLeftCorner", "0", "0", juce::Point<int> (0, 0) },
                       PositionCase { "StoredPoint", "100", "120", juce::Point<int> (100, 120) },
                       // A monitor that was unplugged since: the window would be unreachable.
                       PositionCase { "RightOfEveryDisplay", "3000", "200", {} },
                       PositionCase { "AboveEveryDisplay", "200", "-5000", {} },
                       // Hand-edited values; read as 0 they would move the window to the corner.
                       PositionCase { "NotANumber", "left", "12", {} },
                       PositionCase { "TrailingJunk", "12px", "30", {} },
                       PositionCase { "TooManyDigits", "99999999999999", "30", {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (StandaloneAppTest, WindowPositionIsStoredWhenTheWindowGoes)
{
    start().setTopLeftPosition (140, 160);
    stop();

    const auto settings = readSettings();
    EXPECT_EQ (settings->getValue ("windowX"), "140");
    EXPECT_EQ (settings->getValue ("windowY"), "160");
}

//==============================================================================
TEST_F (StandaloneAppTest, ResetKeepsPositionAndQueueAndForgetsTheStoredState)
{
    auto& mainWindow = start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    holder().settings->setValue ("filterState", stateOf (processor()).toBase64Encoding());
    mainWindow.setTopLeftPosition (150, 170);
    const auto key = mainWindow.notification.getMediator().setNotification ("queued", Notification::Priority::Normal, {}, false);

    mainWindow.restoreDefaultState();
    vtest::pump();

    EXPECT_EQ (mainWindow.getPosition(), juce::Point<int> (150, 170));
    EXPECT_TRUE (mainWindow.notification.getData().contains (key));
    EXPECT_FALSE (holder().settings->containsKey ("filterState"));
    EXPECT_FLOAT_EQ (pitchOf (processor()), Config::kPitch.defaultValue);
    EXPECT_EQ (holder().player.getCurrentProcessor(), holder().processor.get());

    // The new content shows the new processor's editor under the strip.
    auto& newContent = content();
    ASSERT_NE (processor().getActiveEditor(), nullptr);
    EXPECT_EQ (processor().getActiveEditor()->getParentComponent(), &newContent);
    EXPECT_EQ (mainWindow.notification.getParentComponent(), &newContent);
    EXPECT_EQ (newContent.getIndexOfChildComponent (&mainWindow.notification), newContent.getNumChildComponents() - 1);
}

//==============================================================================
// Notes, at the moment the editor is deleted, whether the device callback
// could still reach the processor through the player, and whether the
// processor still existed.
class EditorDeletionWatch : private juce::ComponentListener
{
public:
    EditorDeletionWatch (juce::Component& editorToWatch, CustomStandalonePluginHolder& holderToAsk)
        : editor (&editorToWatch), holder (holderToAsk)
    {
        editor->addComponentListener (this);
    }

    ~EditorDeletionWatch() override
    {
        if (editor != nullptr)
            editor->removeComponentListener (this);
    }

    bool deleted = false;
    bool playerHeldAProcessor = false;
    bool processorExisted = false;

private:
    void componentBeingDeleted (juce::Component&) override
    {
        deleted = true;
        playerHeldAProcessor = holder.player.getCurrentProcessor() != nullptr;
        processorExisted = holder.processor != nullptr;
    }

    juce::Component::SafePointer<juce::Component> editor;
    CustomStandalonePluginHolder& holder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorDeletionWatch)
};

// The editor goes while its processor still exists, but only after the
// player has let go of the processor, in the reset and when the window goes.
TEST_F (StandaloneAppTest, EditorGoesAfterTheProcessorIsDetachedAndBeforeItIsDeleted)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "reset", [&] { window().restoreDefaultState(); } },
        { "window deleted", [&] { stop(); } },
    };

    start();

    for (const auto& [name, action] : cases)
    {
        SCOPED_TRACE (name);
        auto* editor = processor().getActiveEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (holder().player.getCurrentProcessor(), holder().processor.get());

        EditorDeletionWatch watch (*editor, holder());
        action();

        EXPECT_TRUE (watch.deleted);
        EXPECT_FALSE (watch.playerHeldAProcessor);
        EXPECT_TRUE (watch.processorExisted);
    }
}

//==============================================================================
// One version, the build's: the application reports it and the editor's
// label shows it.
TEST_F (StandaloneAppTest, ApplicationAndEditorCarryTheBuildsVersion)
{
    start();
    EXPECT_EQ (app->getApplicationVersion(), juce::String (VIRELOMA_VERSION));

    auto* editor = processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);
    const juce::Label* versionLabel = nullptr;
    for (auto* child : editor->getChildren())
        if (child->getName() == "version_lavel")
            versionLabel = dynamic_cast<const juce::Label*> (child);
    ASSERT_NE (versionLabel, nullptr);
    EXPECT_EQ (versionLabel->getText(), juce::String ("v") + VIRELOMA_VERSION);
}

//==============================================================================
class StateFileTest : public StandaloneAppTest
{
protected:
    juce::File folder() const { return juce::File (files.path()); }

    // Files in the folder other than the target (hidden ones included): a
    // temporary copy left behind.
    int strayFiles (const juce::File& target) const
    {
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder(), false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != target)
                ++count;

        return count;
    }

    vtest::TemporaryFolder files { "statefiles" };
};

TEST_F (StateFileTest, SaveReplacesTheTargetAndLoadRestoresIt)
{
    start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    const auto target = folder().getChildFile ("voice.state");
    ASSERT_TRUE (target.replaceWithText ("previous contents"));

    ASSERT_TRUE (window().saveStateTo (target));
    EXPECT_EQ (strayFiles (target), 0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (target.loadFileAsData (saved));
    EXPECT_EQ (saved, stateOf (processor()));

    window().restoreDefaultState();
    ASSERT_FLOAT_EQ (pitchOf (processor()), Config::kPitch.defaultValue);

    EXPECT_TRUE (window().loadStateFrom (target));
    EXPECT_FLOAT_EQ (pitchOf (processor()), 0.8f);
    EXPECT_TRUE (vtest::takeAlertTitles().empty());
}

// Takes away the right to write files for as long as it lives, also from
// root: a file-system user id other than 0 drops the file capabilities of
// this thread (the message thread, which does the saving).
struct ScopedUnprivilegedFiles
{
    ScopedUnprivilegedFiles() : wasRoot (geteuid() == 0)
    {
        if (wasRoot)
            setfsuid (65534);
    }

    ~ScopedUnprivilegedFiles()
    {
        if (wasRoot)
            setfsuid (0);
    }

    bool wasRoot;
};

TEST_F (StateFileTest, FailedSaveLeavesTheTargetIntactAndWarns)
{
    start();
    const auto target = folder().getChildFile ("voice.state");
    const juce::String previous ("previous contents");

    struct Case
    {
        const char* name;
        std::function<bool()> save;
    };

    const Case cases[] = {
        { "unwritable folder", [&] {
             chmod (files.path().c_str(), 0555);
             bool saved = true;
             {
                 ScopedUnprivilegedFiles unprivileged;
                 saved = window().saveStateTo (target);
             }
             chmod (files.path().c_str(), 0755);
             return saved;
         } },
        { "write stops part-way", [&] {
             vtest::ScopedFileSizeLimit limit (8);
             return window().saveStateTo (target);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (target.replaceWithText (previous));

        EXPECT_FALSE (c.save());
        EXPECT_EQ (target.loadFileAsString(), previous);
        EXPECT_EQ (strayFiles (target), 0);
        EXPECT_EQ (vtest::takeAlertTitles(), std::vector<juce::String> { "Error whilst saving" });
    }
}

// Ends the test process, with a message, when the step it guards has not
// returned within the limit: a load that waits on a FIFO or reads a device
// without end would otherwise hold the suite until CTest's timeout, or fill
// the memory.
class ReturnDeadline
{
public:
    ReturnDeadline (std::string whatToName, std::chrono::seconds limit)
        : what (std::move (whatToName)),
          watcher ([this, limit] {
              std::unique_lock<std::mutex> lock (mutex);

              if (! returned.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "%s has not returned after %lld s\n", what.c_str(), static_cast<long long> (limit.count()));
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~ReturnDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        returned.notify_one();
        watcher.join();
    }

private:
    const std::string what;
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watcher; // last: it reads the members above
};

constexpr auto kLoadTime = std::chrono::seconds (10);

struct LoadCase
{
    const char* name;
    // The file to load, made in `folder`; `state` is a state file's bytes.
    std::function<juce::File (const juce::File& folder, const juce::MemoryBlock& state)> make;
    bool loads;
};

void PrintTo (const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

juce::File writeFile (const juce::File& file, const void* data, size_t size)
{
    if (! file.replaceWithData (data, size))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}

juce::File makeOrThrow (bool made, const juce::File& file)
{
    if (! made)
        throw std::runtime_error ("cannot make " + file.getFullPathName().toStdString());
    return file;
}

class StateFileLoadTest : public StateFileTest, public ::testing::WithParamInterface<LoadCase>
{
};

// Only a state in a regular file (or behind a link to one) loads. A FIFO, a
// device, a folder or a file beyond the bound is refused without being read,
// a file that holds no state once it is read; each gives the load warning at
// once and changes nothing. The FIFO used to block the message thread in its
// open, /dev/zero was read without end, a 2.5 GB file was read whole and
// handed over with a negative size, and a file that is no state loaded
// nothing without a word.
TEST_P (StateFileLoadTest, ReadsOnlyAStateInARegularFileAndWarnsPromptlyOtherwise)
{
    const auto& c = GetParam();
    start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    const auto before = stateOf (processor());

    OrbelantAudioProcessor source;
    vtool::setParameter (source, Config::kPitch.id, 0.3f);
    const auto file = c.make (folder(), stateOf (source));

    bool loaded = false;
    {
        ReturnDeadline deadline (std::string ("loading the state file (") + c.name + ")", kLoadTime);
        loaded = window().loadStateFrom (file);
    }

    EXPECT_EQ (loaded, c.loads);

    if (c.loads)
    {
        EXPECT_FLOAT_EQ (pitchOf (processor()), 0.3f);
        EXPECT_TRUE (vtest::takeAlertTitles().empty());
    }
    else
    {
        EXPECT_EQ (vtest::takeAlertTitles(), std::vector<juce::String> { "Error whilst loading" });
        EXPECT_EQ (stateOf (processor()), before);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Files, StateFileLoadTest,
    ::testing::Values (
        LoadCase { "StateFile", [] (const juce::File& folder, const juce::MemoryBlock& state) {
                      return writeFile (folder.getChildFile ("voice.state"), state.getData(), state.getSize());
                  }, true },
        LoadCase { "LinkToAStateFile", [] (const juce::File& folder, const juce::MemoryBlock& state) {
                      const auto target = writeFile (folder.getChildFile ("voice.state"), state.getData(), state.getSize());
                      const auto link = folder.getChildFile ("link.state");
                      return makeOrThrow (vtest::makeLink (link, target), link);
                  }, true },
        LoadCase { "FIFO", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      const auto fifo = folder.getChildFile ("fifo.state");
                      return makeOrThrow (vtest::makeFifo (fifo), fifo);
                  }, false },
        LoadCase { "DevZero", [] (const juce::File&, const juce::MemoryBlock&) { return juce::File ("/dev/zero"); }, false },
        LoadCase { "LinkToDevZero", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      const auto link = folder.getChildFile ("zero.state");
                      return makeOrThrow (vtest::makeLink (link, juce::File ("/dev/zero")), link);
                  }, false },
        // Beyond the int range the size was handed over in; sparse, so it
        // takes no disk space.
        LoadCase { "SparseFileOf2Point5GB", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      const auto file = folder.getChildFile ("huge.state");
                      return makeOrThrow (file.create().wasOk()
                                              && ::truncate (file.getFullPathName().toRawUTF8(), 2500LL * 1000 * 1000) == 0,
                                          file);
                  }, false },
        LoadCase { "EmptyFile", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      const auto file = folder.getChildFile ("empty.state");
                      return makeOrThrow (file.create().wasOk(), file);
                  }, false },
        LoadCase { "TruncatedState", [] (const juce::File& folder, const juce::MemoryBlock& state) {
                      return writeFile (folder.getChildFile ("cut.state"), state.getData(), state.getSize() / 2);
                  }, false },
        LoadCase { "RandomBytes", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      juce::Random random (18);
                      juce::MemoryBlock bytes (4096);
                      random.fillBitsRandomly (bytes.getData(), bytes.getSize());
                      return writeFile (folder.getChildFile ("random.state"), bytes.getData(), bytes.getSize());
                  }, false },
        LoadCase { "TextFile", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      return makeOrThrow (folder.getChildFile ("notes.txt").replaceWithText ("not a state"), folder.getChildFile ("notes.txt"));
                  }, false },
        LoadCase { "AnotherProgramsState", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      juce::MemoryBlock blob;
                      juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherProgram"), blob);
                      return writeFile (folder.getChildFile ("other.state"), blob.getData(), blob.getSize());
                  }, false },
        LoadCase { "Folder", [] (const juce::File& folder, const juce::MemoryBlock&) { return folder; }, false },
        LoadCase { "MissingFile", [] (const juce::File& folder, const juce::MemoryBlock&) {
                      return folder.getChildFile ("missing.state");
                  }, false },
        LoadCase { "NoPath", [] (const juce::File&, const juce::MemoryBlock&) { return juce::File(); }, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct SaveCase
{
    const char* name;
    // The place to save to, made in `folder`; nothing when it cannot be made
    // here (a device node, for a user other than root).
    std::function<std::optional<juce::File> (const juce::File& folder)> make;
    bool saves;
};

void PrintTo (const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateFileSaveTest : public StateFileTest, public ::testing::WithParamInterface<SaveCase>
{
protected:
    // What is at each path in the folder, links not followed.
    std::map<juce::String, std::string> kinds() const
    {
        std::map<juce::String, std::string> found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder(), false, "*", juce::File::findFilesAndDirectories))
            found[entry.getFile().getFileName()] = vtest::kindOf (entry.getFile());

        return found;
    }
};

// A save writes a regular file (through a link to one) or a new one, and
// nothing else: it replaced a FIFO or a device node with a regular file (as
// root, a save onto /dev/null would have replaced the system's).
TEST_P (StateFileSaveTest, WritesOnlyARegularFileOrANewOne)
{
    const auto& c = GetParam();
    start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    const auto target = c.make (folder());

    if (! target)
        GTEST_SKIP() << "this place cannot be made by this user";

    const auto kindsBefore = kinds();
    const auto saved = window().saveStateTo (*target);
    EXPECT_EQ (saved, c.saves);

    if (c.saves)
    {
        EXPECT_TRUE (vtest::takeAlertTitles().empty());
        juce::MemoryBlock written;
        ASSERT_TRUE (target->loadFileAsData (written));
        EXPECT_EQ (written, stateOf (processor()));

        auto expectedKinds = kindsBefore;
        expectedKinds.emplace (target->getFileName(), "regular file"); // a new file
        EXPECT_EQ (kinds(), expectedKinds);
    }
    else
    {
        EXPECT_EQ (vtest::takeAlertTitles(), std::vector<juce::String> { "Error whilst saving" });
        EXPECT_EQ (kinds(), kindsBefore) << "each place as it was, and no temporary file left";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Places, StateFileSaveTest,
    ::testing::Values (
        SaveCase { "RegularFile", [] (const juce::File& folder) -> std::optional<juce::File> {
                      const auto file = folder.getChildFile ("voice.state");
                      return makeOrThrow (file.replaceWithText ("previous contents"), file);
                  }, true },
        SaveCase { "NewFile", [] (const juce::File& folder) -> std::optional<juce::File> {
                      return folder.getChildFile ("new.state");
                  }, true },
        SaveCase { "LinkToARegularFile", [] (const juce::File& folder) -> std::optional<juce::File> {
                      const auto file = folder.getChildFile ("voice.state");
                      const auto link = folder.getChildFile ("link.state");
                      return makeOrThrow (file.replaceWithText ("previous contents") && vtest::makeLink (link, file), link);
                  }, true },
        SaveCase { "FIFO", [] (const juce::File& folder) -> std::optional<juce::File> {
                      const auto fifo = folder.getChildFile ("fifo.state");
                      return makeOrThrow (vtest::makeFifo (fifo), fifo);
                  }, false },
        SaveCase { "LinkToAFIFO", [] (const juce::File& folder) -> std::optional<juce::File> {
                      const auto fifo = folder.getChildFile ("fifo");
                      const auto link = folder.getChildFile ("link.state");
                      return makeOrThrow (vtest::makeFifo (fifo) && vtest::makeLink (link, fifo), link);
                  }, false },
        SaveCase { "DeviceNode", [] (const juce::File& folder) -> std::optional<juce::File> {
                      const auto node = folder.getChildFile ("null");
                      if (! vtest::makeNullDevice (node))
                          return std::nullopt;
                      return node;
                  }, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
