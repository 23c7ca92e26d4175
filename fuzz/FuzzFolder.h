#pragma once
// A folder of the fuzzing process's own under the temporary folder, for the
// files a session writes; removed with everything in it at the process's exit.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::fuzz {

class FuzzFolder {
  public:
    explicit FuzzFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qv::fuzz
