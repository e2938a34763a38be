#include "host/CustomStandaloneFilterApp.h"

#include "host/CustomStandaloneFilterWindow.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/EmbeddedFont.h"
#include "host/MainContentComponent.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace
{
const char* const kApplicationName = "VirelomaCore";

// A quit request waits this long for cancelled dialogs to go before it is repeated.
constexpr int kQuitRetryMs = 100;
} // namespace

CustomStandaloneFilterApp::CustomStandaloneFilterApp()
    : CustomStandaloneFilterApp (getUserSettingsFile(), getCommonSettingsFile())
{
}

CustomStandaloneFilterApp::CustomStandaloneFilterApp (const juce::File& userSettingsFile, const juce::File& commonSettingsFile)
    : applicationProperties (userSettingsFile, commonSettingsFile, getSettingsOptions().millisecondsBeforeSaving)
{
    // The font goes in before any component exists, so every text drawn with
    // the default sans-serif font (the Japanese notices included) uses it.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (EmbeddedFont::createTypeface());
}

CustomStandaloneFilterApp::~CustomStandaloneFilterApp()
{
    quitSignals = nullptr;
    mainWindow = nullptr;
}

juce::PropertiesFile::Options CustomStandaloneFilterApp::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kApplicationName;
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File CustomStandaloneFilterApp::getUserSettingsFile()
{
    const auto options = getSettingsOptions();

    if (const char* home = std::getenv ("HOME"); home == nullptr || *home != 0)
        return options.getDefaultFile();

    // Where the framework puts the user file for these options on this
    // platform, under the passwd entry's home folder.
    if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (entry->pw_dir))
            .getChildFile ("." + options.applicationName)
            .getChildFile (options.applicationName + options.filenameSuffix);

    return {};
}

juce::File CustomStandaloneFilterApp::getCommonSettingsFile()
{
    auto options = getSettingsOptions();
    options.commonToAllUsers = true;
    return options.getDefaultFile();
}

const juce::String CustomStandaloneFilterApp::getApplicationName() { return kApplicationName; }
const juce::String CustomStandaloneFilterApp::getApplicationVersion() { return VIRELOMA_VERSION; }
bool CustomStandaloneFilterApp::moreThanOneInstanceAllowed() { return true; }
void CustomStandaloneFilterApp::anotherInstanceStarted (const juce::String&) {}

void CustomStandaloneFilterApp::initialise (const juce::String&)
{
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
}

CustomStandaloneFilterWindow* CustomStandaloneFilterApp::createWindow()
{
    // The first request opens the user file and installs the all-users file
    // as its fallback.
    auto* settings = applicationProperties.getUserSettings();

    auto window = std::make_unique<CustomStandaloneFilterWindow>();
    window->holder = std::make_unique<CustomStandalonePluginHolder> (window->notification, settings, false, juce::String(),
                                                                     nullptr, juce::Array<CustomStandalonePluginHolder::PluginInOuts>(),
                                                                     false);
    window->setContentOwned (std::make_unique<MainContentComponent> (*window, window->notification).release(), true);
    window->restorePosition();
    return window.release();
}

void CustomStandaloneFilterApp::systemRequestedQuit()
{
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (kQuitRetryMs, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void CustomStandaloneFilterApp::shutdown()
{
    // The settings file is written before the window goes and takes the
    // audio devices down with it: closing a device runs the driver's own
    // code and threads (JACK's client library), and nothing that goes wrong
    // there may cost the user the settings. The destructors store the same
    // values again, which changes nothing.
    if (mainWindow != nullptr)
        mainWindow->storeSettingsForNextStart();
    applicationProperties.saveIfNeeded();

    mainWindow = nullptr;
    quitSignals = nullptr;
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new CustomStandaloneFilterApp();
}
