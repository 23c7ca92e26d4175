// Preloaded into the program by the kill table: the process kills itself
// (SIGKILL) right after it wrote given bytes to a terminal for the given
// time, so that the kill comes exactly after that write (an acknowledgement
// leaving for the clock) and before anything the program does next.
//   QV_KILL_AFTER_WRITE  the bytes, in hex ("0121210604")
//   QV_KILL_AFTER_COUNT  which time they are written (1 when not set)
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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
