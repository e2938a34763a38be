#pragma once

#include <juce_core/juce_core.h>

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
// the system allows it (always for root).
bool replaceFileContents (const juce::File& file, const juce::MemoryBlock& data);
