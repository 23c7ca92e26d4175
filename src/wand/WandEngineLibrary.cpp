/*
 * Loads the wand engine's shared library on first use and passes calls on to its exports. Each
 * call goes through Call, which loads the library, turns away nested calls and only then enters
 * the engine. While the engine runs it calls back here with text, status window commands and the
 * question whether to stop, and that question also runs the program's event loop. Window handlers
 * can therefore run in the middle of an engine call. The engine holds addresses inside this
 * object, which must stay valid for as long as they are registered.
 */
#include "wand/WandEngineLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/StepErrors.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/StopSignals.h"
#include "wand/EngineStatusWindow.h"
#include "wand_engine/EngineSinks.h"

namespace qv {

namespace {

// The context is the address of specific_ itself, not of a copy, so assigning a new sink redirects
// the text without registering again. Null text arrives as an empty string, and an empty sink
// drops it.
void SinkText(void* context, const char* text) {
    const auto* sink = static_cast<const IWandEngine::TextSink*>(context);
    // Nothing may cross back into the engine.
    try {
        if (*sink) (*sink)(text ? text : "");
    } catch (const std::exception& error) {
        StepErrors::Trace("Wand engine status text", error);
    } catch (...) {
        StepErrors::Trace("Wand engine status text", "unknown error");
    }
}

// The caller is engine code here too, so exceptions end in the trace. The context is unused
// because the status window is reached through static calls.
void DialogCommand(void*, int command, const char* text, int update) {
    try {
        EngineStatusWindow::Command(command, text ? text : "", update != 0);
    } catch (const std::exception& error) {
        StepErrors::Trace("Wand engine status window", error);
    } catch (...) {
        StepErrors::Trace("Wand engine status window", "unknown error");
    }
}

// Gives an empty path when the link cannot be read; Load then leaves this candidate out.
std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

// The functions bound from the library, together with the structures whose addresses the engine is
// given. They live in one heap object so that those addresses stay the same when its owning
// pointer is moved. The signatures must match the library's exactly, as dlsym returns an untyped
// address and nothing checks the cast.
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
    // Added exports; an engine without them runs without a stop or a dialog.
    EngineDialog* (*Engine_RegisterStatusDialog)(EngineDialog*);
    EngineAbortQuery* (*Engine_RegisterAbortQuery)(EngineAbortQuery*);
    EngineWindow window{&SinkText, nullptr};
    EngineDialog dialog{&DialogCommand, nullptr};
    EngineAbortQuery stop{nullptr, nullptr};
};

WandEngineLibrary& WandEngineLibrary::Instance() {
    static WandEngineLibrary library;
    return library;
}

WandEngineLibrary::WandEngineLibrary() = default;

WandEngineLibrary::~WandEngineLibrary() {
    if (handle_) dlclose(handle_);
}

// Unloads the engine and forgets the last attempt, so the next call loads anew; an empty path
// brings back the default search. The order is fixed: withdraw through the exports, then close,
// then free the structures the engine pointed to. Use it only between engine calls, since it
// unloads the code they run in.
void WandEngineLibrary::SetLibraryPath(std::filesystem::path path) {
    // The library may stay loaded by another handle: it must not keep our sinks.
    if (exports_) {
        if (exports_->Engine_RegisterAbortQuery) exports_->Engine_RegisterAbortQuery(nullptr);
        if (exports_->Engine_RegisterStatusDialog) exports_->Engine_RegisterStatusDialog(nullptr);
    }
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    exports_.reset();
    tried_ = false;
    path_ = std::move(path);
}

// Makes one attempt and remembers its outcome until SetLibraryPath is called. After a failure
// later calls return false at once, without searching again or repeating the line on the window.
bool WandEngineLibrary::Load() {
    if (tried_) return exports_ != nullptr;
    tried_ = true;
    std::vector<std::string> candidates;
    // A path that was set is the only candidate. Otherwise the program directory comes first, then
    // the executable's folder, then the bare name, which leaves the search to the system's loader.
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
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a session, and
        // RTLD_LOCAL keeps the engine's symbols from serving other libraries.
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) break;
        failure = dlerror();
    }
    auto exports = std::make_unique<Exports>();
    // Takes the pointer type from the member it fills, so each cast follows the declaration in
    // Exports.
    const auto bind = [&](auto& function, const char* name) {
        function = handle_ ? reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle_, name)) : nullptr;
        if (!function && failure.empty()) {
            failure = "missing export ";
            failure += name;
        }
        return function != nullptr;
    };
    // Every export in this chain is required, and the chain stops at the first one missing.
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
        // exports_ was never set, so it stays null, and that is what later calls report as not
        // loaded.
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    exports->window.context = &specific_;
    // The two optional exports are looked up after the required ones and may be null, so each use
    // is guarded.
    exports->Engine_RegisterStatusDialog = reinterpret_cast<decltype(exports->Engine_RegisterStatusDialog)>(
        dlsym(handle_, "Engine_RegisterStatusDialog"));
    exports->Engine_RegisterAbortQuery = reinterpret_cast<decltype(exports->Engine_RegisterAbortQuery)>(
        dlsym(handle_, "Engine_RegisterAbortQuery"));
    if (exports->Engine_RegisterStatusDialog && EngineStatusWindow::Available())
        exports->Engine_RegisterStatusDialog(&exports->dialog);
    exports->stop = {&WandEngineLibrary::AskStop, this};
    if (exports->Engine_RegisterAbortQuery) exports->Engine_RegisterAbortQuery(&exports->stop);
    // Set last, so a non-null exports_ means that the required functions are bound. The move keeps
    // the addresses just registered.
    exports_ = std::move(exports);
    return true;
}

