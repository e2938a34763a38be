#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CustomStandaloneFilterWindow;

// The application object: it fixes the settings-file options, installs the
// embedded font as the default sans-serif typeface before any component
// exists, builds the main window and writes the settings at shut-down.
class CustomStandaloneFilterApp : public juce::JUCEApplication
{
public:
    CustomStandaloneFilterApp();
    ~CustomStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Quits only once no modal dialog is left: open ones are cancelled and
    // the request is repeated 100 ms later. The processor state is not stored.
    void systemRequestedQuit() override;

    // The main window with its strip, holder and content, placed at the stored
    // position; the caller owns it and makes it visible.
    virtual CustomStandaloneFilterWindow* createWindow();

    // The options of the settings file (~/.VirelomaCore/VirelomaCore.settings
    // for the user, /var/.VirelomaCore/VirelomaCore.settings for all users).
    static juce::PropertiesFile::Options getSettingsOptions();

    // The user file (with the all-users file as its fallback) and the common file.
    juce::ApplicationProperties applicationProperties;
    std::unique_ptr<CustomStandaloneFilterWindow> mainWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomStandaloneFilterApp)
};

// The framework's application factory.
juce::JUCEApplicationBase* juce_CreateApplication();
