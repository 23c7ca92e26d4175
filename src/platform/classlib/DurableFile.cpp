#include "platform/classlib/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/classlib/Exception.h"
#include "platform/classlib/WaitCount.h"

namespace classlib {

namespace {

void Sync(const std::filesystem::path& path, bool folder, const std::filesystem::path& file) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const DiskScope onTheDisk;
        if ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0) error = errno;
        ::close(fd);
    }
    // A file system that cannot sync a folder (EINVAL) keeps its names by other means.
    if (error == 0 || (folder && error == EINVAL)) return;
    const std::string what = folder && path == file ? "the folder " + file.string()
                             : file.string() + (folder ? " (its folder)" : "");
    throw IOException("Could not put " + what + " on the disk: " + std::strerror(error));
}

}  // namespace

void SyncToDisk(const std::filesystem::path& file) {
    Sync(file, false, file);
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    Sync(parent, true, file);
}

void SyncData(const std::filesystem::path& file) { Sync(file, false, file); }

void SyncFolder(const std::filesystem::path& folder) {
    Sync(folder, true, folder);
}

void ReplaceWhole(const std::filesystem::path& file, const std::string& bytes) {
    const std::filesystem::path aside = file.string() + ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        if (!out) throw IOException("Could not write " + aside.string());
    }
    // The bytes on the disk before the name: a power cut leaves the old file or the whole new one. The
    // name aside needs no sync of its own (lost, the old file stands), nor the file once renamed (the
    // same bytes): the folder's sync puts the new name there.
    SyncData(aside);
    std::error_code error;
    std::filesystem::rename(aside, file, error);
    if (error)
        throw IOException("Could not rename " + aside.string() + " to " + file.filename().string() + ": " +
                          error.message());
    SyncFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
}

}  // namespace classlib
