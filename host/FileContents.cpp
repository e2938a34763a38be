#include "host/FileContents.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The system gives up after this many links in a row (ELOOP).
constexpr int kMaxLinksFollowed = 40;

// The file a path finally names when its links are followed; empty for a
// loop of links.
juce::File followLinks (juce::File file)
{
    for (int i = 0; i < kMaxLinksFollowed && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();

    return file.isSymbolicLink() ? juce::File() : file;
}

// Gives the new copy the owner and group, and the permission bits when
// `mode` is given, of the file it is about to replace. Without this the copy
// would belong to whoever writes it: a run as root with the user's HOME left
// the user a file owned by root, mode 0600, that the user's next start could
// not open. The owner is kept where the system lets it be (root may give a
// file to anyone, a user only to a group of theirs); the mode always is,
// since the default mode may show others a file that its owner had kept
// private. Done through a descriptor opened without following a link, and
// only for a file with no other name, so that neither a link nor a second
// name of another file put in the copy's place meanwhile ever hands that
// file to the owner (this may run as root in a folder that someone else can
// write).
bool takeOwnerAndMode (const juce::String& copyPath, FileOwner owner, std::optional<mode_t> mode)
{
    const int fd = ::open (copyPath.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat copy {};
    bool ok = ::fstat (fd, &copy) == 0 && S_ISREG (copy.st_mode) && copy.st_nlink == 1;

    // Where the system does not let the copy be given away (a user writing
    // another user's file), it stays its writer's, as before.
    if (ok && (copy.st_uid != owner.user || copy.st_gid != owner.group))
    {
        [[maybe_unused]] const int given = ::fchown (fd, owner.user, owner.group);
    }

    if (ok && mode)
        ok = ::fchmod (fd, *mode) == 0;

    ::close (fd);
    return ok;
}

bool isPermissionError (int error)
{
    return error == EACCES || error == EPERM;
}

bool isRegularFileWithinLimit (const struct stat& info, juce::int64 maxBytes)
{
    return S_ISREG (info.st_mode) && info.st_size <= maxBytes;
}

// True unless something other than a regular file is at `path` (nothing
// there, or a place that cannot be looked at, is left to the write to find).
bool isRegularFileOrNothing (const juce::File& path)
{
    struct stat info {};
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode);
}
} // namespace

FileRead readFileContents (const juce::File& file, juce::int64 maxBytes)
{
    using Found = FileRead::Found;
    const auto path = file.getFullPathName();
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return { errno == ENOENT || errno == ENOTDIR ? Found::nothing
                 : isPermissionError (errno)        ? Found::denied
                                                    : Found::unreadable,
                 {} };

    if (! isRegularFileWithinLimit (info, maxBytes))
        return { Found::unreadable, {} };

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return { isPermissionError (errno) ? Found::denied : Found::unreadable, {} };

    FileRead result { Found::unreadable, {} };

    if (::fstat (fd, &info) == 0 && isRegularFileWithinLimit (info, maxBytes))
    {
        // One byte more than allowed tells a file that grew meanwhile.
        juce::MemoryBlock buffer (static_cast<std::size_t> (maxBytes) + 1);
        std::size_t total = 0;
        bool failed = false;

        while (total < buffer.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (buffer.getData()) + total, buffer.getSize() - total);

            if (n == 0)
                break;

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;

                failed = true;
                break;
            }

            total += static_cast<std::size_t> (n);
        }

        if (! failed && total <= static_cast<std::size_t> (maxBytes))
        {
            buffer.setSize (total);
            result = { Found::bytes, std::move (buffer) };
        }
    }

    ::close (fd);
    return result;
}

bool replaceFileContents (const juce::File& file, const juce::MemoryBlock& data, std::optional<FileOwner> ownerOfANewFile)
{
    const auto target = followLinks (file);

    // Checked before the empty case as well: the deletion would remove a
    // FIFO or device node just as the replacement would.
    if (target != juce::File() && ! isRegularFileOrNothing (target))
        return false;

    if (data.isEmpty())
        return file.deleteFile();

    if (target == juce::File())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto temporaryPath = temporary.getFile().getFullPathName();

    {
        juce::FileOutputStream out (temporary.getFile(), 8192);

        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;

        // On this platform the flush also syncs the file to disk.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != static_cast<juce::int64> (data.getSize()))
        return false;

    struct stat existing {};

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
    {
        if (! takeOwnerAndMode (temporaryPath, { existing.st_uid, existing.st_gid }, existing.st_mode & 07777))
            return false;
    }
    else if (ownerOfANewFile && ! takeOwnerAndMode (temporaryPath, *ownerOfANewFile, std::nullopt))
    {
        return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool createFolder (const juce::File& folder, std::optional<FileOwner> owner)
{
    if (folder.isDirectory())
        return true;

    if (! folder.createDirectory().wasOk())
        return false;

    if (! owner)
        return true;

    // Through a descriptor, as for a file: a link put in the folder's place
    // meanwhile is not followed, and a folder someone else made there is
    // left as it is.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return folder.isDirectory();

    struct stat made {};

    if (::fstat (fd, &made) == 0 && made.st_uid == ::geteuid() && (made.st_uid != owner->user || made.st_gid != owner->group))
    {
        [[maybe_unused]] const int given = ::fchown (fd, owner->user, owner->group);
    }

    ::close (fd);
    return true;
}
