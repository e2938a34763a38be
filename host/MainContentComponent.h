#pragma once

#include "host/notification/NotificationMediator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CustomStandaloneFilterWindow;
class Notification;

// The main window's content: the processor's editor, filling it, with the
// window's notification strip over its top 38 pixels. Its size follows the
// editor's, so the window (which fits its content) always fits the editor.
// While the input can be muted it keeps the input-muted notice in the strip
// for as long as the holder's "shouldMuteInput" is on, which it follows
// through a Value of its own that refers to the holder's.
//
// The window makes a new one at start-up and after every reset to the
// default state, each time before the processor it shows is deleted.
class MainContentComponent : public juce::Component,
                             private juce::Value::Listener,
                             private juce::ComponentListener
{
public:
    MainContentComponent (CustomStandaloneFilterWindow& window, Notification& notification);
    ~MainContentComponent() override;

    void resized() override;

    // Brings the notice in line with the switch: posts it, withdraws it, or
    // moves a still-queued one to the back (same key) so it is shown again;
    // then takes the editor's size.
    void inputMutedChanged (bool muted);

    // Key of the notice posted last (0: none yet); it stays when the notice goes.
    NotificationMediator::Key getMuteKey() const noexcept { return muteKey; }

private:
    void valueChanged (juce::Value& value) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void followEditorSize();

    CustomStandaloneFilterWindow& window;
    Notification& notification;
    const NotificationMediator& mediator;
    NotificationMediator::Key muteKey = 0;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Refers to the holder's shouldMuteInput; listened to only when the
    // processor could feed its output back into its input.
    juce::Value inputMutedValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
