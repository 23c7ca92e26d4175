#include "wand/WandEngineLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {

// The engine's window: the address of a sink it calls with each text.
struct EngineWindow {
    void (*setText)(void* context, const char* text);
    void* context;
};

void SinkText(void* context, const char* text) {
    const auto* sink = static_cast<const IWandEngine::TextSink*>(context);
    // Nothing may cross back into the engine.
    try {
        if (*sink) (*sink)(text ? text : "");
    } catch (...) {
    }
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

struct WandEngineLibrary::Exports {
    int16_t (*Engine)(const char*);
    int16_t (*EngineCmd)(const char*, EngineWindow*, EngineWindow*);
    int16_t (*Engine_InitWandComm)(const char*);
    int16_t (*Engine_MasterCount)();
    int16_t (*Engine_MiniCount)(int32_t);
    int16_t (*Engine_SetStation)(int32_t, int32_t);
    int16_t (*Engine_WakeResult)(int32_t, int32_t);
    int16_t (*Engine_CloseWandComm)();
    EngineWindow* (*Engine_RegisterGenericHWND)(EngineWindow*);
    EngineWindow* (*Engine_RegisterSpecificHWND)(EngineWindow*);
    EngineWindow window{&SinkText, nullptr};
};

WandEngineLibrary& WandEngineLibrary::Instance() {
    static WandEngineLibrary library;
    return library;
}

WandEngineLibrary::WandEngineLibrary() = default;

WandEngineLibrary::~WandEngineLibrary() {
    if (handle_) dlclose(handle_);
}

void WandEngineLibrary::SetLibraryPath(std::filesystem::path path) {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    exports_.reset();
    tried_ = false;
    path_ = std::move(path);
}

bool WandEngineLibrary::Load() {
    if (tried_) return exports_ != nullptr;
    tried_ = true;
    std::vector<std::string> candidates;
    if (!path_.empty()) {
        candidates.push_back(path_.string());
    } else {
        if (!Globals::ProgramDirectory.empty()) {
            candidates.push_back((classlib::Paths::FromStored(Globals::ProgramDirectory) / kFileName).string());
        }
        if (const auto folder = ExecutableFolder(); !folder.empty()) candidates.push_back((folder / kFileName).string());
        candidates.push_back(kFileName);
    }
    std::string failure;
    for (const std::string& candidate : candidates) {
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) break;
        failure = dlerror();
    }
    auto exports = std::make_unique<Exports>();
    const auto bind = [&](auto& function, const char* name) {
        function = handle_ ? reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle_, name)) : nullptr;
        if (!function && failure.empty()) failure = std::string("missing export ") + name;
        return function != nullptr;
    };
    const bool bound = handle_ && bind(exports->Engine, "Engine") && bind(exports->EngineCmd, "EngineCmd") &&
                       bind(exports->Engine_InitWandComm, "Engine_InitWandComm") &&
                       bind(exports->Engine_MasterCount, "Engine_MasterCount") &&
                       bind(exports->Engine_MiniCount, "Engine_MiniCount") &&
                       bind(exports->Engine_SetStation, "Engine_SetStation") &&
                       bind(exports->Engine_WakeResult, "Engine_WakeResult") &&
                       bind(exports->Engine_CloseWandComm, "Engine_CloseWandComm") &&
                       bind(exports->Engine_RegisterGenericHWND, "Engine_RegisterGenericHWND") &&
                       bind(exports->Engine_RegisterSpecificHWND, "Engine_RegisterSpecificHWND");
    if (!bound) {
        if (IMainWindow* window = MainWindow::Get()) {
            window->LogLine("{0} Unable to load the wand engine " + std::string(kFileName) + ": {1}",
                            {classlib::Now(), failure});
        }
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    exports->window.context = &specific_;
    exports_ = std::move(exports);
    return true;
}

int16_t WandEngineLibrary::InitWandComm(const std::string& commandLine) {
    return Load() ? exports_->Engine_InitWandComm(commandLine.c_str()) : 0;
}

int16_t WandEngineLibrary::MasterCount() {
    return Load() ? exports_->Engine_MasterCount() : 0;
}

int16_t WandEngineLibrary::MiniCount(int master) {
    return Load() ? exports_->Engine_MiniCount(master) : 0;
}

int16_t WandEngineLibrary::SetStation(int master, int station) {
    return Load() ? exports_->Engine_SetStation(master, station) : 0;
}

int16_t WandEngineLibrary::WakeResult(int master, int station) {
    return Load() ? exports_->Engine_WakeResult(master, station) : 0;
}

int16_t WandEngineLibrary::Engine(const std::string& commandLine) {
    return Load() ? exports_->Engine(commandLine.c_str()) : 0;
}

int16_t WandEngineLibrary::EngineCmd(const std::string& commandLine, TextSink specific) {
    if (!Load()) return 0;
    specific_ = std::move(specific);
    return exports_->EngineCmd(commandLine.c_str(), nullptr, specific_ ? &exports_->window : nullptr);
}

void WandEngineLibrary::RegisterSpecific(TextSink specific) {
    if (!Load()) return;
    specific_ = std::move(specific);
    exports_->Engine_RegisterSpecificHWND(specific_ ? &exports_->window : nullptr);
    if (!specific_) exports_->Engine_RegisterGenericHWND(nullptr);
}

int16_t WandEngineLibrary::CloseWandComm() {
    return Load() ? exports_->Engine_CloseWandComm() : 0;
}

}  // namespace qv
