#pragma once

#include "editor/SliderManager.h"
#include "editor/WindowManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class OrbelantAudioProcessor;

// The processor's editor: a fixed 180 x 480 panel with the slider panel at
// the top, two separator lines, the tool-window buttons below them and the
// version along the bottom edge. Nothing it draws changes on a clock: each of
// its controls repaints itself when it changes, and whatever a window lays
// over it repaints the part it covers when that changes. Message thread only.
class OrbelantAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrbelantAudioProcessorEditor (OrbelantAudioProcessor& processor);
    ~OrbelantAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelantAudioProcessor& processor;
    SliderManager sliderManager;
    WindowManager windowManager;
    juce::Label versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelantAudioProcessorEditor)
};
