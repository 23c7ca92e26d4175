#include "records/TransferFiles.h"

#include <fstream>
#include <iterator>

#include "core/Globals.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"

namespace qv::Transfer {

namespace fs = std::filesystem;
using classlib::TextFile;

void AppendText(const fs::path& path, std::string_view text) {
    const int number = TextFile::FreeFile();
    TextFile::Open(classlib::Paths::ResolveExisting(path), classlib::OpenMode::Append, number);
    try {
        TextFile::Print(number, text);
    } catch (...) {
        TextFile::Close(number);
        throw;
    }
    TextFile::Close(number);
}

std::string ReadAllText(const fs::path& path) {
    std::ifstream in(classlib::Paths::ResolveExisting(path), std::ios::binary);
    if (!in) throw classlib::RuntimeError(53);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t ErrorNumber(const std::exception& error) {
    if (const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error)) return runtime->Number();
    if (const auto* exception = dynamic_cast<const classlib::Exception*>(&error)) return exception->HResult();
    return 0;
}

void AppendBadPunchLine(const std::string& line) {
    // The punch is acknowledged once it is here: it must survive a power cut.
    if (classlib::TextFile::IsOpen(Globals::BadPunchFileNumber)) {
        classlib::TextFile::PrintLine(Globals::BadPunchFileNumber, line);
        classlib::TextFile::SyncToDisk(Globals::BadPunchFileNumber);
        return;
    }
    const std::string folder =
        Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory() : Globals::ProgramDirectory;
    const fs::path file = classlib::Paths::FromStored(folder) / "BADPUNCH.TXT";
    AppendText(file, line + "\r\n");
    classlib::SyncToDisk(classlib::Paths::ResolveExisting(file));
}

}  // namespace qv::Transfer
