/*
 * Looks up the library's factory function at the first request and keeps the outcome, good or bad,
 * in one shared state that Load fills, Error and CreateObject read, and Forget resets.
 */
#include "anviz_handpunch/TcLinkLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace qv {

namespace {

struct Loaded {
    std::string fileName = TcLinkLibrary::kFileName;
    bool tried = false;
    tclink::FactoryFunction create = nullptr;
    std::string error;
};

Loaded& State() {
    static Loaded loaded;
    return loaded;
}

std::string ProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace

bool TcLinkLibrary::Load() {
    Loaded& state = State();
    // A failed try counts as well: later calls return false without another search until Forget
    // clears the flag.
    if (state.tried) return state.create != nullptr;
    state.tried = true;
    void* handle = nullptr;
    const std::string beside = ProgramFolder() + "/" + state.fileName;
    if (std::filesystem::exists(beside)) handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Also reached when the file beside the program exists but does not load; the error kept below
    // then tells of this second try only.
    if (!handle) handle = dlopen(state.fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        state.error = why ? why : state.fileName + " was not found.";
        return false;
    }
    state.create = reinterpret_cast<tclink::FactoryFunction>(dlsym(handle, tclink::kFactorySymbol));
    if (!state.create) state.error = state.fileName + " has no " + tclink::kFactorySymbol + ".";
    return state.create != nullptr;
}

void TcLinkLibrary::Forget(const std::string& fileName) {
    // Only the record is reset: a library loaded before stays loaded, since its handle is not
    // kept.
    State() = Loaded();
    State().fileName = fileName;
}

const std::string& TcLinkLibrary::Error() {
    return State().error;
}

std::shared_ptr<tclink::TcLinkObject> TcLinkLibrary::CreateObject(const char* classId) {
    if (!Load()) return nullptr;
    return std::shared_ptr<tclink::TcLinkObject>(State().create(classId));
}

}  // namespace qv
