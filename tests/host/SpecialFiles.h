#pragma once

// Files that are not regular files, made in a test's own folder, and what is
// at a path without following a link: for the tests that put a FIFO or a
// device node where the program reads or writes its files.

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace vtest
{

inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// A character device like /dev/null (1, 3), which only root may make. Writing
// to it is harmless, so a test that fails by writing to it breaks nothing.
inline bool makeNullDevice (const juce::File& file)
{
    return ::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
}

inline bool makeLink (const juce::File& link, const juce::File& target)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// The kind of what is at `file` itself (a link is not followed).
inline std::string kindOf (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    if (S_ISLNK (info.st_mode))
        return "link";
    if (S_ISFIFO (info.st_mode))
        return "fifo";
    if (S_ISCHR (info.st_mode))
        return "character device";
    if (S_ISREG (info.st_mode))
        return "regular file";
    if (S_ISDIR (info.st_mode))
        return "folder";
    return "other";
}

} // namespace vtest
