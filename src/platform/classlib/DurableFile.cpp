#include "platform/classlib/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/classlib/Exception.h"

namespace classlib {

namespace {

void Sync(const std::filesystem::path& path, bool folder, const std::filesystem::path& file) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0) error = errno;
        ::close(fd);
    }
    // A file system that cannot sync a folder (EINVAL) keeps its names by other means.
    if (error == 0 || (folder && error == EINVAL)) return;
    throw IOException("Could not put " + file.string() + (folder ? " (its folder)" : "") +
                      " on the disk: " + std::strerror(error));
}

}  // namespace

void SyncToDisk(const std::filesystem::path& file) {
    Sync(file, false, file);
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    Sync(parent, true, file);
}

}  // namespace classlib
