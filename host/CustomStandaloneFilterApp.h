#pragma once

#include "host/ApplicationSettings.h"
#include "host/QuitSignals.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CustomStandaloneFilterWindow;

// The application object: it fixes the settings-file options, installs the
// embedded font as the default sans-serif typeface before any component
// exists, builds the main window and writes the settings at shut-down.
// SIGTERM, SIGHUP and SIGINT quit as the system's quit request does (from
// `initialise` to the end of `shutdown`).
class CustomStandaloneFilterApp : public juce::JUCEApplication
{
public:
    // The settings files at their places for this user and machine.
    CustomStandaloneFilterApp();
    // The settings files at other places (tests use this; the program never does).
    CustomStandaloneFilterApp (const juce::File& userSettingsFile, const juce::File& commonSettingsFile);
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
    // for the user, /var/.VirelomaCore/VirelomaCore.settings for all users):
    // names, folders, the XML form and the 3000 ms delayed save.
    static juce::PropertiesFile::Options getSettingsOptions();

    // The user file under the home folder. An empty HOME counts as unset (it
    // would put the file under the filesystem's root): the folder is then the
    // one of the user's passwd entry, as the framework takes it for an unset
    // HOME; without one there is no user file, and nothing is written.
    static juce::File getUserSettingsFile();
    static juce::File getCommonSettingsFile();

    // The user file (with the all-users file as its fallback) and the common
    // file, opened at the first request (in createWindow). Our own reader and
    // writer in place of the framework's ApplicationProperties, whose files
    // trust what they read and write in place.
    ApplicationSettings applicationProperties;
    std::unique_ptr<CustomStandaloneFilterWindow> mainWindow;

private:
    std::unique_ptr<QuitSignals> quitSignals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomStandaloneFilterApp)
};

// The framework's application factory.
juce::JUCEApplicationBase* juce_CreateApplication();
