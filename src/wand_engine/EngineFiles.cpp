/*
 * Finds the path on disk behind a name whose case may differ, and pushes written data through to
 * the disk.
 */
#include "wand_engine/EngineFiles.h"

#include <exception>

#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Paths.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

namespace fs = std::filesystem;

fs::path EngineFiles::Resolve(const std::string& name) {
    const fs::path given = classlib::Paths::FromStored(name);
    fs::path resolved = given.root_path();
    bool found = true;
    for (const fs::path& part : given.relative_path()) {
        if (found) {
            if (auto existing = classlib::Paths::FindExisting(resolved, part.string())) {
                resolved = *existing;
                continue;
            }
            // Nothing can exist below a missing part, so the rest is appended unsearched: with
            // only DATA present, data/new/x.txt becomes DATA/new/x.txt.
            found = false;
        }
        resolved /= part;
    }
    return resolved;
}

bool EngineFiles::SyncToDisk(std::FILE* file, const fs::path& path) {
    // Bytes still in the stdio buffer must leave it first, since the sync by path cannot see them.
    if (std::fflush(file) != 0) return false;
    try {
        classlib::SyncToDisk(path);
        return true;
    } catch (const std::exception& error) {
        // The caller reports the failure; the cause goes to the debug window.
        StatusOutput::Debug(std::string(error.what()) + "\r\n");
        return false;
    }
}

}  // namespace wand
