#include "editor/SliderManager.h"

#include "editor/EditorColours.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{

constexpr double kGainInterval = 0.1;
constexpr double kPitchFormantInterval = 0.0001;
constexpr double kGainMidPointDb = 6.0;
constexpr float kCaptionHeight = 16.0f;

// The whole percent or cent nearest to a position's ratio. Truncating would
// show one less than the value in force whenever the single-precision ratio
// lands a hair under a whole number (a typed 105 % runs as 1.05 but computes
// to 104.99999), and a typed cent value runs at the fader's nearest step,
// which lies up to a fifth of a cent to either side of it.
int percentOf (float position) noexcept
{
    return static_cast<int> (std::lround (Config::positionToRatio (position) * 100.0f));
}

int centOf (float position) noexcept
{
    return static_cast<int> (std::lround (1200.0f * std::log2 (Config::positionToRatio (position))));
}

juce::String percentFormatter (float position) { return juce::String (percentOf (position)) + "%"; }
juce::String centFormatter (float position) { return juce::String (centOf (position)) + "cent"; }

// The C library's atoi reading in the "C" locale (leading blanks, an optional
// sign, then digits; the rest ignored; no digits give 0), but held at the
// ends of int instead of overflowing: atoi itself is undefined for a long run
// of digits, which anyone can type.
int readLeadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    while (isBlank (*p))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long> (INT_MIN) : INT_MAX;

    while (isDigit (*p))
        magnitude = std::min (limit, magnitude * 10 + static_cast<long long> (p.getAndAdvance() - '0'));

    return static_cast<int> (negative ? -magnitude : magnitude);
}

// Commits a typed percent or cent value into its fader, held to its range.
// The panel then shows the value the fader holds.
auto PitchFormantTextValueFunctor (bool percent)
{
    return [percent] (const juce::TextEditor& text, juce::Slider& slider)
    {
        // Whole numbers only: the reading stops at a decimal comma as at a
        // point, so "105,7" counts as "105.7" would.
        const int typed = readLeadingInt (text.getText());
        const float ratio = percent ? static_cast<float> (typed) / 100.0f
                                    : std::exp2 (static_cast<float> (typed) / 1200.0f);

        slider.setValue (Config::sliderFromRatio (ratio), juce::sendNotificationAsync);
    };
}

// Commits a typed decibel value into the gain knob, held to the gain's range.
// The panel then shows the value the knob holds.
auto GainTextValueFunctor()
{
    return [] (const juce::TextEditor& text, juce::Slider& slider)
    {
        // Held here for as long as the reader walks its characters.
        const auto typedText = Config::withDecimalPoint (text.getText());
        auto p = typedText.getCharPointer();
        auto typed = static_cast<float> (juce::CharacterFunctions::readDoubleValue (p));

        // The reader takes "nan" for a number. A not-a-number gain never
        // compares equal to itself, so the knob would notify its listeners
        // without end and freeze the message loop, and the parameter and
        // every saved state would carry it: it counts as no number, 0.
        if (std::isnan (typed))
            typed = 0.0f;

        slider.setValue (juce::jlimit (Config::kGain.minValue, std::max (Config::kGain.minValue, Config::kGain.maxValue), typed),
                         juce::sendNotificationAsync);
    };
}

void bind (const ParameterConfig<float>& entry,
           std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
           juce::AudioProcessorValueTreeState& parameters,
           juce::Slider& slider,
           double interval)
{
    entry.setAttachment (attachment, parameters, slider);

    // The attachment installed the parameter's own mapping; a plain range with
    // a step replaces it, while the attachment still carries the values.
    slider.setRange (entry.minValue, std::max (entry.minValue, entry.maxValue), interval);
}

} // namespace

