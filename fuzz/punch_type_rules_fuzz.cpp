// Reads outside bytes as "PunchTypeRules.txt". A file that loads must answer
// every key with at most two characters, never with a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/classlib/Exception.h"
#include "records/PunchTypeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("punch_type_rules_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    std::ofstream(folder / qv::PunchTypeRules::kFileName, std::ios::binary | std::ios::trunc)
        << std::string(reinterpret_cast<const char*>(data), size);
    try {
        const qv::PunchTypeRules rules(folder.string());
        for (int32_t key = -2; key < 20; ++key) {
            bool isFixed = false;
            if (rules.GetPunchType(key, isFixed).size() > 2) std::abort();
        }
    } catch (const classlib::Exception&) {
    }
    return 0;
}
