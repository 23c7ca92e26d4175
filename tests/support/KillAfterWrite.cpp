// Preloaded into the program by the kill table: the process kills itself
// (SIGKILL) right after it wrote given bytes to a terminal for the given
// time, so that the kill comes exactly after that write (an acknowledgement
// leaving for the clock) and before anything the program does next.
//   QV_KILL_AFTER_WRITE  the bytes, in hex ("0121210604")
//   QV_KILL_AFTER_COUNT  which time they are written (1 when not set)
#include <dlfcn.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Write = ssize_t (*)(int, const void*, size_t);

std::string Bytes(const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex && hex[i] && hex[i + 1]; i += 2) bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    static const std::string pattern = Bytes(std::getenv("QV_KILL_AFTER_WRITE"));
    static int left = std::getenv("QV_KILL_AFTER_COUNT") ? std::atoi(std::getenv("QV_KILL_AFTER_COUNT")) : 1;
    // What went to terminals lately: a frame may come in several writes.
    static std::string seen;
    const ssize_t written = real(fd, data, size);
    if (pattern.empty() || written <= 0 || !::isatty(fd)) return written;
    seen.append(static_cast<const char*>(data), static_cast<size_t>(written));
    const size_t found = seen.find(pattern);
    if (found != std::string::npos) {
        seen.erase(0, found + pattern.size());
        if (--left == 0) ::raise(SIGKILL);
    } else if (seen.size() > pattern.size()) {
        seen.erase(0, seen.size() - pattern.size());
    }
    return written;
}

// The same for a file put on the disk: the process kills itself right after
// the file of that name was synced (fdatasync or fsync) for the first time.
//   QV_KILL_AFTER_SYNC  the file's name ("BADPUNCH.TXT"), compared without case
namespace {

using Sync = int (*)(int);

bool IsFileToKillAfter(int fd) {
    static const char* name = std::getenv("QV_KILL_AFTER_SYNC");
    if (!name || !*name) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    return ::strcasecmp(slash ? slash + 1 : path, name) == 0;
}

int SyncThenMaybeKill(const char* call, int fd) {
    const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, call));
    const int result = real(fd);
    if (result == 0 && IsFileToKillAfter(fd)) ::raise(SIGKILL);
    return result;
}

}  // namespace

extern "C" int fdatasync(int fd) {
    return SyncThenMaybeKill("fdatasync", fd);
}

extern "C" int fsync(int fd) {
    return SyncThenMaybeKill("fsync", fd);
}
