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
    if (button == &analyzerButton && analyzerWindow == nullptr)
        setAnalyzerWindow();
    else if (button == &configButton && configWindow == nullptr)
        setConfigWindow();
}

void WindowManager::setAnalyzerWindow()
{
    analyzerWindow = std::make_unique<AnalyzerWindow> (processor, [this] { closeAnalyzerWindow(); });
}

void WindowManager::setConfigWindow()
{
    configWindow = std::make_unique<ConfigWindow> (processor, [this] { closeConfigWindow(); });
}

void WindowManager::closeAnalyzerWindow()
{
    retire (std::move (analyzerWindow));
}

void WindowManager::closeConfigWindow()
{
    // The slot is empty before the rebuild, so that its settingReassign does
    // not save this window and open it again.
    retire (std::move (configWindow));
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
    wasAnalyzerOpen = false;
    wasConfigOpen = false;

    if (analyzerWindow != nullptr)
    {
        wasAnalyzerOpen = true;
        analyzerBounds = analyzerWindow->getBounds();
        auto closing = std::move (analyzerWindow);
    }

    if (configWindow != nullptr)
    {
        wasConfigOpen = true;
        configBounds = configWindow->getBounds();
        auto closing = std::move (configWindow);
    }
}

void WindowManager::settingReassigned()
{
    if (wasAnalyzerOpen)
    {
        setAnalyzerWindow();
        analyzerWindow->setBounds (analyzerBounds);
        wasAnalyzerOpen = false;
    }

    if (wasConfigOpen)
    {
        setConfigWindow();
        configWindow->setBounds (configBounds);
        wasConfigOpen = false;
    }
}
