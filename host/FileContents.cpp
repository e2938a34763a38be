#include "host/FileContents.h"

#include <sys/stat.h>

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
} // namespace

bool replaceFileContents (const juce::File& file, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return file.deleteFile();

    const auto target = followLinks (file);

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

    // The new file would otherwise get the default mode, which may show a
    // file to others that its owner had kept private.
    struct stat existing {};

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0
        && ::chmod (temporaryPath.toRawUTF8(), existing.st_mode & 07777) != 0)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
