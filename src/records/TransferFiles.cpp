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

namespace {

// The one in the program folder (the working folder when no program folder is set).
fs::path BadPunchFile() {
    const std::string folder =
        Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory() : Globals::ProgramDirectory;
    return classlib::Paths::ResolveExisting(classlib::Paths::FromStored(folder) / "BADPUNCH.TXT");
}

}  // namespace

void AppendBadPunchLine(const std::string& line) {
    // The punch is acknowledged once it is here: it must survive a power cut.
    if (classlib::TextFile::IsOpen(Globals::BadPunchFileNumber)) {
        classlib::TextFile::PrintLine(Globals::BadPunchFileNumber, line);
        classlib::TextFile::SyncToDisk(Globals::BadPunchFileNumber);
        return;
    }
    const fs::path file = BadPunchFile();
    AppendText(file, line + "\r\n");
    classlib::SyncToDisk(classlib::Paths::ResolveExisting(file));
}

int64_t FileLength(const fs::path& path) {
    const fs::path file = classlib::Paths::ResolveExisting(path);
    std::error_code error;
    if (!fs::exists(file, error) && !error) return 0;
    // A length guessed would cut off what others kept there.
    const std::uintmax_t size = fs::is_regular_file(file, error) ? fs::file_size(file, error) : 0;
    if (error) throw classlib::IOException("Could not read the length of " + file.string() + ": " + error.message());
    return static_cast<int64_t>(size);
}

void CutBack(const fs::path& path, int64_t length) {
    const fs::path file = classlib::Paths::ResolveExisting(path);
    if (FileLength(file) <= length) return;
    std::error_code error;
    fs::resize_file(file, static_cast<std::uintmax_t>(length), error);
    if (error)
        throw classlib::IOException("Could not cut " + file.string() + " back to " + std::to_string(length) +
                                    " bytes: " + error.message());
    classlib::SyncToDisk(file);
}

int64_t BadPunchLength() {
    if (TextFile::IsOpen(Globals::BadPunchFileNumber)) return TextFile::Lof(Globals::BadPunchFileNumber);
    return FileLength(BadPunchFile());
}

std::string ReadBadPunchText() {
    const fs::path file = BadPunchFile();
    std::error_code error;
    if (!fs::exists(file, error) && !error) return {};
    return ReadAllText(file);
}

void CutBadPunchBack(int64_t length) {
    if (!TextFile::IsOpen(Globals::BadPunchFileNumber)) return CutBack(BadPunchFile(), length);
    if (TextFile::Lof(Globals::BadPunchFileNumber) <= length) return;
    TextFile::Truncate(Globals::BadPunchFileNumber, length);
    TextFile::SyncToDisk(Globals::BadPunchFileNumber);
}

}  // namespace qv::Transfer
