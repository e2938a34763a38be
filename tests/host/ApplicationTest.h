#pragma once

// The standalone program as its start-up builds it, in-process: application
// object, settings file under a HOME of the test's own, main window with
// holder, strip and content, on the suite's private X display.

#include "engine/PluginProcessor.h"
#include "host/CustomStandaloneFilterApp.h"
#include "host/CustomStandaloneFilterWindow.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/MainContentComponent.h"
#include "tests/support/RealParts.h"
#include "tests/support/DesktopWindows.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtest
{

// Names of the alert boxes that are up (their titles); closes them and waits
// until they are gone, so that the next call sees only new ones.
inline std::vector<juce::String> takeAlertTitles()
{
    // An alert box is made at once on the message thread. This short turn of
    // the loop only lets one that is posted come up: for the tests that
    // expect none there is no state to wait for.
    pump (50);
    std::vector<juce::String> titles;

    for (auto* alert : vtest::desktopWindows<juce::AlertWindow>())
        titles.push_back (alert->getName());

    EXPECT_TRUE (dismissMenusAndDialogs()) << "the alert boxes close";
    return titles;
}

inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline juce::Rectangle<int> primaryDisplayArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

class StandaloneAppTest : public ::testing::Test
{
protected:
    StandaloneAppTest()
    {
        if (const char* current = std::getenv ("HOME"))
            previousHome = current;

        setenv ("HOME", home.path().c_str(), 1);
    }

    ~StandaloneAppTest() override
    {
        stop();

        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    // The user settings file the application opens (under the test's HOME).
    static juce::File settingsFile()
    {
        return CustomStandaloneFilterApp::getSettingsOptions().getDefaultFile();
    }

    // Writes keys into the settings file before the application starts.
    static void storeSettings (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        juce::PropertiesFile file (CustomStandaloneFilterApp::getSettingsOptions());

        for (const auto& [key, value] : values)
            file.setValue (key, value);

        ASSERT_TRUE (file.save());
    }

    // Reads the settings file as a later start would.
    static std::unique_ptr<juce::PropertiesFile> readSettings()
    {
        return std::make_unique<juce::PropertiesFile> (CustomStandaloneFilterApp::getSettingsOptions());
    }

    // Constructs the application and runs its initialise: the window is up.
    CustomStandaloneFilterWindow& start()
    {
        app = std::make_unique<CustomStandaloneFilterApp>();
        app->initialise ({});
        pump();
        return *app->mainWindow;
    }

    // The same with the settings files at other places.
    CustomStandaloneFilterWindow& start (const juce::File& userFile, const juce::File& commonFile)
    {
        app = std::make_unique<CustomStandaloneFilterApp> (userFile, commonFile);
        app->initialise ({});
        pump();
        return *app->mainWindow;
    }

    // The application's shutdown (window deleted, settings written), then the
    // application object goes.
    void stop()
    {
        if (app == nullptr)
            return;

        // As the program's quit does: menus and dialogs close first.
        EXPECT_TRUE (dismissMenusAndDialogs()) << "the menus and dialogs close before the shutdown";
        app->shutdown();
        app = nullptr;
    }

    CustomStandaloneFilterWindow& window() { return *app->mainWindow; }
    CustomStandalonePluginHolder& holder() { return *window().holder; }
    OrbelantAudioProcessor& processor() { return dynamic_cast<OrbelantAudioProcessor&> (*holder().processor); }
    MainContentComponent& content() { return dynamic_cast<MainContentComponent&> (*window().getContentComponent()); }

    vtest::TemporaryFolder home { "apphome" };
    std::optional<std::string> previousHome;
    std::unique_ptr<CustomStandaloneFilterApp> app;
};

} // namespace vtest
