#include "host/SettingsFile.h"

#include "host/FileContents.h"
#include "shared/lumo/XmlReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The framework's names (juce::PropertiesFile).
const char* const kFileTag = "PROPERTIES";
const char* const kValueTag = "VALUE";
const char* const kNameAttribute = "name";
const char* const kValueAttribute = "val";

// A value kept as an element sits two levels down, under the file's element
// and its own "VALUE" element, so it may nest two levels less than a file.
constexpr int kMaxValueDepth = lumo::kMaxDepth - 2;

// The framework's one-line writer, with which a value kept as an element
// becomes the value's text, writes an element that directly follows text in
// the many-line layout, taking its line breaks from a null pointer (a crash).
// Such a tree is neither read from the file nor written into it.
bool hasElementAfterText (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        bool previousIsText = false;

        for (const auto* child : element->getChildIterator())
        {
            if (! child->isTextElement())
            {
                if (previousIsText)
                    return true;

                pending.push_back (child);
            }

            previousIsText = child->isTextElement();
        }
    }

    return false;
}

using Found = FileRead::Found;

// Moves `from` to `to` unless something is at `to` already (errno EEXIST).
bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto destination = to.getFullPathName();

    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, destination.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system that cannot rename without replacing: a second name for
    // the file (which fails when the name is taken), then the first one goes.
    if (::link (source.toRawUTF8(), destination.toRawUTF8()) != 0)
        return false;

    if (::unlink (source.toRawUTF8()) == 0)
        return true;

    const auto error = errno;
    ::unlink (destination.toRawUTF8());
    errno = error;
    return false;
}

// The copy's place, or an empty file when the file could not be moved.
juce::File moveAside (const juce::File& file)
{
    for (int number = 1; number <= SettingsFile::kMaxSetAsideCopies; ++number)
    {
        const auto aside = SettingsFile::setAsideName (file, number);

        if (moveWithoutReplacing (file, aside))
            return aside;

        if (errno != EEXIST)
            break;
    }

    return {};
}

// Who the settings folder and file belong to when a save makes them: the
// owner and group of the folder that holds the settings folder (the home
// folder). A first run as root with the user's HOME made both root's, and
// every later run as the user then failed to save.
std::optional<FileOwner> homeOwner (const juce::File& file)
{
    struct stat home {};

    if (::stat (file.getParentDirectory().getParentDirectory().getFullPathName().toRawUTF8(), &home) != 0)
        return std::nullopt;

    return FileOwner { home.st_uid, home.st_gid };
}

// `onDisk` with what changed from `before` to `after` put on top: the keys
// added or set to another value, and the keys removed. A key that did not
// change keeps what is on disk.
juce::StringPairArray withChanges (const juce::StringPairArray& before, const juce::StringPairArray& after,
                                   const juce::StringPairArray& onDisk)
{
    const auto asMap = [] (const juce::StringPairArray& pairs) {
        std::map<juce::String, juce::String> map;
        for (int i = 0; i < pairs.size(); ++i)
            map.emplace (pairs.getAllKeys()[i], pairs.getAllValues()[i]);
        return map;
    };

    const auto old = asMap (before);
    const auto now = asMap (after);
    auto result = asMap (onDisk);

    for (const auto& [key, value] : now)
        if (const auto found = old.find (key); found == old.end() || found->second != value)
            result[key] = value;

    for (const auto& entry : old)
        if (now.count (entry.first) == 0)
            result.erase (entry.first);

    juce::StringPairArray pairs (false);
    pairs.addMap (result);
    return pairs;
}
} // namespace

