#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Analyzer;
class OrbelantAudioProcessor;

// The tool window that shows the live input spectrum with a marker at the
// pitch the engine detects. Built, shown and destroyed on the message thread
// by its window manager; it keeps no state besides its Analyzer's.
class AnalyzerWindow : public juce::DocumentWindow
{
public:
    // Draws the pitch marker beneath the Analyzer and, on every repaint, hands
    // the Analyzer the newest frame of the processor's input.
    class ContentComponent : public juce::Component
    {
    public:
        explicit ContentComponent (OrbelantAudioProcessor& processor);
        ~ContentComponent() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        OrbelantAudioProcessor& processor;
        std::unique_ptr<Analyzer> analyzer;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComponent)
    };

    // Builds the whole window for the processor's current sample rate: titled
    // "Analyzer", close button only, not resizable, centred on the screen with
    // a 640 x 480 content area, and visible. `onClose` runs when the user
    // presses the close button; it may delete this window.
    AnalyzerWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose);

    // Never runs the close action.
    ~AnalyzerWindow() override;

    // Runs the close action if there is one; nothing else.
    void closeButtonPressed() override;

    std::unique_ptr<ContentComponent> content;
    std::function<void()> closeAction;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerWindow)
};
