#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <optional>

// Reading and writing the files the program keeps its state in (the state
// files and the settings file). Both treat the path as outside input: only a
// regular file, or a link that leads to one, is read or written. A FIFO would
// block the framework's open without end, a device (/dev/zero) is read
// without end, and a save would replace either with a regular file (as root,
// the system's /dev/null).

// What readFileContents found at a path.
struct FileRead
{
    enum class Found
    {
        nothing, // no file there
        bytes,   // the whole file, in `bytes`
        unreadable,
        denied // there, but this user may not open it: not content that failed
    };

    Found found = Found::nothing;
    juce::MemoryBlock bytes;
};

// The whole file, when it is a regular file of at most `maxBytes` (a link to
// one is followed). Nothing here waits: a FIFO, device, socket or folder in
// the file's place is refused before it is opened, and one put there
// meanwhile is opened without blocking and refused then. A file larger than
// `maxBytes`, also one that grows past it while it is read, or one whose
// read fails is unreadable.
FileRead readFileContents (const juce::File& file, juce::int64 maxBytes);

// Who a file or folder belongs to.
struct FileOwner
{
    uid_t user;
    gid_t group;
};

// Replaces a file's contents by `data`, the way the state files and the
// settings file are written. An empty block deletes the file (success: it no
// longer exists). Otherwise the block goes to a hidden temporary file beside
// the file, and the file is replaced by it only once every byte is on disk:
// the framework's File::replaceWithData and XmlElement::writeTo ignore a
// failed or short write (disk full, file-size limit) and would leave a cut
// copy in place of the file; here the file stays as it was.
//
// A file that is a symbolic link (a dotfile manager's, say) is written
// through: the link's target gets the new contents and the link stays. A
// file that exists keeps its permission bits, and its owner and group where
// the system allows it (always for root). A file made here gets the mode it
// always gets, and belongs to `ownerOfANewFile` when one is given, where the
// system allows it. Anything at the place other than a regular file (after
// the links) is left as it is, and the call fails.
bool replaceFileContents (const juce::File& file, const juce::MemoryBlock& data,
                          std::optional<FileOwner> ownerOfANewFile = std::nullopt);

// Makes `folder`, with the folders above it that are missing. The folder
// itself, when it is made here, belongs to `owner` where the system allows
// it; its mode is the one it always gets. True when the folder is there.
bool createFolder (const juce::File& folder, std::optional<FileOwner> owner);
