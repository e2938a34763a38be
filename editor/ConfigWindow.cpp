#include "editor/ConfigWindow.h"

#include "engine/PluginProcessor.h"

namespace
{
using SliderLine = ConfigWindow::ContentComponent::ParameterLine<juce::Slider>;

// Level meter: the engine's input level on a -100..0 dB scale along the
// track (not the slider's own -60..0 dB scale). Anything outside that scale,
// a level above 0 dB or not a number included, shows as an empty meter.
float levelMeter (const OrbelantAudioProcessor& processor)
{
    const auto v = processor.getInputLevelDb() / 100.0f + 1.0f;
    return v >= 0.0f && v <= 1.0f ? v : 0.0f;
}

// Peak-count meter, on the threshold slider's own 0..100 scale, so it reaches
// the thumb exactly when the count reaches the threshold.
float peakCountMeter (const OrbelantAudioProcessor& processor)
{
    const auto minimum = Config::kZerocrossThreshold.minValue;
    const auto maximum = Config::kZerocrossThreshold.maxValue;
    const auto count = processor.getSpectralPeakCount();
    return static_cast<float> (juce::jlimit (minimum, maximum, count)) / static_cast<float> (maximum - minimum);
}

// A number typed into a row's box, read as the framework's slider reads it
// (leading plus signs dropped, then the leading run of digits, minus signs,
// points and commas as a number, so a unit after it is ignored), except that
// a decimal comma counts as the point: "-12,5" is -12.5 dB, not -12.
double valueFromTypedText (const juce::String& typed)
{
    auto text = typed.trimStart();

    while (text.startsWithChar ('+'))
        text = text.substring (1).trimStart();

    return Config::withDecimalPoint (text).initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
}

// One slider row: a horizontal slider over the setting's range, its text from
// one of the table's text functions, typed text read by valueFromTypedText.
// The content binds it to the settings tree.
template <typename T, typename TextFunction>
void buildSliderRow (juce::Component& content, SliderLine& line, const ValueTreeParameterConfig<T>& setting,
                     double interval, TextFunction text)
{
    auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 25);

    const auto minimum = static_cast<double> (setting.minValue);
    slider->setRange (minimum, juce::jmax (minimum, static_cast<double> (setting.maxValue)), interval);
    slider->setNumDecimalPlacesToDisplay (0);
    slider->textFromValueFunction = [text] (double value) { return text (value, 0); };
    slider->valueFromTextFunction = valueFromTypedText;

    // The box was filled when it was made, before the text function existed,
    // and a stored value equal to the slider's own does not refill it.
    slider->updateText();

    line.control = std::move (slider);
    line.addAndMakeVisible (*line.control);
    content.addAndMakeVisible (line);
}

std::unique_ptr<ParameterSliderLookAndFeel> makeMeter (juce::Component& content, std::function<float()> meter,
                                                       ConfigWindow::ContentComponent::TimerParameterLine<juce::Slider>& line)
{
    auto lookAndFeel = std::make_unique<ParameterSliderLookAndFeel> (std::move (meter),
                                                                     content.getLookAndFeel().findColour (juce::Slider::thumbColourId));
    line.control->setLookAndFeel (lookAndFeel.get());
    line.startTimer (ConfigWindow::ContentComponent::meterIntervalMs);
    return lookAndFeel;
}
} // namespace

ConfigWindow::ConfigWindow (OrbelantAudioProcessor& processor, std::function<void()> action)
    : ToolWindow ("Config", std::move (action))
{
    show (std::make_unique<ContentComponent> (processor), contentWidth, contentHeight);
}

ConfigWindow::~ConfigWindow() = default;

