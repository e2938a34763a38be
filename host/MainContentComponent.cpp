#include "host/MainContentComponent.h"

#include "host/CustomStandaloneFilterWindow.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/notification/Notification.h"

namespace
{
constexpr int kNotificationHeight = 38;
constexpr int kNotificationHoverMargin = 8;

// Tells the user that the input is muted and that unticking "Mute audio input" ends it.
const juce::String& mutedNoticeText()
{
    static const juce::String text (juce::CharPointer_UTF8 ("ミュート状態です。解除するには Mute audio input チェックを外してください。"));
    return text;
}
} // namespace

MainContentComponent::MainContentComponent (CustomStandaloneFilterWindow& ownerWindow, Notification& strip)
    : window (ownerWindow),
      notification (strip),
      mediator (strip.getMediator())
{
    auto& holder = *window.holder;

    editor.reset (holder.processor->createEditorIfNeeded());

    if (editor != nullptr)
    {
        editor->addComponentListener (this);
        componentMovedOrResized (*editor, false, true);
        addAndMakeVisible (*editor);
    }

    // After the editor, so the strip lies on top of it.
    addAndMakeVisible (notification);

    inputMutedValue.referTo (holder.shouldMuteInput);

    auto muted = false;
    if (holder.feedbackLoopPossible)
    {
        inputMutedValue.addListener (this);
        muted = static_cast<bool> (inputMutedValue.getValue());
    }

    inputMutedChanged (muted);
}

MainContentComponent::~MainContentComponent()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor->processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    inputMutedValue.removeListener (this);
}

void MainContentComponent::resized()
{
    notification.setBounds (0, 0, getWidth(), kNotificationHeight);
    notification.setHoverMargin (kNotificationHoverMargin);

    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void MainContentComponent::inputMutedChanged (bool muted)
{
    const auto listed = mediator.isQueued (muteKey);

    if (muted && ! listed)
    {
        // Bound to the window, not to this component: a reset deletes this
        // component while its notice may stay queued, and the window (which
        // owns the queue) outlives every notice.
        auto& owner = window;
        muteKey = mediator.setNotification (mutedNoticeText(), NotificationMediator::Priority::Caution,
                                            [&owner] {
                                                if (auto* holder = owner.getPluginHolder())
                                                    holder->showAudioSettingsDialog();
                                            },
                                            false);
    }
    else if (muted && listed)
    {
        // Still queued, perhaps behind a newer message: shown again under its old key.
        mediator.showAgain (muteKey);
    }
    else if (! muted && listed)
    {
        mediator.requestToClose (muteKey, true);
    }

    followEditorSize();
}

void MainContentComponent::valueChanged (juce::Value& value)
{
    inputMutedChanged (static_cast<bool> (value.getValue()));
}

void MainContentComponent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == editor.get())
        followEditorSize();
}

void MainContentComponent::followEditorSize()
{
    if (editor != nullptr)
        setSize (editor->getWidth(), editor->getHeight());
}
