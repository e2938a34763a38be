#pragma once

#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The "Analyzer" and "Config" buttons at the foot of the editor and the owner
// of the tool windows they open, at most one of each. As the processor's
// listener it closes the open tool windows just before an engine rebuild
// (they show engine objects that the rebuild replaces) and builds them anew
// at the same places just after it, the Analyzer for the new sample rate.
//
// Message thread only; settingReassign and settingReassigned run with the
// processor's mutex held, so the windows are deleted and built inside it.
class WindowManager : public juce::Component,
                      public OrbelantAudioProcessor::ProcessorListener,
                      private juce::Button::Listener
{
public:
    explicit WindowManager (OrbelantAudioProcessor& processor);
    ~WindowManager() override;

    void resized() override;

    void settingReassign() override;
    void settingReassigned() override;

    // Build a new window of their kind, centred at its default size, and keep
    // it, deleting the one held before.
    void setAnalyzerWindow();
    void setConfigWindow();

private:
    void buttonClicked (juce::Button* button) override;

    // One tool window's place: the open window, if any, and across an engine
    // rebuild whether it was open and where it stood.
    struct Slot
    {
        // Just before a rebuild: remembers whether the window is open and its
        // bounds as a top-level window (desktop position and size), and
        // deletes it.
        void closeForRebuild();

        // Just after the rebuild: when the window was open before it, `open`
        // builds a new one into this slot, which is then put where the old
        // one stood.
        void reopenAfterRebuild (const std::function<void()>& open);

        std::unique_ptr<juce::DocumentWindow> window;

        // Only set between closeForRebuild and reopenAfterRebuild.
        bool wasOpen = false;
        juce::Rectangle<int> bounds;
    };

    // What the windows' close buttons do. The window goes out of its slot and
    // out of sight at once, but is deleted only after its close handler has
    // returned (see retire).
    void closeAnalyzerWindow();
    void closeConfigWindow();

    // Hides a window taken out of its slot and deletes it on a later turn of
    // the message loop, so that its own close handler never returns into a
    // deleted object.
    void retire (std::unique_ptr<juce::DocumentWindow> window);

    OrbelantAudioProcessor& processor;
    const int buttonHeight = 20;

    juce::TextButton analyzerButton { "Analyzer" };
    Slot analyzer;
    juce::TextButton configButton { "Config" };
    Slot config;

    // Windows closed by their own close button, waiting for deletion. Declared
    // last so that they go first when the window manager does.
    std::vector<std::unique_ptr<juce::DocumentWindow>> retiredWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowManager)
};
