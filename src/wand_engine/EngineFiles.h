#pragma once
// File names as the engine gets them: upper-cased texts, perhaps with "\"
// separators. An existing file or folder is found whatever its case, part
// by part; a part that does not exist keeps the spelling given.
#include <cstdio>
#include <filesystem>
#include <string>

namespace wand {

class EngineFiles {
  public:
    static std::filesystem::path Resolve(const std::string& name);
    // What was written to the open file is on the disk, and so is the file's
    // entry in its folder: a power cut after this loses none of it.
    static bool SyncToDisk(std::FILE* file, const std::filesystem::path& path);
};

}  // namespace wand
