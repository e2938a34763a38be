// The settings-tree attachments against a real slider, toggle and tree on the
// message thread. Tree notifications are counted by a listener of their own,
// so every write (and every write that must not happen) is seen.

#include "editor/ValueTreeButtonAttachment.h"
#include "editor/ValueTreeSliderAttachment.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
const juce::Identifier kParam { "param" };
const juce::Identifier kSetting { "new_quality" };

// Counts the property changes of a tree and may act inside them.
struct TreeWatcher : juce::ValueTree::Listener
{
    explicit TreeWatcher (juce::ValueTree& treeToWatch) : tree (treeToWatch) { tree.addListener (this); }
    ~TreeWatcher() override { tree.removeListener (this); }

    // Runs `action` inside the next change only.
    void onNextChange (std::function<void()> action) { next = std::move (action); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        ++changes;
        if (const auto action = std::exchange (next, nullptr))
            action();
    }

    juce::ValueTree tree;
    int changes = 0;

private:
    std::function<void()> next;
};

// A slider that can run code at the moment its value changes, before any
// listener hears of it (the framework calls valueChanged inside setValue).
struct HookedSlider : juce::Slider
{
    void valueChanged() override
    {
        if (onValueChanged != nullptr)
            onValueChanged();
    }

    std::function<void()> onValueChanged;
};

class SliderAttachmentTest : public ::testing::Test
{
protected:
    SliderAttachmentTest()
    {
        settings.appendChild (child, nullptr);
        slider.setRange (0.0, 5.0, 1.0);
    }

    void attach() { attachment = std::make_unique<ValueTreeSliderAttachment> (child, kParam, slider); }

    juce::ValueTree settings { "settings" };
    juce::ValueTree child { kSetting };
    HookedSlider slider;
    std::unique_ptr<ValueTreeSliderAttachment> attachment;
};

TEST_F (SliderAttachmentTest, StoredValueOutsideTheRangeIsConstrainedAndWrittenBackOnce)
{
    child.setProperty (kParam, 7, nullptr);
    TreeWatcher watcher (child);
    attach();

    EXPECT_EQ (slider.getValue(), 5.0);
    EXPECT_EQ (watcher.changes, 0) << "the write-back is asynchronous";

    vtest::pump();
    EXPECT_EQ (watcher.changes, 1);
    EXPECT_TRUE (child[kParam].isDouble());
    EXPECT_EQ (static_cast<double> (child[kParam]), 5.0);
}

TEST_F (SliderAttachmentTest, StoredValueEqualToTheSlidersWritesNothing)
{
    // An int equal to the slider's initial 0 stays an int: nothing is sent.
    child.setProperty (kParam, 0, nullptr);
    TreeWatcher watcher (child);
    attach();
    vtest::pump();

    EXPECT_EQ (watcher.changes, 0);
    EXPECT_TRUE (child[kParam].isInt());
}

TEST_F (SliderAttachmentTest, MissingPropertyIsCreatedFromTheSlider)
{
    slider.setValue (2.0, juce::dontSendNotification);
    attach();

    EXPECT_TRUE (child[kParam].isDouble());
    EXPECT_EQ (static_cast<double> (child[kParam]), 2.0);
}

TEST_F (SliderAttachmentTest, SliderChangesWriteDoublesOnceWithoutEcho)
{
    attach();
    TreeWatcher watcher (child);

    slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (watcher.changes, 1);
    EXPECT_TRUE (child[kParam].isDouble());
    EXPECT_EQ (static_cast<double> (child[kParam]), 3.0);

    vtest::pump();
    EXPECT_EQ (watcher.changes, 1);
    EXPECT_EQ (slider.getValue(), 3.0);
}

TEST_F (SliderAttachmentTest, TreeChangesMoveTheSliderAndComeBackAsADoubleLater)
{
    attach();
    vtest::pump();
    TreeWatcher watcher (child);

    // A whole number stored as an int: the slider moves at once, the tree
    // hears nothing back until the slider's notification runs, and then it
    // holds the equal double.
    child.setProperty (kParam, 4, nullptr);
    EXPECT_EQ (slider.getValue(), 4.0);
    EXPECT_EQ (watcher.changes, 1);
    EXPECT_TRUE (child[kParam].isInt());

    vtest::pump();
    EXPECT_EQ (watcher.changes, 2);
    EXPECT_TRUE (child[kParam].isDouble());

    // Written from elsewhere as the double it already is: no exchange at all.
    child.setProperty (kParam, 4.0, nullptr);
    vtest::pump();
    EXPECT_EQ (watcher.changes, 2);
}