// The engine calls this during its waits and before writes; 1 tells it to stop. The event loop
// runs at most every 20 ms: asked 5 ms after the last turn it is skipped, asked 25 ms after, it
// runs. Signals and the stop query are checked on every call.
int WandEngineLibrary::AskStop(void* context) {
    auto* self = static_cast<WandEngineLibrary*>(context);
    // The window runs inside the engine's waits: End and SIGTERM are heard there.
    const auto now = classlib::TheClock().SteadyNow();
    // A clock that went back (another clock put in place) counts as due.
    if (now < self->lastYield_ || now - self->lastYield_ >= std::chrono::milliseconds(20)) {
        // Stored before the loop runs, so time spent in handlers counts towards the next 20 ms.
        self->lastYield_ = now;
        StepErrors::Quietly("Wand engine wait", [] { events::DoEvents(); });
    }
    // A stop signal that came since that turn is heard now: the engine asks
    // before each write too, and after the signal nothing may reach the wand.
    StepErrors::Quietly("Wand engine stop signal", [] { events::StopSignals::DeliverWaiting(); });
    bool stop = false;
    StepErrors::Quietly("Wand engine stop query", [&] { stop = self->stop_ && self->stop_(); });
    return stop ? 1 : 0;
}

// May be set before the engine is loaded or changed later, since the engine knows only AskStop,
// which reads stop_ each time. An empty query never asks for a stop.
void WandEngineLibrary::SetStopQuery(std::function<bool()> stop) {
    stop_ = std::move(stop);
}

// Returns 0 both when the engine cannot be loaded and when a call is already running, so a caller
// cannot tell these from a 0 returned by the engine. The name serves only the trace.
template <typename F>
int16_t WandEngineLibrary::Call(const char* name, F&& call) {
    if (!Load()) return 0;
    if (busy_) {
        std::string text = name;
        text += " refused: the engine is running a session";
        StepErrors::Trace("Wand engine", text);
        return 0;
    }
    busy_ = true;
    // Clears the flag on every way out, exceptions included. A refused nested call has returned
    // before this point, so it cannot clear the flag of the call that is still running.
    struct Free {
        bool& busy;
        ~Free() { busy = false; }
    } free{busy_};
    return call();
}

int16_t WandEngineLibrary::InitWandComm(const std::string& commandLine) {
    return Call("InitWandComm", [&] { return exports_->Engine_InitWandComm(commandLine.c_str()); });
}

int16_t WandEngineLibrary::MasterCount() {
    return Call("MasterCount", [&] { return exports_->Engine_MasterCount(); });
}

int16_t WandEngineLibrary::MiniCount(int master) {
    return Call("MiniCount", [&] { return exports_->Engine_MiniCount(master); });
}

int16_t WandEngineLibrary::SetStation(int master, int station) {
    return Call("SetStation", [&] { return exports_->Engine_SetStation(master, station); });
}

int16_t WandEngineLibrary::WakeResult(int master, int station) {
    return Call("WakeResult", [&] { return exports_->Engine_WakeResult(master, station); });
}

int16_t WandEngineLibrary::Engine(const std::string& commandLine) {
    return Call("Engine", [&] { return exports_->Engine(commandLine.c_str()); });
}

int16_t WandEngineLibrary::EngineCmd(const std::string& commandLine, TextSink specific) {
    return Call("EngineCmd", [&] {
        // The sink is replaced inside the call, so a refused EngineCmd leaves the running
        // session's sink alone. It stays in place afterwards, until another EngineCmd or
        // RegisterSpecific replaces it.
        specific_ = std::move(specific);
        return exports_->EngineCmd(commandLine.c_str(), nullptr, specific_ ? &exports_->window : nullptr);
    });
}

void WandEngineLibrary::RegisterSpecific(TextSink specific) {
    Call("RegisterSpecific", [&] {
        specific_ = std::move(specific);
        exports_->Engine_RegisterSpecificHWND(specific_ ? &exports_->window : nullptr);
        // An empty sink also withdraws the generic window, so the engine is left with neither.
        if (!specific_) exports_->Engine_RegisterGenericHWND(nullptr);
        // Call needs a result to return; this one is dropped.
        return int16_t{1};
    });
}

int16_t WandEngineLibrary::CloseWandComm() {
    return Call("CloseWandComm", [&] { return exports_->Engine_CloseWandComm(); });
}

}  // namespace qv
