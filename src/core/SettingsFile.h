#pragma once
// Reading of the small settings text files of the working folder.
#include <string>
#include <vector>

namespace qv {

class SettingsFile {
  public:
    // The lines of the file `name` in `folder` (the name found ignoring case).
    // A missing or empty file gives no lines; a file that is there but cannot
    // be opened raises the runtime's file error.
    static std::vector<std::string> ReadLines(const std::string& folder, const std::string& name);
};

}  // namespace qv
