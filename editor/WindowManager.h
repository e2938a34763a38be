#pragma once

#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

    // Only set between a settingReassign that closed the window and the
    // settingReassigned that reopens it.
    bool wasAnalyzerOpen = false;
    bool wasConfigOpen = false;

    // Bounds of the closed windows as top-level windows: desktop position and size.
    juce::Rectangle<int> analyzerBounds;
    juce::Rectangle<int> configBounds;

    juce::TextButton analyzerButton { "Analyzer" };
    std::unique_ptr<AnalyzerWindow> analyzerWindow;
    juce::TextButton configButton { "Config" };
    std::unique_ptr<ConfigWindow> configWindow;

    // Windows closed by their own close button, waiting for deletion. Declared
    // last so that they go first when the window manager does.
    std::vector<std::unique_ptr<juce::DocumentWindow>> retiredWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowManager)
};