SliderManager::SliderManager (int sliderHeightToUse, OrbelantAudioProcessor& processorToUse)
    : sliderHeight (sliderHeightToUse),
      processor (processorToUse),
      valueToText (percentFormatter)
{
    const juce::Font captionFont { kCaptionHeight, juce::Font::plain };
    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    const auto setUp = [&] (juce::Slider& slider, juce::Label& caption, juce::TextEditor& text)
    {
        slider.addListener (this);
        addAndMakeVisible (slider);

        caption.setFont (captionFont);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, Editor::kTextColour);
        addAndMakeVisible (caption);

        text.addListener (this);
        text.setJustification (juce::Justification::centred);
        text.setMultiLine (false, true);
        text.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00FFFFFF));
        text.setColour (juce::TextEditor::textColourId, Editor::kTextColour);
        text.setReadOnly (true);
        text.setColour (juce::TextEditor::backgroundColourId, background);
        addAndMakeVisible (text);
    };

    bind (Config::kGain, gainAttachment, processor.processorParameters, gainSlider, kGainInterval);
    // Puts 6 dB at mid travel of the -6..30 dB knob.
    gainSlider.setSkewFactorFromMidPoint (kGainMidPointDb);
    setUp (gainSlider, gainLabel, gainText);

    bind (Config::kPitch, pitchAttachment, processor.processorParameters, pitchSlider, kPitchFormantInterval);
    setUp (pitchSlider, pitchLabel, pitchText);

    bind (Config::kFormant, formantAttachment, processor.processorParameters, formantSlider, kPitchFormantInterval);
    setUp (formantSlider, formantLabel, formantText);

    // Every press anywhere in the panel, also on a child, reaches mouseDown:
    // that press is what commits open texts.
    addMouseListener (this, true);

    showGainText();
    showPitchFormantTexts();
}

SliderManager::~SliderManager()
{
    removeMouseListener (this);

    for (auto* text : { &gainText, &pitchText, &formantText })
        text->removeListener (this);

    for (auto* slider : { &gainSlider, &pitchSlider, &formantSlider })
        slider->removeListener (this);
}

void SliderManager::paint (juce::Graphics& g)
{
    // Marks of mid travel (ratio 1) behind the faders.
    g.setColour (pitchSlider.findColour (juce::Slider::rotarySliderOutlineColourId));

    for (const auto* fader : { &pitchSlider, &formantSlider })
    {
        const auto bounds = fader->getBounds();
        const int cx = bounds.getX() + bounds.getWidth() / 2;
        const int cy = bounds.getY() + bounds.getHeight() / 2;
        g.drawLine (static_cast<float> (cx - 10), static_cast<float> (cy), static_cast<float> (cx + 10), static_cast<float> (cy), 2.0f);
    }
}

void SliderManager::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int hw = w / 2;
    const int a = sliderHeight;
    const int ox = gainOffset.x;
    const int oy = gainOffset.y;

    pitchLabel.setBounds (0, 2, hw, 16);
    pitchSlider.setBounds (0, 19, hw, a + 23);
    pitchText.setBounds (10, a + 38, hw - 20, 16);

    formantLabel.setBounds (hw, 2, hw, 16);
    formantSlider.setBounds (hw, 19, hw, a + 23);
    formantText.setBounds (hw + 10, a + 38, hw - 20, 16);

    gainLabel.setBounds (ox, h + oy - 90, 90, 90);
    gainSlider.setBounds (ox + hw, h + oy - 88, 74, 74);
    gainText.setBounds (gainSlider.getX() + gainSlider.getWidth() / 2 - (hw - 20) / 2, h + oy - 24, hw - 20, 16);
}

void SliderManager::sliderValueChanged (juce::Slider* slider)
{
    const auto value = static_cast<float> (slider->getValue());

    if (slider == &gainSlider)
    {
        processor.setGain (value);
        // Rewritten even while the text is open: the knob has the last word.
        showGainText();
    }
    else if (slider == &pitchSlider)
    {
        processor.setPitchPosition (value);

        if (pitchText.isReadOnly())
            pitchText.setText (valueToText (value), juce::dontSendNotification);
    }
    else if (slider == &formantSlider)
    {
        if (formantText.isReadOnly())
            formantText.setText (valueToText (value), juce::dontSendNotification);

        processor.setFormantPosition (value);
    }
}

