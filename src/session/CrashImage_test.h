#pragma once
// A kill -9 in a whole-program test that runs in this process: the working
// folder is copied as it stands at the moment of the kill, the program runs
// on to its end, and the copy is put back in place of what it did after.
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/classlib/Strings.h"

namespace qv::test {

class CrashImage {
  public:
    explicit CrashImage(std::filesystem::path folder)
        : folder_(std::move(folder)), image_(folder_.string() + ".crash") {
        std::filesystem::remove_all(image_);
    }
    ~CrashImage() { std::filesystem::remove_all(image_); }
    CrashImage(const CrashImage&) = delete;
    CrashImage& operator=(const CrashImage&) = delete;

    // The moment of the kill.
    void Take() {
        namespace fs = std::filesystem;
        taken_ = true;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            const fs::path to = image_ / fs::relative(entry.path(), folder_);
            if (entry.is_directory()) {
                fs::create_directories(to);
            } else if (InImage(entry.path())) {
                fs::create_directories(to.parent_path());
                fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
            }
        }
    }
    // The kill came (the image may be back in place).
    bool Taken() const { return taken_; }
    // Where a file of the folder is in the image.
    std::filesystem::path InImageOf(const std::filesystem::path& file) const {
        return image_ / std::filesystem::relative(file, folder_);
    }
    // After the run: the folder as it stood at the kill. A file that was there
    // keeps its identity (device and inode), as after a real kill: its bytes
    // are put back in place, not in a new file that another could have the
    // old identity of.
    void PutBack() {
        namespace fs = std::filesystem;
        if (!taken_ || !fs::exists(image_)) return;
        std::vector<fs::path> made;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (InImage(entry.path()) && !fs::exists(image_ / fs::relative(entry.path(), folder_)))
                made.push_back(entry.path());
        for (const fs::path& path : made) fs::remove_all(path);
        for (const auto& entry : fs::recursive_directory_iterator(image_)) {
            const fs::path to = folder_ / fs::relative(entry.path(), image_);
            if (entry.is_directory()) {
                fs::create_directories(to);
            } else if (fs::is_regular_file(to)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ofstream out(to, std::ios::binary | std::ios::trunc);
                out << in.rdbuf();
            } else {
                fs::copy_file(entry.path(), to);
            }
        }
        fs::remove_all(image_);
    }

  private:
    // The installation's files but the event log (kept open by the test) and
    // SQLite's shared-memory files (made again on opening).
    static bool InImage(const std::filesystem::path& file) {
        const std::string name = classlib::Strings::UCase(file.filename().string());
        return !name.starts_with("TCLOG.MDB") && !name.ends_with("-SHM");
    }

    std::filesystem::path folder_;
    std::filesystem::path image_;
    bool taken_ = false;
};

}  // namespace qv::test
