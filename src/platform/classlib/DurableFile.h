#pragma once
// Making written bytes survive a crash or a power cut before something is
// done that cannot be undone (a clock cleared, a punch acknowledged).
#include <filesystem>

namespace classlib {

// Puts the file's data on the disk (fdatasync), and its folder too (fsync),
// so that a file created since the last sync keeps its name. Bytes still in
// a stream's buffer are not seen: flush the stream first (the numbered text
// files flush every write). Raises IOException naming the file and the cause.
void SyncToDisk(const std::filesystem::path& file);

}  // namespace classlib
