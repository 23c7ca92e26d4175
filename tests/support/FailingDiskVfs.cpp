/*
 * Puts an SQLite VFS in front of the default one and forwards calls to it, except that one write
 * to a chosen file can be made to fail and one sync to burn CPU time first. The constructor makes
 * it the default, so databases then opened without naming a VFS go through Open, which wraps each
 * file in a ShimFile. FailNextWrite and WorkInNextSync leave orders in the shared State; the next
 * matching Write or Sync takes its order out under the mutex, so it works once.
 */
#include "tests/support/FailingDiskVfs.h"

#include <time.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace qv::test {

namespace {

namespace fs = std::filesystem;

// One state for the process, because SQLite calls plain functions that know nothing of the
// FailingDiskVfs object. The destructor leaves previous set, as databases still open go on
// forwarding to it.
struct State {
    std::mutex mutex;
    sqlite3_vfs* previous = nullptr;
    bool live = false;
    std::optional<fs::path> armed;
    int code = SQLITE_IOERR_WRITE;
    bool failed = false;
    std::chrono::nanoseconds syncWork{0};
};

State& Shared() {
    static State state;
    return state;
}

// The VFS's files wrap the previous VFS's file, which follows them in the same block.
struct ShimFile {
    // Must stay the first member: SQLite hands back a sqlite3_file pointer, and Real and Write
    // cast it to ShimFile.
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // SQLite keeps it valid until the file is closed
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

fs::path Canonical(const fs::path& path) {
    // weakly_canonical also resolves a path whose end does not exist yet, so a journal can be
    // armed before SQLite creates it. On an error it returns an empty path, and the path is used
    // as given.
    std::error_code ignored;
    const fs::path canonical = fs::weakly_canonical(path, ignored);
    return canonical.empty() ? path : canonical;
}

// True when this write is the armed one; disarms.
bool TakeArmed(const ShimFile& file, int& code) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // Temporary files have no name and never match. A journal or WAL has a name of its own, so
    // arming the database does not fail writes to them. A write elsewhere leaves the order
    // standing.
    if (!state.armed || !file.name || Canonical(file.name) != *state.armed) return false;
    state.armed.reset();
    state.failed = true;
    code = state.code;
    return true;
}

int Close(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    int code = SQLITE_OK;
    if (TakeArmed(*reinterpret_cast<ShimFile*>(file), code)) return code;
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return Real(file)->pMethods->xTruncate(Real(file), size); }
// Counts the CPU time of this thread alone, so time spent asleep or preempted does not shorten the
// work in Sync.
std::chrono::nanoseconds ThreadCpu() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
int Sync(sqlite3_file* file, int flags) {
    std::chrono::nanoseconds work{0};
    {
        State& state = Shared();
        std::lock_guard lock(state.mutex);
        // Swapped for 0, so only one sync pays. The lock ends before the work starts; otherwise
        // writes on other threads would wait for it.
        std::swap(work, state.syncWork);
    }
    // The kernel's work in a sync on a busy disk, on the caller's CPU clock.
    for (const auto until = ThreadCpu() + work; ThreadCpu() < until;) {
    }
    return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Real(file)->pMethods->xFileSize(Real(file), size); }
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Real(file)->pMethods->xDeviceCharacteristics(Real(file)); }
// kMethods claims version 3, so SQLite may call the shared-memory functions, which came with
// version 2, even where the real file lacks them.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    return real->iVersion >= 2 && real->xShmMap ? real->xShmMap(Real(file), region, size, extend, out)
                                                : SQLITE_IOERR_SHMMAP;
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    return real->iVersion >= 2 && real->xShmLock ? real->xShmLock(Real(file), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void ShmBarrier(sqlite3_file* file) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    if (real->iVersion >= 2 && real->xShmBarrier) real->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    return real->iVersion >= 2 && real->xShmUnmap ? real->xShmUnmap(Real(file), deleteFlag) : SQLITE_OK;
}
// A null pointer with SQLITE_OK means "not mapped", and SQLite then reads through xRead.
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    if (real->iVersion >= 3 && real->xFetch) return real->xFetch(Real(file), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    const sqlite3_io_methods* real = Real(file)->pMethods;
    return real->iVersion >= 3 && real->xUnfetch ? real->xUnfetch(Real(file), offset, pointer) : SQLITE_OK;
}