ConfigWindowContent::ConfigWindowContent (OrbelantAudioProcessor& processorToUse)
    : processor (processorToUse),
      lowLatencyModeLine ("Low Latency Mode:", 0.3f),
      qualityLine ("Quality:", 0.3f),
      detectionHzLowLine ("Min F0 Hz:", 0.3f),
      detectionHzHighLine ("Max F0 Hz:", 0.3f),
      noisegateThresholdLine ("NoiseGate:", 0.3f),
      zerocrossThresholdLine ("ZODIZUVI Threshold:", 0.3f)
{
    lowLatencyModeLine.control = std::make_unique<juce::ToggleButton>();
    lowLatencyModeLine.addAndMakeVisible (*lowLatencyModeLine.control);
    addAndMakeVisible (lowLatencyModeLine);

    buildSliderRow (*this, qualityLine, Config::kQuality, 1.0, Config::StrFunc::qualityFunc());
    buildSliderRow (*this, detectionHzLowLine, Config::kDetectionHzLow, 1.0, Config::StrFunc::hzFunc());
    buildSliderRow (*this, detectionHzHighLine, Config::kDetectionHzHigh, 1.0, Config::StrFunc::hzFunc());
    buildSliderRow (*this, noisegateThresholdLine, Config::kNoisegateThreshold, 0.1, Config::StrFunc::decibelFunc());
    buildSliderRow (*this, zerocrossThresholdLine, Config::kZerocrossThreshold, 1.0, Config::StrFunc::intFunc());

    // The controls take the stored values here.
    bindRows();
    processor.invisibleParameters.addListener (this);

    // The meters read the engine afresh at every paint: a rebuild replaces
    // it, on this same thread, while the window is open.
    levelMeterLookAndFeel = makeMeter (*this, [this] { return levelMeter (processor); }, noisegateThresholdLine);
    peakCountMeterLookAndFeel = makeMeter (*this, [this] { return peakCountMeter (processor); }, zerocrossThresholdLine);
}

ConfigWindowContent::~ConfigWindowContent()
{
    processor.invisibleParameters.removeListener (this);
    cancelPendingUpdate();
}

void ConfigWindowContent::bindRows()
{
    auto& settings = processor.invisibleParameters;

    Config::kLowLatencyMode.setAttachment<ValueTreeButtonAttachment, juce::ToggleButton> (lowLatencyModeAttachment, settings,
                                                                                          *lowLatencyModeLine.control);

    const auto bindSlider = [&settings] (const auto& setting, std::unique_ptr<ValueTreeSliderAttachment>& attachment, SliderLine& line)
    {
        setting.template setAttachment<ValueTreeSliderAttachment, juce::Slider> (attachment, settings, *line.control);
    };

    bindSlider (Config::kQuality, qualityAttachment, qualityLine);
    bindSlider (Config::kDetectionHzLow, detectionHzLowAttachment, detectionHzLowLine);
    bindSlider (Config::kDetectionHzHigh, detectionHzHighAttachment, detectionHzHighLine);
    bindSlider (Config::kNoisegateThreshold, noisegateThresholdAttachment, noisegateThresholdLine);
    bindSlider (Config::kZerocrossThreshold, zerocrossThresholdAttachment, zerocrossThresholdLine);
}

void ConfigWindowContent::settingsChildrenChanged (const juce::ValueTree& parent)
{
    // Changes inside a setting (its "param") are its attachment's business.
    if (parent == processor.invisibleParameters)
        triggerAsyncUpdate();
}

void ConfigWindowContent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) { settingsChildrenChanged (parent); }
void ConfigWindowContent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) { settingsChildrenChanged (parent); }
void ConfigWindowContent::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) { settingsChildrenChanged (parent); }
void ConfigWindowContent::valueTreeRedirected (juce::ValueTree& tree) { settingsChildrenChanged (tree); }

void ConfigWindowContent::handleAsyncUpdate() { bindRows(); }

void ConfigWindowContent::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (margin);
    area.removeFromRight (margin);

    // A content shorter than six rows piles the last rows at its bottom edge.
    for (auto* row : std::initializer_list<juce::Component*> { &lowLatencyModeLine, &qualityLine, &detectionHzLowLine,
                                                                &detectionHzHighLine, &noisegateThresholdLine, &zerocrossThresholdLine })
    {
        row->setBounds (0, area.getY(), area.getWidth(), rowHeight);
        area.removeFromTop (rowHeight);
    }
}
