#include "tests/host/ApplicationTest.h"

#include "bench/RenderSupport.h"
#include "host/notification/NotificationData.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F (StateFileTest, UnreadableFileWarnsAndChangesNothing)
{
    start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    const auto before = stateOf (processor());

    for (const auto& file : { folder().getChildFile ("missing.state"), folder(), juce::File() })
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_FALSE (window().loadStateFrom (file));
        EXPECT_EQ (vtest::takeAlertTitles(), std::vector<juce::String> { "Error whilst loading" });
        EXPECT_EQ (stateOf (processor()), before);
    }
}

TEST_F (StateFileTest, EmptyOrForeignFileLoadsWithoutWarningAndIsIgnored)
{
    start();
    vtool::setParameter (processor(), Config::kPitch.id, 0.8f);
    const auto before = stateOf (processor());

    const auto empty = folder().getChildFile ("empty.state");
    ASSERT_TRUE (empty.create());
    const auto foreign = folder().getChildFile ("notes.txt");
    ASSERT_TRUE (foreign.replaceWithText ("not a state"));

    for (const auto& file : { empty, foreign })
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (window().loadStateFrom (file));
        EXPECT_TRUE (vtest::takeAlertTitles().empty());
        EXPECT_EQ (stateOf (processor()), before);
    }
}

} // namespace
