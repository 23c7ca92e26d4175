#include "core/MyStatic.h"

#include <sys/stat.h>

#include <exception>
#include <mutex>

#include "core/MyPaths.h"
#include "core/MySettings.h"
#include "platform/registry/Registry.h"

namespace qv {

namespace {

// What tells whether the registry file changed: its path, and its identity,
// size and times (a change through the registry renames a new file into place).
struct RegistryStamp {
    std::string path;
    bool found = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;
    long long changed = 0;

    bool operator==(const RegistryStamp&) const = default;
};

long long Nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

RegistryStamp StampOfRegistry() {
    RegistryStamp stamp;
    stamp.path = registry::Registry::DefaultPath().string();
    struct stat status {};
    if (::stat(stamp.path.c_str(), &status) != 0) return stamp;
    stamp.found = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = Nanoseconds(status.st_mtim);
    stamp.changed = Nanoseconds(status.st_ctim);
    return stamp;
}

// The process-wide information: one object for the whole run, so references
// to it stay good; filled by the first load that succeeds.
struct LoadState {
    std::mutex mutex;
    qv::InstallInformation info;
    bool loaded = false;
    // The last failure and the registry file it was read from.
    std::exception_ptr failure;
    RegistryStamp failedOn;
};

LoadState& State() {
    static LoadState state;
    return state;
}

}  // namespace

qv::InstallInformation& MyStatic::InstallInformation() {
    LoadState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.loaded) return state.info;
    // Every event-log write may ask: a failed load is read again only from a changed file.
    const RegistryStamp stamp = StampOfRegistry();
    if (state.failure && stamp == state.failedOn) std::rethrow_exception(state.failure);
    try {
        qv::InstallInformation info;
        info.Load(qv::InstallInformation::ExecutableDirectory());
        state.info = std::move(info);
        state.loaded = true;
        state.failure = nullptr;
    } catch (...) {
        state.failure = std::current_exception();
        state.failedOn = stamp;
        throw;
    }
    return state.info;
}

void MyStatic::ForgetInstallInformation() {
    LoadState& state = State();
    const std::lock_guard lock(state.mutex);
    state.info = qv::InstallInformation();
    state.loaded = false;
    state.failure = nullptr;
}

MyPaths& MyStatic::Paths() {
    static MyPaths paths;
    return paths;
}

MySettings& MyStatic::Settings() {
    static MySettings settings;
    return settings;
}

std::string MyStatic::GetWorkingDirectory() {
    return InstallInformation().WorkingDirectory();
}

}  // namespace qv
