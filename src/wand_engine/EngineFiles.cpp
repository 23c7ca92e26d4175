#include "wand_engine/EngineFiles.h"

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

}  // namespace wand
