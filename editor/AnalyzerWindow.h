#pragma once

#include "editor/ToolWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Analyzer;
class OrbelantAudioProcessor;

// The Analyzer window's content, AnalyzerWindow::ContentComponent: draws the
// pitch marker beneath the Analyzer and, on every repaint, hands the Analyzer
// the newest frame of the processor's input. Message thread only.
class AnalyzerWindowContent : public juce::Component
{
public:
    explicit AnalyzerWindowContent (OrbelantAudioProcessor& processor);
    ~AnalyzerWindowContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    OrbelantAudioProcessor& processor;
    std::unique_ptr<Analyzer> analyzer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerWindowContent)
};

// The tool window that shows the live input spectrum with a marker at the
// pitch the engine detects. Built, shown and destroyed on the message thread
// by its window manager; it keeps no state besides its Analyzer's.
class AnalyzerWindow : public ToolWindow<AnalyzerWindowContent>
{
public:
    using ContentComponent = AnalyzerWindowContent;

    // Builds the whole window for the processor's current sample rate: titled
    // "Analyzer", close button only, not resizable, centred on the screen with
    // a 640 x 480 content area, and visible. `onClose` runs when the user
    // presses the close button; it may delete this window.
    AnalyzerWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose);
    ~AnalyzerWindow() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerWindow)
};
