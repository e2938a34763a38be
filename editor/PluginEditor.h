#pragma once

#include "editor/SliderManager.h"
#include "editor/WindowManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class OrbelantAudioProcessor;

// The processor's editor: a fixed 180 x 480 panel with the slider panel at
// the top, two separator lines, the tool-window buttons below them and the
// version along the bottom edge. It repaints itself every 16 ms so that the
// meters drawn by its children stay live. Message thread only.
class OrbelantAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit OrbelantAudioProcessorEditor (OrbelantAudioProcessor& processor);
    ~OrbelantAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    OrbelantAudioProcessor& processor;
    SliderManager sliderManager;
    WindowManager windowManager;
    juce::Label versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelantAudioProcessorEditor)
};
