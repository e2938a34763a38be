#include "editor/PluginEditor.h"

#include "editor/EditorColours.h"
#include "engine/PluginProcessor.h"

namespace
{

constexpr const char* kVersionString = VIRELOMA_VERSION;
constexpr int kEditorWidth = 180;
constexpr int kEditorHeight = 480;
constexpr int kSliderHeight = 236;

// The separator lines: one along the top of the gain group, one along the
// panel's bottom edge above the tool buttons.
constexpr float kLineLeft = 20.0f;
constexpr float kLineRight = 160.0f;
constexpr float kUpperLineY = 310.0f;
constexpr float kLowerLineY = 400.0f;

} // namespace

// The processor's editor is made here rather than with the processor, so that
// the engine does not depend on the editor, which depends on it.
juce::AudioProcessorEditor* OrbelantAudioProcessor::createEditor() { return new OrbelantAudioProcessorEditor (*this); }

OrbelantAudioProcessorEditor::OrbelantAudioProcessorEditor (OrbelantAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      sliderManager (kSliderHeight, processor),
      windowManager (processor),
      versionLabel ("version_lavel", juce::String ("v") + kVersionString)
{
    addAndMakeVisible (sliderManager);
    addAndMakeVisible (windowManager);

    versionLabel.setFont (juce::Font (10.0f, juce::Font::plain));
    versionLabel.setJustificationType (juce::Justification::right);
    versionLabel.setColour (juce::Label::textColourId, Editor::kVersionTextColour);
    addAndMakeVisible (versionLabel);

    // paint() covers the whole editor, so nothing behind it needs drawing
    // when a part of it is repainted (as the strip laid over its top does
    // sixty times a second while it moves); and the panel, the buttons and
    // the version keep their last drawing, which they renew themselves
    // whenever they change, instead of being drawn again each time.
    setOpaque (true);
    sliderManager.setBufferedToImage (true);
    windowManager.setBufferedToImage (true);
    versionLabel.setBufferedToImage (true);
    setSize (kEditorWidth, kEditorHeight);
}

OrbelantAudioProcessorEditor::~OrbelantAudioProcessorEditor() = default;

void OrbelantAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setColour (Editor::kLineColour);
    g.drawLine (kLineLeft, kUpperLineY, kLineRight, kUpperLineY);
    g.drawLine (kLineLeft, kLowerLineY, kLineRight, kLowerLineY);
}

void OrbelantAudioProcessorEditor::resized()
{
    sliderManager.setBounds (10, 10, 160, 390);
    // After the panel's bounds: the offset applies from its next layout on.
    sliderManager.gainOffset = { 0, 0 };
    windowManager.setBounds (30, 412, 120, 52);
    versionLabel.setBounds (2, getHeight() - 18, getWidth(), 20);
}
