#include "records/TransferFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

namespace {

// How much of the text reached the file (all of it but on a failure).
size_t WriteAll(int fd, std::string_view text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return written;
}

// Appends to the file under its own name, the usual case, without looking for it first:
// false when no file has that name (one under another case may be there).
bool AppendedUnderItsName(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t written = WriteAll(fd, text);
    ::close(fd);
    if (written < text.size()) throw classlib::RuntimeError(57);
    return true;
}

}  // namespace

void AppendText(const fs::path& path, std::string_view text) {
    if (AppendedUnderItsName(path, text)) return;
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

bool HeldAppend::Holds(const fs::path& path) {
    if (descriptor_ < 0 || path_ != path) return false;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) return true;
    Close();
    return false;
}

bool HeldAppend::Append(const fs::path& path, std::string_view text) {
    if (!Holds(path)) return false;
    errno = 0;
    const size_t written = WriteAll(descriptor_, text);
    if (written == text.size()) return true;
    const std::string cause = errno != 0 ? std::strerror(errno) : "nothing written";
    Close();
    if (written == 0) return false;
    throw classlib::IOException("Couldn't append to " + path.string() + ": " + cause);
}

void HeldAppend::Hold(const fs::path& path) {
    Close();
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0) return;
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return;
    }
    path_ = path;
    descriptor_ = descriptor;
    device_ = status.st_dev;
    inode_ = status.st_ino;
}

void HeldAppend::Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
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

// The file OpenBadPunchFile opened under the window's number, as it was on the disk.
struct OpenedBadPunch {
    int number = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

OpenedBadPunch& Opened() {
    static OpenedBadPunch opened;
    return opened;
}

void OpenUnder(int number) {
    const fs::path file = BadPunchFile();
    TextFile::Open(file, classlib::OpenMode::Append, number);
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0) now = {};
    Opened() = {number, now.st_dev, now.st_ino};
}

// The window's file is opened again when its name no longer leads to it (a
// clerk removed or renamed it): lines written to it then would be lost or
// land in the clerk's copy, and its sync by name fails.
void FollowBadPunchFile() {
    const int number = Globals::BadPunchFileNumber;
    const OpenedBadPunch opened = Opened();
    if (number == 0 || opened.number != number || !TextFile::IsOpen(number)) return;
    struct stat now {};
    const fs::path file = BadPunchFile();
    if (::stat(file.c_str(), &now) == 0 && now.st_dev == opened.device && now.st_ino == opened.inode) return;
    TextFile::Close(number);
    try {
        OpenUnder(number);
    } catch (const std::exception& error) {
        // The number goes with the file: a punch file given it later must not take bad punches.
        Globals::BadPunchFileNumber = 0;
        Opened() = {};
        Globals::WriteDebugLog("BADPUNCH.TXT was removed or renamed and cannot be opened again: {0}: {1}",
                               file.string(), std::string(error.what()));
        Globals::WriteEventLog("Bad punch file not opened again", file.string() + ": " + error.what());
        throw;
    }
    Globals::WriteDebugLog("BADPUNCH.TXT was removed or renamed; opened again: {0}", file.string());
    Globals::WriteEventLog("Bad punch file opened again",
                           file.string() + " (removed or renamed while in use)");
}

void SyncFault() {
    if (BadPunchSyncFault) BadPunchSyncFault();
}

}  // namespace

int32_t OpenBadPunchFile() {
    const int number = TextFile::FreeFile();
    OpenUnder(number);
    return number;
}

void AppendBadPunchLine(const std::string& line) {
    // The punch is acknowledged once it is here: it must survive a power cut.
    const int64_t mark = BadPunchLength();
    try {
        if (TextFile::IsOpen(Globals::BadPunchFileNumber)) {
            TextFile::PrintLine(Globals::BadPunchFileNumber, line);
            SyncFault();
            TextFile::SyncToDisk(Globals::BadPunchFileNumber);
        } else {
            const fs::path file = BadPunchFile();
            AppendText(file, line + "\r\n");
            SyncFault();
            classlib::SyncToDisk(classlib::Paths::ResolveExisting(file));
        }
    } catch (const std::exception& error) {
        // Written but perhaps not on the disk: taken back, so that its caller
        // keeps the punch elsewhere and it is not in two places.
        try {
            CutBadPunchBack(mark);
        } catch (const std::exception& cut) {
            throw classlib::IOException(std::string(error.what()) +
                                        "; the line may remain in BADPUNCH.TXT: " + cut.what());
        }
        throw;
    }
}

int64_t FileLength(const fs::path& path) {
    // The file under its own name, the usual case: one look.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_size;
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
    FollowBadPunchFile();
    if (TextFile::IsOpen(Globals::BadPunchFileNumber)) return TextFile::Lof(Globals::BadPunchFileNumber);
    return FileLength(BadPunchFile());
}

fs::path BadPunchPath() {
    return BadPunchFile();
}

std::string ReadBadPunchText() {
    const fs::path file = BadPunchFile();
    std::error_code error;
    if (!fs::exists(file, error) && !error) return {};
    return ReadAllText(file);
}

bool BadPunchHolds(int64_t offset, const std::string& text) { return FileHolds(BadPunchFile(), offset, text); }

bool FileHolds(const fs::path& path, int64_t offset, const std::string& text) {
    const fs::path file = classlib::Paths::ResolveExisting(path);
    std::error_code error;
    if (offset < 0 || !fs::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    std::string read(text.size(), '\0');
    if (in) in.seekg(offset);
    if (in) in.read(read.data(), static_cast<std::streamsize>(read.size()));
    if (in) return read == text;
    if (in.bad() || !in.is_open())
        throw classlib::IOException("Could not read " + file.string() + " at " + std::to_string(offset));
    // Shorter than that: it does not hold it.
    return false;
}

void CutBadPunchBack(int64_t length) {
    if (!TextFile::IsOpen(Globals::BadPunchFileNumber)) return CutBack(BadPunchFile(), length);
    if (TextFile::Lof(Globals::BadPunchFileNumber) <= length) return;
    TextFile::Truncate(Globals::BadPunchFileNumber, length);
    TextFile::SyncToDisk(Globals::BadPunchFileNumber);
}

}  // namespace qv::Transfer
