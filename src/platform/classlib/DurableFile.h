#pragma once
// Making written bytes survive a crash or a power cut before something is
// done that cannot be undone (a clock cleared, a punch acknowledged).
#include <filesystem>
#include <string>

namespace classlib {

// Puts the file's data on the disk (fdatasync), and its folder too (fsync),
// so that a file created since the last sync keeps its name. Bytes still in
// a stream's buffer are not seen: flush the stream first (the numbered text
// files flush every write). Raises IOException naming the file and the cause.
void SyncToDisk(const std::filesystem::path& file);

// Puts the file's data on the disk (fdatasync), not its folder: for a file
// whose name SyncToDisk put there already. Raises as SyncToDisk.
void SyncData(const std::filesystem::path& file);

// Puts the folder's names on the disk, so that a name removed or added there
// stays so after a power cut. Raises IOException naming the folder.
void SyncFolder(const std::filesystem::path& folder);

// Writes the bytes beside the file (its name and ".new"), puts them on the
// disk and renames them over it: a crash leaves the old file or the whole new
// one, never part of it. Raises IOException naming the file and the cause.
void ReplaceWhole(const std::filesystem::path& file, const std::string& bytes);

}  // namespace classlib
