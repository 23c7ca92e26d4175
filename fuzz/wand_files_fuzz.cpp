// Reads outside bytes as a line of "DOWNLOAD.TXT", as "tarnwik.cfg" and as
// the prompt template "DOWNLOAD.FMT". Each must give its lines or a failure,
// never a crash; the first byte chooses the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/MessageBox.h"
#include "wand/PromptFiles.h"
#include "wand/WandRecord.h"
#include "wand/clsClockMgr.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process for the files, removed at exit.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("wand_files_fuzz_" + std::to_string(getpid()));
    TempFolder() {
        fs::create_directories(path);
        // Every question is answered Cancel, unseen.
        qv::MessageBox::SetHandler([](const qv::MessageBox::Request&) { return qv::MessageBox::Cancel; });
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& Folder() {
    static TempFolder folder;
    return folder.path;
}

void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            qv::WandRecord::Failure failure;
            size_t written = 0;
            qv::WandRecord::Read(bytes, [&](const std::string& line) { written += line.size(); }, failure);
            break;
        }
        case 1: {
            Write("tarnwik.cfg", bytes);
            qv::clsClockMgr manager(Folder());
            manager.SaveSettings();
            break;
        }
        default: {
            Write("DOWNLOAD.FMT", bytes);
            qv::PromptFiles::Inputs inputs;
            inputs.swipeGo = 1;
            inputs.levels[0] = {true, "EMPLOYEE ID?", ""};
            inputs.levels[1] = {true, "DEPARTMENT", "100"};
            inputs.levels[5] = {true, "COUNT", ""};
            qv::PromptFiles::BuildPromptFiles(inputs, Folder());
            break;
        }
    }
    return 0;
}
