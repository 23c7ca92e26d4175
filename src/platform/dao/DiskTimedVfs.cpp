/*
 * Wraps SQLite's default file layer in one that passes calls on as they come and holds a DiskScope
 * while a file is synced. DiskTimedVfs builds and registers the layer when first asked and returns
 * its name. SQLite then calls Open, which lets the system layer open its own file further on in
 * the same memory block and fills a method table to match. Later calls on the file reach the small
 * wrappers through that table, and they find the system's file and hand on to it. The layers are
 * kept in a static map under a mutex, because SQLite holds their addresses once registered.
 */
#include "platform/dao/DiskTimedVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/classlib/WaitCount.h"

namespace dao {

namespace {

// SQLite's own files, each with the system's file after it in one block; its
// methods are the system's, each handing on to it, and the sync's time is
// the disk's to the wait watch (a commit syncs on the window thread).
struct TimedFile {
    // Must stay the first member: SQLite knows only a sqlite3_file pointer, and Real and Open cast
    // that pointer to TimedFile.
    sqlite3_file base;
    // Held per file, since its entries depend on the methods the system gave this one;
    // base.pMethods points here.
    sqlite3_io_methods methods;
    // Points into the same block at kRealOffset, so it is never freed on its own.
    sqlite3_file* real;
};

// Rounds the size up to the strictest alignment so the system's structure behind it is aligned: a
// size of 200 with an alignment of 16 gives (200 + 15) / 16 * 16 = 208.
constexpr size_t kRealOffset = (sizeof(TimedFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                               alignof(std::max_align_t);

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<TimedFile*>(file)->real;
}
// Needs the system's file to have methods, which holds because Open installs the wrappers only in
// that case.
const sqlite3_io_methods& Of(sqlite3_file* file) {
    return *Real(file)->pMethods;
}

int Close(sqlite3_file* f) {
    return Of(f).xClose(Real(f));
}
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return Of(f).xRead(Real(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return Of(f).xWrite(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Of(f).xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    // Lives until xSync has returned, as locals are destroyed after the return value is computed.
    const classlib::DiskScope disk;
    return Of(f).xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Of(f).xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Of(f).xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Of(f).xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Of(f).xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Of(f).xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Of(f).xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Of(f).xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Of(f).xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Of(f).xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Of(f).xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Of(f).xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Of(f).xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Of(f).xUnfetch(Real(f), offset, page);
}

// The system's methods, each that it has handed on; those it lacks stay empty.
sqlite3_io_methods Wrapped(const sqlite3_io_methods& system) {
    sqlite3_io_methods methods{};
    // The system's own version is kept, so SQLite asks for shared memory or mapped pages only
    // where the system offers them.
    methods.iVersion = system.iVersion;
    methods.xClose = system.xClose ? Close : nullptr;
    methods.xRead = system.xRead ? Read : nullptr;
    methods.xWrite = system.xWrite ? Write : nullptr;
    methods.xTruncate = system.xTruncate ? Truncate : nullptr;
    methods.xSync = system.xSync ? Sync : nullptr;
    methods.xFileSize = system.xFileSize ? FileSize : nullptr;
    methods.xLock = system.xLock ? Lock : nullptr;
    methods.xUnlock = system.xUnlock ? Unlock : nullptr;
    methods.xCheckReservedLock = system.xCheckReservedLock ? CheckReservedLock : nullptr;
    methods.xFileControl = system.xFileControl ? FileControl : nullptr;
    methods.xSectorSize = system.xSectorSize ? SectorSize : nullptr;
    methods.xDeviceCharacteristics = system.xDeviceCharacteristics ? DeviceCharacteristics : nullptr;
    // Members past version 1 may be absent from an older table, so the version is tested before
    // they are read.
    if (system.iVersion >= 2) {
        methods.xShmMap = system.xShmMap ? ShmMap : nullptr;
        methods.xShmLock = system.xShmLock ? ShmLock : nullptr;
        methods.xShmBarrier = system.xShmBarrier ? ShmBarrier : nullptr;
        methods.xShmUnmap = system.xShmUnmap ? ShmUnmap : nullptr;
    }
    if (system.iVersion >= 3) {
        methods.xFetch = system.xFetch ? Fetch : nullptr;
        methods.xUnfetch = system.xUnfetch ? Unfetch : nullptr;
    }
    return methods;
}

// The system's functions must get their own layer as first argument, not the timed one, whose
// pAppData and file size differ from theirs.
sqlite3_vfs* System(sqlite3_vfs* timed) {
    return static_cast<sqlite3_vfs*>(timed->pAppData);
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* system = System(vfs);
    auto* timed = reinterpret_cast<TimedFile*>(file);
    // There is room for this because DiskTimedVfs set szOsFile to kRealOffset plus the system's
    // own size.
    timed->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    // Cleared beforehand, so that a system open which fails without touching the field reads as
    // having no methods.
    timed->real->pMethods = nullptr;
    const int rc = system->xOpen(system, name, timed->real, flags, outFlags);
    // SQLite closes a file whose open failed only when it has methods.
    if (timed->real->pMethods) {
        timed->methods = Wrapped(*timed->real->pMethods);
        timed->base.pMethods = &timed->methods;
    } else {
        timed->base.pMethods = nullptr;
    }
    return rc;
}

// The rest is the system's, as it stands.
int Delete(sqlite3_vfs* v, const char* name, int syncDir) {
    return System(v)->xDelete(System(v), name, syncDir);
}
int Access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return System(v)->xAccess(System(v), name, flags, out);
}
int FullPathname(sqlite3_vfs* v, const char* name, int size, char* out) {
    return System(v)->xFullPathname(System(v), name, size, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name) {
    return System(v)->xDlOpen(System(v), name);
}
void DlError(sqlite3_vfs* v, int size, char* out) {
    System(v)->xDlError(System(v), size, out);
}
void (*DlSym(sqlite3_vfs* v, void* library, const char* symbol))(void) {
    return System(v)->xDlSym(System(v), library, symbol);
}
void DlClose(sqlite3_vfs* v, void* library) {
    System(v)->xDlClose(System(v), library);
}
int Randomness(sqlite3_vfs* v, int size, char* out) {
    return System(v)->xRandomness(System(v), size, out);
}
int Sleep(sqlite3_vfs* v, int microseconds) {
    return System(v)->xSleep(System(v), microseconds);
}
int CurrentTime(sqlite3_vfs* v, double* out) {
    return System(v)->xCurrentTime(System(v), out);
}
int GetLastError(sqlite3_vfs* v, int size, char* out) {
    return System(v)->xGetLastError(System(v), size, out);
}
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    return System(v)->xCurrentTimeInt64(System(v), out);
}

}  // namespace

const char* DiskTimedVfs() {
    // One for each system layer in force when a database opens (tests put
    // their own in place).
    static std::mutex lock;
    static std::map<sqlite3_vfs*, std::unique_ptr<std::pair<sqlite3_vfs, std::string>>> made;
    // Held over lookup, building and registering, so two threads opening at once cannot make two
    // layers for one system layer.
    const std::lock_guard hold(lock);
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    auto& entry = made[system];
    if (!entry) {
        // On the heap and never moved: SQLite keeps the address of the sqlite3_vfs, and zName
        // points into the string beside it.
        entry = std::make_unique<std::pair<sqlite3_vfs, std::string>>();
        auto& [timed, name] = *entry;
        // The map already counts the new entry, so the first name is "qv-disk-timed-1" and the
        // next system layer gets "qv-disk-timed-2".
        name = "qv-disk-timed-" + std::to_string(made.size());
        // Capped at 2, because version 3 adds the system call hooks, which are not filled in here.
        timed.iVersion = std::min(system->iVersion, 2);
        timed.szOsFile = static_cast<int>(kRealOffset) + system->szOsFile;
        timed.mxPathname = system->mxPathname;
        timed.zName = name.c_str();
        timed.pAppData = system;
        timed.xOpen = Open;
        timed.xDelete = Delete;
        timed.xAccess = Access;
        timed.xFullPathname = FullPathname;
        // An optional method that the system lacks stays null; a wrapper in its place would call
        // through a null pointer.
        timed.xDlOpen = system->xDlOpen ? DlOpen : nullptr;
        timed.xDlError = system->xDlError ? DlError : nullptr;
        timed.xDlSym = system->xDlSym ? DlSym : nullptr;
        timed.xDlClose = system->xDlClose ? DlClose : nullptr;
        timed.xRandomness = Randomness;
        timed.xSleep = Sleep;
        timed.xCurrentTime = CurrentTime;
        timed.xGetLastError = system->xGetLastError ? GetLastError : nullptr;
        // The version is tested first, since this member exists only from version 2 on.
        timed.xCurrentTimeInt64 = timed.iVersion >= 2 && system->xCurrentTimeInt64 ? CurrentTimeInt64 : nullptr;
        // The 0 registers it without making it the default, so sqlite3_vfs_find(nullptr) goes on
        // finding the system's layer and the timed one does not end up wrapping itself.
        sqlite3_vfs_register(&timed, 0);
    }
    return entry->first.zName;
}

}  // namespace dao
