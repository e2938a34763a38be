#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OrbelantAudioProcessor;

// The editor's control panel: pitch and formant faders with captions and
// value texts, and the gain knob with its caption and decibel text. The
// controls are bound to the processor's parameters, and every change is also
// pushed straight into the running engine. A left press on a value text opens
// it for typing; the next mouse-down in the panel, or Return, closes it and
// commits what was typed, and the text then shows the value in force. A left
// press on the Pitch or Formant caption switches both texts between percent
// and cents.
//
// Message thread only. Every change of a control goes to the processor's
// gain, pitch or formant setter, which hands it to the running engine.
class SliderManager : public juce::Component,
                      private juce::Slider::Listener,
                      private juce::TextEditor::Listener
{
public:
    SliderManager (int sliderHeight, OrbelantAudioProcessor& processor);
    ~SliderManager() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // Fader height basis: the faders are this plus 23 pixels high.
    const int sliderHeight;

    // Moves the gain caption, knob and text; takes effect at the next layout.
    juce::Point<int> gainOffset;

private:
    void sliderValueChanged (juce::Slider* slider) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    juce::String& openedAs (const juce::TextEditor& text) noexcept;

    // Rewrite the texts from their controls, the faders' in the current unit.
    void showPitchFormantTexts();
    void showGainText();
    void openPitchFormantText (juce::TextEditor& text, const juce::Slider& slider);
    void openGainText();
    // Make an open text display again, committing it first if the user
    // changed it.
    void closePitchFormantText (juce::TextEditor& text, juce::Slider& slider);
    void closeGainText();

    OrbelantAudioProcessor& processor;

    juce::Label gainLabel { "gain_label", "Gain" };
    juce::Slider gainSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::TextEditor gainText;
    juce::Label pitchLabel { "pitch_label", "Pitch" };
    juce::Slider pitchSlider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::TextEditor pitchText;
    juce::Label formantLabel { "formant_label", "Formant" };
    juce::Slider formantSlider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::TextEditor formantText;

    // Declared after the sliders so that they are destroyed before them.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> pitchAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> formantAttachment;

    // What each text showed when it was last opened. Only a text the user
    // changed from that is committed: the opened text is its value rounded
    // for display, and reading it back would move the control. Compared at
    // the close rather than tracked by the text's change notification, which
    // arrives asynchronously and may come after the press that closes it.
    juce::String pitchOpenedAs;
    juce::String formantOpenedAs;
    juce::String gainOpenedAs;

    // Every panel starts in percent; `valueToText` is the formatter of the
    // current unit.
    bool percentMode = true;
    std::function<juce::String (float)> valueToText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderManager)
};