void SliderManager::mouseDown (const juce::MouseEvent& e)
{
    const bool left = e.mods.isLeftButtonDown();

    // The unit switches only while no text is open, so the first caption
    // press during an edit just closes it.
    if (left && pitchText.isReadOnly() && formantText.isReadOnly()
        && (pitchLabel.isMouseButtonDown() || formantLabel.isMouseButtonDown()))
    {
        percentMode = ! percentMode;
        valueToText = percentMode ? percentFormatter : centFormatter;
        showPitchFormantTexts();
    }

    // A text that only displays is left alone: it shows its value rounded,
    // and reading that back would move the control on a mere click.
    for (auto [text, slider] : { std::pair { &pitchText, &pitchSlider }, std::pair { &formantText, &formantSlider } })
    {
        if (left && text->isMouseButtonDown())
            openPitchFormantText (*text, *slider);
        else if (! text->isReadOnly())
            closePitchFormantText (*text, *slider);
    }

    if (left && gainText.isMouseButtonDown())
        openGainText();
    else if (! gainText.isReadOnly())
        closeGainText();
}

void SliderManager::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Return closes whatever is open, whichever text it was typed into.
    if (! pitchText.isReadOnly())
        closePitchFormantText (pitchText, pitchSlider);

    if (! formantText.isReadOnly())
        closePitchFormantText (formantText, formantSlider);

    if (! gainText.isReadOnly())
        closeGainText();
}

juce::String& SliderManager::openedAs (const juce::TextEditor& text) noexcept
{
    return &text == &pitchText ? pitchOpenedAs : &text == &formantText ? formantOpenedAs : gainOpenedAs;
}

void SliderManager::showPitchFormantTexts()
{
    pitchText.setText (valueToText (static_cast<float> (pitchSlider.getValue())), juce::dontSendNotification);
    formantText.setText (valueToText (static_cast<float> (formantSlider.getValue())), juce::dontSendNotification);
}

void SliderManager::showGainText()
{
    gainText.setText (Config::StrFunc::decibelText (static_cast<float> (gainSlider.getValue())), juce::dontSendNotification);
}

void SliderManager::openPitchFormantText (juce::TextEditor& text, const juce::Slider& slider)
{
    const auto position = static_cast<float> (slider.getValue());
    openedAs (text) = juce::String (percentMode ? percentOf (position) : centOf (position));
    text.setText (openedAs (text), juce::dontSendNotification);
    text.setReadOnly (false);
    text.grabKeyboardFocus();
}

void SliderManager::openGainText()
{
    // The parameter's own value, not the knob's snapped one, rounded down to
    // the tenth the knob can show.
    const float gain = processor.processorParameters.getRawParameterValue (juce::String (Config::kGain.id))->load();
    gainOpenedAs = juce::String (std::floor (gain * 10.0f) / 10.0f);
    gainText.setText (gainOpenedAs, juce::dontSendNotification);
    gainText.setReadOnly (false);
    gainText.grabKeyboardFocus();
}

void SliderManager::closePitchFormantText (juce::TextEditor& text, juce::Slider& slider)
{
    if (text.getText() != openedAs (text))
        PitchFormantTextValueFunctor (percentMode) (text, slider);

    // The value in force, also when the commit did not move the fader (a
    // number beyond the range, or no number at all).
    text.setReadOnly (true);
    text.setText (valueToText (static_cast<float> (slider.getValue())), juce::dontSendNotification);
}

void SliderManager::closeGainText()
{
    if (gainText.getText() != gainOpenedAs)
        GainTextValueFunctor() (gainText, gainSlider);

    gainText.setReadOnly (true);
    showGainText();
}
