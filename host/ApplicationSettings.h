#pragma once

#include "host/SettingsFile.h"

#include <memory>

// The program's two settings files, in place of the framework's
// juce::ApplicationProperties: the user file, and the all-users file that
// the user file falls back on for keys it lacks. Both are opened at the first
// request for either and read as SettingsFile reads them; only the user file
// is ever written. The all-users file is read-only to the program: one that
// cannot be read is simply not used.
//
// Threads: the message thread only.
class ApplicationSettings
{
public:
    // `millisecondsBeforeSaving` is the user file's delayed save.
    ApplicationSettings (const juce::File& userFile, const juce::File& commonFile, int millisecondsBeforeSaving);
    ~ApplicationSettings();

    // The user file, with the all-users file installed as its fallback.
    SettingsFile* getUserSettings();
    SettingsFile* getCommonSettings();

    // Writes the user file if it has unsaved changes; only when that succeeds
    // (or there was nothing to write) does the all-users file come next, and
    // the program never changes that one.
    bool saveIfNeeded();

private:
    void openFiles();

    const juce::File userFile, commonFile;
    const int millisecondsBeforeSaving;
    std::unique_ptr<SettingsFile> commonSettings, userSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationSettings)
};
