#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstddef>
#include <optional>

// One settings file of the program: a juce::PropertySet kept on disk in the
// framework's XML properties form (a "PROPERTIES" element holding one "VALUE"
// element per key, with the value in its "val" attribute, or as its child
// element when the value is itself XML), as juce::PropertiesFile keeps it.
// The framework's class trusts the file; this one treats it as outside input:
//
// - it is read only when it is a regular file (a link to one is followed) of
//   at most kMaxBytes, without ever waiting on it (a FIFO or a device in its
//   place would block the framework's open or read without end), and only in
//   the XML form, through the guarded XML reader (lumo::parseXml); the
//   framework's binary forms are refused (the compressed one expands without
//   bound);
// - a value kept as an element in which an element directly follows text is
//   refused with the file: the framework's one-line writer, which turns such
//   an element into the value's text, crashes on it;
// - the pairs are stored in time linear in their count (the framework sets
//   them one by one, each set searching all keys so far);
// - a file that is there but cannot be read this way leaves the set empty
//   (the defaults), and a writable one is first moved aside beside itself
//   (getSetAsideFile) so that the next save does not destroy it; when it
//   cannot be moved, nothing is ever written over it;
// - a file that this user may not open (permission denied, as for a file
//   left owned by root) is no content that failed: the set stays empty, and
//   the file stays where it is and is never written over;
// - a save replaces the file only once the whole new text is on disk
//   (replaceFileContents, which keeps the file's owner and mode), through a
//   link to its target, and writes nothing that a later read would refuse;
//   the folder and file a save makes belong to the owner and group of the
//   folder that holds the settings folder (the home folder) where the system
//   allows it, so that a first run as root with a user's HOME leaves them
//   the user's;
// - several copies of the program may share the file: a save reads the file
//   again and writes on top of it only the keys that this copy changed (set
//   or removed) since it last read or wrote the file, so no copy undoes what
//   another stored; for a key that both changed, the last save wins. The set
//   holds this copy's own values, the other copies' changes are in the file
//   only: storing again a value this copy already had is no change.
//
// A file moved aside or left alone, and a save that fails, are said once per
// kind on standard error, naming the file; the program runs on regardless.
//
// As with the framework's class, a change is saved after
// `millisecondsBeforeSaving` (at once for 0, never by itself for a negative
// delay), and the destructor saves what is still unsaved.
//
// Threads: the message thread only (the delayed save is a message-thread
// timer); the set's own lock is held while a save reads it.
class SettingsFile : public juce::PropertySet,
                     private juce::Timer
{
public:
    enum class Access
    {
        readWrite,
        readOnly // never written, never moved aside (the all-users file)
    };

    // Largest settings file read or written. A real one holds a few
    // kilobytes, its device setup and processor state included. The bound
    // also bounds the time a read can take: the framework's XML reader grows
    // an attribute's text by each entity it decodes, copying the text whole
    // each time, so that time grows with the square of the file's size (a
    // 760 KB attribute of entities took more than 10 s); at 64 KiB the worst
    // file reads in a few milliseconds (bench/settings_bench).
    static constexpr juce::int64 kMaxBytes = 64 * 1024;

    // An empty `file` gives an empty set that is never written.
    SettingsFile (const juce::File& file, Access access, int millisecondsBeforeSaving);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Where the file that could not be read was moved; empty when none was.
    const juce::File& getSetAsideFile() const noexcept { return setAsideFile; }

    // False when nothing was written (read-only, no file, a file that could
    // not be read, or a failed write).
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;

    // The keys and values that the bytes of a settings file hold, or nothing
    // when they are not a settings file read as above. A key given twice
    // keeps its last value, as in the framework's reader.
    static std::optional<juce::StringPairArray> parse (const void* data, std::size_t numBytes);

    // The bytes of a settings file that holds `values`, in the framework's
    // layout; nothing when they would exceed kMaxBytes.
    static std::optional<juce::MemoryBlock> format (const juce::StringPairArray& values);

    // The name a file that could not be read gets when it is moved aside:
    // the file's name with ".unreadable", then "-2", "-3"... for later ones.
    // Copies are never replaced; once kMaxSetAsideCopies are there, a file
    // that cannot be read stays where it is and is never written over.
    static juce::File setAsideName (const juce::File& file, int number);
    static constexpr int kMaxSetAsideCopies = 100;

protected:
    void propertyChanged() override;

private:
    // What is said on standard error, each at most once.
    enum class Problem
    {
        setAside,
        leftInPlace,
        denied,
        changedOnDisk,
        tooLarge,
        noFolder,
        notWritten
    };

    void timerCallback() override;
    void load();
    void report (Problem problem, const juce::String& message);

    const juce::File file;
    const Access access;
    const int millisecondsBeforeSaving;
    bool writable;
    bool needsWriting = false;
    juce::File setAsideFile;
    // The set as this copy last read it from the file or saved it: what
    // differs from it in the set is what this copy changed since.
    juce::StringPairArray lastSaved { false };
    unsigned reported = 0; // bits of Problem

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
