#pragma once
// File names as the engine gets them: upper-cased texts, perhaps with "\"
// separators. An existing file or folder is found whatever its case, part
// by part; a part that does not exist keeps the spelling given.
#include <filesystem>
#include <string>

namespace wand {

class EngineFiles {
  public:
    static std::filesystem::path Resolve(const std::string& name);
};

}  // namespace wand
