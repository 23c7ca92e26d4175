#include "wand_engine/EngineFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/classlib/Paths.h"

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
            found = false;
        }
        resolved /= part;
    }
    return resolved;
}

bool EngineFiles::SyncToDisk(std::FILE* file, const fs::path& path) {
    if (std::fflush(file) != 0 || fdatasync(fileno(file)) != 0) return false;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool synced = fsync(folder) == 0;
    close(folder);
    return synced;
}

}  // namespace wand
