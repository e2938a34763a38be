#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the settings-tree attachments share: a control and one property of one
// settings child kept equal in both directions, and the guard that keeps
// either direction from echoing the other. An attachment for a kind of control
// derives from it, hands its control's changes to controlChanged and shows
// the tree's changes in its control (showInControl). Writes are not recorded
// for undo. Message thread only.
//
// Each echo arrives inside the write that causes it (a tree notifies its
// listeners at once, and so does a toggle its click), so one flag set for the
// length of either direction is the whole guard: a nested call of either
// handler of the same attachment does nothing.
//
// The attachment registers itself with the control and the tree, so it is
// neither copied nor moved; the control must outlive it.
template <typename Control, typename ControlListener>
class ValueTreeAttachment : public ControlListener,
                            public juce::ValueTree::Listener
{
public:
    ~ValueTreeAttachment() override
    {
        tree.removeListener (this);
        control.removeListener (this);
    }

    // Tree to control: the bound property changed, written from elsewhere.
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty) override
    {
        if (ignoreCallbacks || changed != tree || changedProperty != property)
            return;

        const juce::ScopedValueSetter<bool> echoGuard (ignoreCallbacks, true);
        showInControl (tree.getProperty (property));
    }

protected:
    // `tree` may be invalid (no child for the setting): then nothing is ever
    // read or written, and the control works on its own value.
    ValueTreeAttachment (const juce::ValueTree& treeToUse, juce::Identifier propertyToUse, Control& controlToUse)
        : control (controlToUse), tree (treeToUse), property (propertyToUse)
    {
    }

    // Binds at once: a stored value goes to `showStored`; a missing property
    // is created from `controlValue`. Then the tree and the control are
    // listened to.
    void bind (const juce::var& controlValue, const std::function<void (const juce::var&)>& showStored)
    {
        if (tree.hasProperty (property))
            showStored (tree.getProperty (property));
        else if (tree.isValid())
            tree.setProperty (property, controlValue, nullptr);

        tree.addListener (this);
        control.addListener (this);
    }

    // Control to tree. An equal value of the same type changes nothing and
    // notifies nobody.
    void controlChanged (Control* changed, const juce::var& value)
    {
        if (ignoreCallbacks || changed != &control)
            return;

        const juce::ScopedValueSetter<bool> echoGuard (ignoreCallbacks, true);
        tree.setProperty (property, value, nullptr);
    }

    Control& control;

private:
    virtual void showInControl (const juce::var& value) = 0;

    juce::ValueTree tree;
    const juce::Identifier property;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeAttachment)
};
