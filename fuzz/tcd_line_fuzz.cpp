// Parses outside bytes as one TCD line and as a TCD file. Bad input must end
// in one of the class library's errors, never in a crash; what parses must
// write a line again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "records/TcdFileReader.h"
#include "records/TcdRecordStatic.h"

namespace {

void ParseLine(const std::string& text) {
    try {
        const qv::TcdRecord record = qv::TcdRecordStatic::Parse(text);
        const std::string line = record.ToTcdString(1);
        if (line.size() < 42 || line.front() != '"' || line.back() != '"') std::abort();
        qv::TcdRecordStatic::Parse(line);
    } catch (const classlib::Exception&) {
    }
}

void ReadFile(const std::string& bytes) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tcd_line_fuzz_" + std::to_string(getpid()) + ".tcd");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    try {
        auto reader = qv::NewTcdFileReader(path);
        for (int i = 0; i < 1000 && reader->Read(); ++i)
            if (!reader->Record()) std::abort();
    } catch (const classlib::Exception&) {
    }
    classlib::TextFile::CloseAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParseLine(text);
    ReadFile(text);
    return 0;
}