TEST_F (SliderAttachmentTest, TreeWithoutTheChildIsNeverWritten)
{
    const auto before = settings.toXmlString();
    attachment = std::make_unique<ValueTreeSliderAttachment> (settings.getChildWithName ("detection_hz_low"), kParam, slider);

    slider.setValue (3.0, juce::sendNotificationSync);
    vtest::pump();

    EXPECT_EQ (slider.getValue(), 3.0) << "the control works on its own";
    EXPECT_EQ (settings.toXmlString(), before);
}

TEST_F (SliderAttachmentTest, NestedHandlerCallsDoNothing)
{
    attach();
    vtest::pump();

    // Slider to tree, and inside its write the tree-to-slider handler is
    // called again after the slider was moved on silently: the slider must
    // keep the silent value.
    TreeWatcher watcher (child);
    watcher.onNextChange ([this]
    {
        slider.setValue (4.0, juce::dontSendNotification);
        attachment->valueTreePropertyChanged (child, kParam);
    });
    slider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (static_cast<double> (child[kParam]), 2.0);
    EXPECT_EQ (slider.getValue(), 4.0);

    // Tree to slider, and inside its slider update the slider-to-tree
    // handler is called: the int written from elsewhere must not be replaced
    // by a double while the tree-to-slider handler runs.
    slider.onValueChanged = [this] { attachment->sliderValueChanged (&slider); };
    child.setProperty (kParam, 1, nullptr);
    slider.onValueChanged = nullptr;
    EXPECT_EQ (slider.getValue(), 1.0);
    EXPECT_TRUE (child[kParam].isInt());

    // The guard is free again afterwards.
    vtest::pump();
    slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (static_cast<double> (child[kParam]), 3.0);
}

class ButtonAttachmentTest : public ::testing::Test
{
protected:
    ButtonAttachmentTest() { settings.appendChild (child, nullptr); }

    void attach() { attachment = std::make_unique<ValueTreeButtonAttachment> (child, kParam, toggle); }

    juce::ValueTree settings { "settings" };
    juce::ValueTree child { "low_latency_mode" };
    juce::ToggleButton toggle;
    std::unique_ptr<ValueTreeButtonAttachment> attachment;
};

TEST_F (ButtonAttachmentTest, StoredValueSetsTheToggleSilentlyAndAMissingOneIsCreated)
{
    // A loaded state holds text.
    child.setProperty (kParam, "1", nullptr);
    TreeWatcher watcher (child);
    attach();
    vtest::pump();
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (watcher.changes, 0);

    juce::ValueTree fresh { "low_latency_mode" };
    juce::ToggleButton freshToggle;
    const ValueTreeButtonAttachment freshAttachment (fresh, kParam, freshToggle);
    EXPECT_TRUE (fresh[kParam].isBool());
    EXPECT_FALSE (static_cast<bool> (fresh[kParam]));
}

TEST_F (ButtonAttachmentTest, ClicksWriteBothWaysAndTreeChangesFlipTheToggleWithoutWritingBack)
{
    child.setProperty (kParam, false, nullptr);
    attach();
    TreeWatcher watcher (child);

    for (const auto expected : { true, false })
    {
        toggle.setToggleState (expected, juce::sendNotificationSync);
        EXPECT_TRUE (child[kParam].isBool());
        EXPECT_EQ (static_cast<bool> (child[kParam]), expected);
    }
    EXPECT_EQ (watcher.changes, 2);

    // The toggle's click arrives at once, inside the tree-to-button handler,
    // and is dropped: the int stays an int and there is no second change.
    child.setProperty (kParam, 1, nullptr);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (child[kParam].isInt());
    EXPECT_EQ (watcher.changes, 3);

    child.setProperty (kParam, 0, nullptr);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (watcher.changes, 4);
}

TEST_F (ButtonAttachmentTest, NestedTreeHandlerInsideAClickDoesNothing)
{
    child.setProperty (kParam, false, nullptr);
    attach();

    TreeWatcher watcher (child);
    watcher.onNextChange ([this]
    {
        toggle.setToggleState (false, juce::dontSendNotification);
        attachment->valueTreePropertyChanged (child, kParam);
    });
    toggle.setToggleState (true, juce::sendNotificationSync);

    EXPECT_TRUE (static_cast<bool> (child[kParam]));
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (ButtonAttachmentTest, TreeWithoutTheChildIsNeverWritten)
{
    const auto before = settings.toXmlString();
    attachment = std::make_unique<ValueTreeButtonAttachment> (settings.getChildWithName ("missing"), kParam, toggle);

    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (settings.toXmlString(), before);
}
} // namespace
