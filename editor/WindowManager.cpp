#include "editor/WindowManager.h"

#include "editor/EditorColours.h"

WindowManager::WindowManager (OrbelantAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    for (auto* button : { &analyzerButton, &configButton })
    {
        button->setColour (juce::TextButton::textColourOnId, Editor::kTextColour);
        button->setColour (juce::TextButton::textColourOffId, Editor::kTextColour);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    processor.addProcessorListener (this);
}

WindowManager::~WindowManager()
{
    processor.removeProcessorListener (this);
    analyzerButton.removeListener (this);
    configButton.removeListener (this);
}

void WindowManager::resized()
{
    analyzerButton.setBounds (0, 0, getWidth(), buttonHeight);
    configButton.setBounds (0, getHeight() - buttonHeight, getWidth(), buttonHeight);
}

void WindowManager::buttonClicked (juce::Button* button)
{
    // A click on the button of an open window neither builds a second one
    // nor brings the open one forward.
    if (button == &analyzerButton && analyzer.window == nullptr)
        setAnalyzerWindow();
    else if (button == &configButton && config.window == nullptr)
        setConfigWindow();
}

void WindowManager::setAnalyzerWindow()
{
    analyzer.window = std::make_unique<AnalyzerWindow> (processor, [this] { closeAnalyzerWindow(); });
}

void WindowManager::setConfigWindow()
{
    config.window = std::make_unique<ConfigWindow> (processor, [this] { closeConfigWindow(); });
}

void WindowManager::closeAnalyzerWindow()
{
    retire (std::move (analyzer.window));
}

void WindowManager::closeConfigWindow()
{
    // The slot is empty before the rebuild, so that its settingReassign does
    // not save this window and open it again.
    retire (std::move (config.window));
    processor.reassignParameter();
}

void WindowManager::retire (std::unique_ptr<juce::DocumentWindow> window)
{
    if (window == nullptr)
        return;

    window->setVisible (false);
    retiredWindows.push_back (std::move (window));

    // If the window manager goes first, its destructor deletes the windows.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<WindowManager> (this)]
    {
        if (self != nullptr)
            self->retiredWindows.clear();
    });
}

void WindowManager::settingReassign()
{
    analyzer.closeForRebuild();
    config.closeForRebuild();
}

void WindowManager::settingReassigned()
{
    analyzer.reopenAfterRebuild ([this] { setAnalyzerWindow(); });
    config.reopenAfterRebuild ([this] { setConfigWindow(); });
}

void WindowManager::Slot::closeForRebuild()
{
    wasOpen = window != nullptr;

    if (wasOpen)
    {
        bounds = window->getBounds();
        window.reset(); // the slot is empty before the window goes
    }
}

void WindowManager::Slot::reopenAfterRebuild (const std::function<void()>& open)
{
    if (! wasOpen)
        return;

    open();
    window->setBounds (bounds);
    wasOpen = false;
}