SettingsFile::SettingsFile (const juce::File& fileToUse, Access accessToUse, int millisecondsBeforeSavingToUse)
    : PropertySet (false),
      file (fileToUse),
      access (accessToUse),
      millisecondsBeforeSaving (millisecondsBeforeSavingToUse),
      writable (access == Access::readWrite && file != juce::File())
{
    load();
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

void SettingsFile::load()
{
    if (file == juce::File())
        return;

    const auto contents = readFileContents (file, kMaxBytes);

    if (contents.found == Found::nothing)
        return;

    if (contents.found == Found::bytes)
    {
        if (auto values = parse (contents.bytes.getData(), contents.bytes.getSize()))
        {
            getAllProperties() = *values;
            lastSaved = std::move (*values);
            return;
        }
    }

    // The set stays empty. The all-users file is not ours to move: it is
    // simply not used.
    if (access == Access::readOnly)
        return;

    const auto path = file.getFullPathName();

    // A file this user may not open (one written by root, say) may be
    // perfectly good: it is neither moved nor written over.
    if (contents.found == Found::denied)
    {
        writable = false;
        report (Problem::denied, "Settings file " + path + " cannot be opened (permission denied); "
                                 "it is left as it is and not written, and the defaults are used.");
        return;
    }

    setAsideFile = moveAside (file);
    writable = setAsideFile != juce::File();

    if (writable)
        report (Problem::setAside, "Settings file " + path + " could not be read; it was moved to "
                                   + setAsideFile.getFullPathName() + ", and the defaults are used.");
    else
        report (Problem::leftInPlace, "Settings file " + path + " could not be read, nor moved aside; "
                                      "it is left as it is and not written, and the defaults are used.");
}

void SettingsFile::report (Problem problem, const juce::String& message)
{
    const auto bit = 1u << static_cast<unsigned> (problem);

    if ((reported & bit) != 0)
        return;

    reported |= bit;
    std::cerr << message << std::endl;
}

std::optional<juce::StringPairArray> SettingsFile::parse (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes > static_cast<std::size_t> (kMaxBytes))
        return std::nullopt;

    const auto* text = static_cast<const char*> (data);

    // A UTF-8 byte-order mark (an editor's), which the framework's file
    // reader skips as well.
    if (numBytes >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    const auto root = lumo::parseXml (text, numBytes);

    if (root == nullptr || ! root->hasTagName (kFileTag))
        return std::nullopt;

    // Collected by key first: a key given twice keeps its last value, and the
    // pairs go into the set in one step instead of one search per key.
    std::map<juce::String, juce::String> values;

    for (const auto* entry : root->getChildWithTagNameIterator (kValueTag))
    {
        const auto name = entry->getStringAttribute (kNameAttribute);

        if (name.isEmpty())
            continue;

        const auto* element = entry->getFirstChildElement();

        if (element != nullptr && hasElementAfterText (*element))
            return std::nullopt;

        values[name] = element != nullptr ? element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : entry->getStringAttribute (kValueAttribute);
    }

    juce::StringPairArray pairs (false);
    pairs.addMap (values);
    return pairs;
}

std::optional<juce::MemoryBlock> SettingsFile::format (const juce::StringPairArray& values)
{
    juce::XmlElement root (kFileTag);
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();

    // Put in from the last pair back: appending walks the whole list of
    // children each time.
    for (int i = values.size(); --i >= 0;)
    {
        auto entry = std::make_unique<juce::XmlElement> (kValueTag);
        entry->setAttribute (kNameAttribute, keys[i]);

        // A value that is itself XML is kept as an element, as the framework
        // keeps it. The guarded reader decides, so that the file holds no
        // element a later read would refuse.
        if (auto element = lumo::parseXml (texts[i], kMaxValueDepth); element != nullptr && ! hasElementAfterText (*element))
            entry->addChildElement (element.release());
        else
            entry->setAttribute (kValueAttribute, texts[i]);

        root.prependChildElement (entry.release());
    }

    juce::MemoryOutputStream out;
    root.writeTo (out);

    if (static_cast<juce::int64> (out.getDataSize()) > kMaxBytes)
        return std::nullopt;

    return out.getMemoryBlock();
}

juce::File SettingsFile::setAsideName (const juce::File& file, int number)
{
    return file.getSiblingFile (file.getFileName() + ".unreadable" + (number > 1 ? "-" + juce::String (number) : juce::String()));
}

bool SettingsFile::save()
{
    const juce::ScopedLock setLock (getLock());
    stopTimer();

    if (! writable)
        return false;

    const auto notSaved = [this] (Problem problem, const juce::String& why) {
        report (problem, "Settings not saved to " + file.getFullPathName() + ": " + why + ".");
        return false;
    };

    // Another copy of the program may have saved since this one last read or
    // wrote the file. Only what this copy changed goes on top of the file as
    // it is now, so that neither undoes what the other stored.
    const auto contents = readFileContents (file, kMaxBytes);
    std::optional<juce::StringPairArray> onDisk;

    if (contents.found == Found::nothing)
        onDisk.emplace (false);
    else if (contents.found == Found::bytes)
        onDisk = parse (contents.bytes.getData(), contents.bytes.getSize());

    if (! onDisk)
        return notSaved (Problem::changedOnDisk, "the file there can no longer be read, and is left as it is");

    const auto bytes = format (withChanges (lastSaved, getAllProperties(), *onDisk));

    if (! bytes)
        return notSaved (Problem::tooLarge, "the settings would take more than "
                                                + juce::String (kMaxBytes / 1024) + " KiB");

    const auto owner = homeOwner (file);

    if (! createFolder (file.getParentDirectory(), owner))
        return notSaved (Problem::noFolder, "its folder " + file.getParentDirectory().getFullPathName() + " cannot be made");

    if (! replaceFileContents (file, *bytes, owner))
        return notSaved (Problem::notWritten, "the file cannot be written (a full disk, a read-only folder, "
                                              "or no permission)");

    // The set keeps this copy's own values; the other copies' changes are in
    // the file only. Were they taken into the set, a value this copy stores
    // again unchanged (its window's position at its quit, which another
    // copy's window has moved meanwhile) would differ from the set and count
    // as this copy's change, undoing the other's.
    lastSaved = getAllProperties();
    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock setLock (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock setLock (getLock());
    return needsWriting;
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;

    if (millisecondsBeforeSaving > 0)
        startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}
