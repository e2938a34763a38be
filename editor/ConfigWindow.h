#pragma once

#include "editor/ParameterSliderLookAndFeel.h"
#include "editor/ToolWindow.h"
#include "editor/ValueTreeButtonAttachment.h"
#include "editor/ValueTreeSliderAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ConfigWindowContent;
class OrbelantAudioProcessor;

// The non-modal tool window in which the user edits the engine's six
// settings. Edits go into the processor's settings tree at once; the engine
// reads them only at its next rebuild, which closing the window asks for
// through the close action. Message thread only.
class ConfigWindow : public ToolWindow<ConfigWindowContent>
{
public:
    using ContentComponent = ConfigWindowContent;

    // Builds the window titled "Config" with its rows bound to `processor`'s
    // settings tree, centred on the screen around a 500 x 200 content area
    // (the window is larger by its title bar and border), and shows it.
    // `closeAction` is what the close button runs; it may delete this window
    // (the window is not touched after the action returns).
    ConfigWindow (OrbelantAudioProcessor& processor, std::function<void()> closeAction);
    ~ConfigWindow() override;

    static constexpr int contentWidth = 500;
    static constexpr int contentHeight = 200;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigWindow)
};

// The Config window's content, ConfigWindow::ContentComponent: six rows, each
// a right-aligned caption and a control bound to one setting. The NoiseGate
// and ZODIZUVI Threshold sliders draw live meters of the engine's input level
// and spectral peak count, which the audio thread measures; the meters ask
// the processor for them at every paint. Message thread only.
//
// A loaded state replaces the settings tree's children while the window may
// be open. An attachment stays with the child it was made for, so the rows
// would keep showing the old values and write every later edit into children
// that nothing reads any more. The content therefore watches the settings
// tree and binds every row again to the current children once the load has
// finished, on the next turn of the message loop: a load removes and appends
// the children one by one and then gives fault values and missing settings
// their defaults, so only then are the children the ones that stay.
class ConfigWindowContent : public juce::Component,
                            private juce::ValueTree::Listener,
                            private juce::AsyncUpdater
{
public:
    // One row: caption on the left `labelProportion` of the width, control on the rest.
    template <typename T>
    class ParameterLine : public juce::Component
    {
    public:
        // The second argument is not used; every row splits at the same share.
        ParameterLine (const juce::String& caption, float)
        {
            label.setText (caption, juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (label);
        }

        void resized() override
        {
            const auto width = getWidth();
            const auto captionWidth = static_cast<int> (static_cast<float> (width) * labelProportion);
            label.setBounds (0, 0, captionWidth, getHeight());

            if (control != nullptr)
                control->setBounds (captionWidth, 0, juce::jmax (0, width - captionWidth), getHeight());
        }

        juce::Label label;
        std::unique_ptr<T> control;
        float labelProportion = 0.3f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterLine)
    };

    // A row whose control shows a live value, looked at on every timer tick.
    // A meter slider is repainted only when its meter changed (it repaints
    // itself when it moves); any other control with the whole row.
    template <typename T>
    class TimerParameterLine : public ParameterLine<T>,
                               public juce::Timer
    {
    public:
        using ParameterLine<T>::ParameterLine;

        void timerCallback() override
        {
            auto* const shown = this->control.get();
            auto* const meter = shown != nullptr ? dynamic_cast<ParameterSliderLookAndFeel*> (&shown->getLookAndFeel()) : nullptr;

            if (meter == nullptr)
                this->repaint();
            else if (meter->meterChangedSinceDrawn())
                shown->repaint();
        }
    };

    explicit ConfigWindowContent (OrbelantAudioProcessor& processor);
    ~ConfigWindowContent() override;

    void resized() override;

    static constexpr int rowHeight = 30;
    static constexpr int margin = 10;
    static constexpr int meterIntervalMs = 16;

    OrbelantAudioProcessor& processor;

    // Declared before the rows, so destroyed after the sliders that draw with them.
    std::unique_ptr<ParameterSliderLookAndFeel> levelMeterLookAndFeel;
    std::unique_ptr<ParameterSliderLookAndFeel> peakCountMeterLookAndFeel;

    ParameterLine<juce::ToggleButton> lowLatencyModeLine;
    ParameterLine<juce::Slider> qualityLine;
    ParameterLine<juce::Slider> detectionHzLowLine;
    ParameterLine<juce::Slider> detectionHzHighLine;
    TimerParameterLine<juce::Slider> noisegateThresholdLine;
    TimerParameterLine<juce::Slider> zerocrossThresholdLine;

    // Declared after the rows, so destroyed first: they unregister from
    // controls that still exist.
    std::unique_ptr<ValueTreeButtonAttachment> lowLatencyModeAttachment;
    std::unique_ptr<ValueTreeSliderAttachment> qualityAttachment;
    std::unique_ptr<ValueTreeSliderAttachment> detectionHzLowAttachment;
    std::unique_ptr<ValueTreeSliderAttachment> detectionHzHighAttachment;
    std::unique_ptr<ValueTreeSliderAttachment> noisegateThresholdAttachment;
    std::unique_ptr<ValueTreeSliderAttachment> zerocrossThresholdAttachment;

private:
    // Binds each row to the first child of its setting in the settings tree
    // (a row whose setting has no child works on its own value).
    void bindRows();

    void settingsChildrenChanged (const juce::ValueTree& parent);
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigWindowContent)
};
