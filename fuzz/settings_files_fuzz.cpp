// Reads outside bytes as "SettingsOverride.txt" and as "ClockAssignments.txt".
// Every setting must give a value in its bounds or one of the class
// library's errors, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ClockAssignments.h"
#include "core/ParameterOverride.h"
#include "platform/classlib/Exception.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process for the two files, removed at exit.
struct TempFolder {
    // The process id keeps fuzzers running side by side from overwriting each other's files.
    fs::path path = fs::temp_directory_path() / ("settings_files_fuzz_" + std::to_string(getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which would end the
        // process from inside a destructor.
        fs::remove_all(path, ec);
    }
};

const fs::path& Folder() {
    static const TempFolder folder;
    return folder.path;
}

// Swallows the class library's errors only; any other exception escapes and counts as a crash.
// Wrapping each read separately lets the later ones run after one throws.
template <class F>
void Tolerant(F read) {
    try {
        read();
    } catch (const classlib::Exception&) {
    }
}

void ReadOverrides() {
    const qv::ParameterOverride p(Folder().string());
    // These two are read outside Tolerant, so even a class library error from them ends the run.
    const int32_t rate = p.SerialPortRate();
    const int32_t cycle = p.HostCycleInterval();
    if (rate < 300 || rate > 19200 || cycle < 30000 || cycle > 86400000) std::abort();
    Tolerant([&] {
        if (p.EOTQuantity() < 1 || p.EOTQuantity() > 100) std::abort();
    });
    Tolerant([&] {
        if (p.EOTInterval() > 30) std::abort();
    });
    Tolerant([&] { p.ATSUpdate(); });
    p.AssignHomeDept();
    p.AssignDefaultJob();
    p.DuplicateTCD();
}

void ReadAssignments(const std::string& text) {
    const qv::ClockAssignments a(Folder().string());
    a.DebugLogging();
    // Takes the text before the first '=' as the name, so "12=A" looks up "12"; without an '=' the
    // whole input is the name.
    const std::string name = text.substr(0, text.find('='));
    a.GetDepartmentFromWorkCode(name, "7");
    a.GetJobFromWorkCode(name, "");
    a.GetTimeOffset(name);
    a.GetVerifyType(name);
    if (const qv::ClockAssignment* one = a.Find(name)) {
        for (const char* state : {"0", "1", "2", "3", "9"}) one->GetEffectivePunchType(state);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // readers open it.
    std::ofstream(Folder() / qv::ParameterOverride::kFileName, std::ios::binary | std::ios::trunc) << text;
    std::ofstream(Folder() / qv::ClockAssignments::kFileName, std::ios::binary | std::ios::trunc) << text;
    ReadOverrides();
    ReadAssignments(text);
    return 0;
}
