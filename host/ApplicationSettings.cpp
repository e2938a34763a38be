/*
 * Opens the two settings files lazily, on the first request for either, and links the user file to
 * the all-users file as its fallback, so the destructor and the save both take the user file
 * first.
 */
#include "host/ApplicationSettings.h"

ApplicationSettings::ApplicationSettings (const juce::File& userFileToUse, const juce::File& commonFileToUse,
                                          int millisecondsBeforeSavingToUse)
    : userFile (userFileToUse), commonFile (commonFileToUse), millisecondsBeforeSaving (millisecondsBeforeSavingToUse)
{
}

ApplicationSettings::~ApplicationSettings()
{
    // The user file goes first (saving what is unsaved): it refers to the
    // other as its fallback.
    userSettings = nullptr;
    commonSettings = nullptr;
}

void ApplicationSettings::openFiles()
{
    // Both files are created together, so a user file means both exist and repeat calls do
    // nothing.
    if (userSettings != nullptr)
        return;

    commonSettings = std::make_unique<SettingsFile> (commonFile, SettingsFile::Access::readOnly, -1);
    userSettings = std::make_unique<SettingsFile> (userFile, SettingsFile::Access::readWrite, millisecondsBeforeSaving);
    userSettings->setFallbackPropertySet (commonSettings.get());
}

SettingsFile* ApplicationSettings::getUserSettings()
{
    openFiles();
    return userSettings.get();
}

SettingsFile* ApplicationSettings::getCommonSettings()
{
    openFiles();
    return commonSettings.get();
}

bool ApplicationSettings::saveIfNeeded()
{
    // Nothing was opened, so nothing can be unsaved: this counts as success.
    if (userSettings == nullptr)
        return true;

    return userSettings->saveIfNeeded() && commonSettings->saveIfNeeded();
}