// Filled by position, so the order must be that of sqlite3_io_methods. Without version 3, SQLite
// would not call Fetch and Unfetch.
const sqlite3_io_methods kMethods = {3,        Close,       Read,     Write,      Truncate,          Sync,
                                     FileSize, Lock,        Unlock,   CheckReservedLock, FileControl, SectorSize,
                                     DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};

sqlite3_vfs* Previous() { return Shared().previous; }

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // The real file lies right behind the shim in the block SQLite allocates by szOsFile: with
    // 8-byte pointers the shim takes 24 bytes, so the real file starts at offset 24.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Cleared first, so that an xOpen that fails before setting it is seen below as nothing to
    // close.
    shim->real->pMethods = nullptr;
    shim->name = name;
    const int rc = Previous()->xOpen(Previous(), name, shim->real, flags, outFlags);
    // SQLite closes a file whose methods are set, also after a failed open.
    file->pMethods = shim->real->pMethods ? &kMethods : nullptr;
    return rc;
}
// Here and below the previous VFS is passed as the first argument, not the shim, since its
// functions may look into their own structure.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Previous()->xDelete(Previous(), name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return Previous()->xAccess(Previous(), name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return Previous()->xFullPathname(Previous(), name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Previous()->xDlOpen(Previous(), name); }
void DlError(sqlite3_vfs*, int size, char* out) { Previous()->xDlError(Previous(), size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return Previous()->xDlSym(Previous(), handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { Previous()->xDlClose(Previous(), handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return Previous()->xRandomness(Previous(), size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return Previous()->xSleep(Previous(), microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return Previous()->xCurrentTime(Previous(), out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
    return Previous()->xGetLastError ? Previous()->xGetLastError(Previous(), size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    if (Previous()->iVersion >= 2 && Previous()->xCurrentTimeInt64)
        return Previous()->xCurrentTimeInt64(Previous(), out);
    // xCurrentTime gives a Julian day, while this call wants milliseconds: 2440587.5, the start of
    // 1970, times 86400000 is 210866760000000.
    double days = 0;
    const int rc = Previous()->xCurrentTime(Previous(), &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// Static: a database opened through it may outlive the object.
sqlite3_vfs& Vfs() {
    static sqlite3_vfs vfs{};
    return vfs;
}

}  // namespace

FailingDiskVfs::FailingDiskVfs() {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // A second object would find this VFS as the default and forward to itself without end.
    if (state.live) throw std::logic_error("FailingDiskVfs: one at a time");
    sqlite3_initialize();
    sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
    if (!previous) throw std::runtime_error("FailingDiskVfs: SQLite has no default VFS");
    state.previous = previous;
    sqlite3_vfs& vfs = Vfs();
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + previous->szOsFile;
    vfs.mxPathname = previous->mxPathname;
    vfs.zName = "qv-failing-disk";
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("FailingDiskVfs: not registered");
    // Set only once the registration has succeeded, so a constructor that throws does not block
    // the next try.
    state.live = true;
    state.armed.reset();
    state.failed = false;
}

FailingDiskVfs::~FailingDiskVfs() {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // Databases opened from now on use the old default again; those still open keep working
    // through the static method table.
    sqlite3_vfs_unregister(&Vfs());
    sqlite3_vfs_register(state.previous, 1);
    state.armed.reset();
    state.live = false;
}

void FailingDiskVfs::FailNextWrite(const std::filesystem::path& file, int code) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // Replaces an order not yet used and clears the last result, so Failed speaks only of the
    // latest call.
    state.armed = Canonical(file);
    state.code = code;
    state.failed = false;
}

void FailingDiskVfs::WorkInNextSync(std::chrono::nanoseconds work) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // The next sync of any file opened through the VFS uses this up; a second call before that
    // replaces the time, it does not add to it.
    state.syncWork = work;
}

bool FailingDiskVfs::Failed() const {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.failed;
}

}  // namespace qv::test
