/*
 * Loads a wand engine library into the test process and surrounds it with a throwaway world:
 * temporary folder, registry file, pseudo-terminals and recording sinks. Load binds the exports,
 * redirects the process and registers the sinks; the destructor undoes this in a set order.
 * Simulators added through Wand or Serve run as pumps of the clock, so they answer while the
 * engine waits. Current folder, QVCOMM_REGISTRY and the classlib clock are process-wide, so two
 * harnesses must not overlap.
 */
#include "tests/support/WandEngineHarness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/registry/Registry.h"

namespace qv::test {

namespace fs = std::filesystem;

namespace {

template <typename T>
void Bind(void* handle, T& function, const char* name) {
    // ADD_FAILURE marks the test failed but doesn't stop it, and the pointer stays null for an
    // export that wasn't found.
    function = reinterpret_cast<T>(dlsym(handle, name));
    if (!function) ADD_FAILURE() << "export missing: " << name;
}

// The context is one of the harness's string vectors. The text is copied, so the engine may reuse
// its buffer, but it must not be null.
void Record(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

}  // namespace

WandEngineHarness::WandEngineHarness(const std::string& libraryFile, bool virtualTime)
    : virtualTime_(virtualTime) {
    Load(libraryFile, true);
}

// The tag type selects this overload; virtual time is always on here.
WandEngineHarness::WandEngineHarness(const std::string& libraryFile, Older) : virtualTime_(true) {
    Load(libraryFile, false);
}

void* WandEngineHarness::Lookup(const char* name) const {
    // With no library loaded dlsym is skipped, since glibc treats a null handle as RTLD_DEFAULT
    // and would search the whole process.
    void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
    if (!symbol) ADD_FAILURE() << "export missing: " << name;
    return symbol;
}

void WandEngineHarness::Load(const std::string& libraryFile, bool newer) {
    newer_ = newer;
    // Opened before the current folder changes, so a relative library path still resolves from the
    // caller's folder. RTLD_NOW reports unresolved functions here instead of at a later call, and
    // RTLD_LOCAL keeps this build's symbols from serving libraries loaded later.
    handle_ = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        ADD_FAILURE() << "dlopen " << libraryFile << ": " << dlerror();
        return;
    }
    WandEngineApi& a = api_;
    if (newer) {
        Bind(handle_, a.Engine, "Engine");
        Bind(handle_, a.EngineCmd, "EngineCmd");
        Bind(handle_, a.InitWandComm, "Engine_InitWandComm");
        Bind(handle_, a.MasterCount, "Engine_MasterCount");
        Bind(handle_, a.MiniCount, "Engine_MiniCount");
        Bind(handle_, a.SetStation, "Engine_SetStation");
        Bind(handle_, a.WakeResult, "Engine_WakeResult");
        Bind(handle_, a.CloseWandComm, "Engine_CloseWandComm");
        Bind(handle_, a.GetDLLVersion, "Engine_GetDLLVersion");
        Bind(handle_, a.RegisterGeneric, "Engine_RegisterGenericHWND");
        Bind(handle_, a.RegisterSpecific, "Engine_RegisterSpecificHWND");
        Bind(handle_, a.RegisterDebug, "Engine_RegisterDebugHWND");
        Bind(handle_, a.RegisterStatusDialog, "Engine_RegisterStatusDialog");
        Bind(handle_, a.WakeWand, "Engine_WakeWand");
        Bind(handle_, a.EndComm, "Engine_EndComm");
        Bind(handle_, a.WandSetClock, "Engine_WandSetClock");
        Bind(handle_, a.WandSendDataFile, "Engine_WandSendDataFile");
        Bind(handle_, a.WandGetData, "Engine_WandGetData");
        Bind(handle_, a.WandClearData, "Engine_WandClearData");
        Bind(handle_, a.WandSetID, "Engine_WandSetID");
        Bind(handle_, a.WandGeneral, "Engine_WandGeneral");
        Bind(handle_, a.ResetToMonitor, "Engine_ResetToMonitor");
        Bind(handle_, a.ResetToMonitorSoft, "Engine_ResetToMonitorSoft");
        Bind(handle_, a.SendApplication, "Engine_SendApplication");
        Bind(handle_, a.GetMonitorVersion, "Engine_GetMonitorVersion");
        Bind(handle_, a.SetDTRToggle, "Engine_SetDTRToggle");
        Bind(handle_, a.GetSerialNumber, "Engine_GetSerialNumber");
        Bind(handle_, a.UserAbort, "Engine_UserAbort");
    } else {
        // The rest of api_ stays null for this build, apart from the abort query bound below;
        // tests fetch other exports through Symbol.
        Bind(handle_, a.RegisterGeneric, "Engine_RegisterGenericHWND");
        Bind(handle_, a.RegisterSpecific, "Engine_RegisterSpecificHWND");
        Bind(handle_, a.RegisterDebug, "Engine_RegisterDebugHWND");
        Bind(handle_, a.RegisterStatusDialog, "Engine_RegisterStatusDialog");
        Bind(handle_, a.CloseWandComm, "Engine_CloseWandComm");
        Bind(handle_, a.SetDTRToggle, "Engine_SetDTRToggle");
    }

    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qv-wand-XXXXXX";
    folder_ = mkdtemp(pattern);
    previousFolder_ = fs::current_path();
    fs::current_path(folder_);
    // The flag separates an unset variable from one set to empty. The value is copied because the
    // setenv below may invalidate the pointer.
    if (const char* old = getenv("QVCOMM_REGISTRY")) {
        hadRegistry_ = true;
        previousRegistry_ = old;
    }
    const fs::path registryFile = folder_ / "registry.ini";
    setenv("QVCOMM_REGISTRY", registryFile.c_str(), 1);
    // The port names lead to the slave ends, while the simulators work from the master end. Both
    // entries exist before the first export is called.
    registry::Registry(registryFile).SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM1", pty_.SlavePath());
    registry::Registry(registryFile).SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty2_.SlavePath());

    // Each sink carries the address of a member vector, and the library is handed the address of
    // the sink, so the harness must stay where it is; copying is deleted for it.
    genericSink_ = {Record, &generic};
    specificSink_ = {Record, &specific};
    debugSink_ = {Record, &debug};
    a.RegisterGeneric(&genericSink_);
    a.RegisterSpecific(&specificSink_);
    a.RegisterDebug(&debugSink_);
    a.RegisterStatusDialog(nullptr);
    Bind(handle_, a.RegisterAbortQuery, "Engine_RegisterAbortQuery");
    a.RegisterAbortQuery(nullptr);
    if (virtualTime_) classlib::SetClock(&clock_);
}

WandEngineHarness::~WandEngineHarness() {
    // The port is closed while clock and simulators still exist, so waits during closing can be
    // served. The registrations are then cleared because they point into this object.
    if (handle_) {
        api_.CloseWandComm();
        api_.RegisterGeneric(nullptr);
        api_.RegisterSpecific(nullptr);
        api_.RegisterDebug(nullptr);
        api_.RegisterStatusDialog(nullptr);
        api_.RegisterAbortQuery(nullptr);
        if (newer_) api_.SetDTRToggle(2, 2, 100, 2);
    }
    // Simulators go only after the engine has closed, and the clock is detached before its member
    // is destroyed.
    wand_.reset();
    owned_.clear();
    if (virtualTime_) classlib::SetClock(nullptr);
    // The process leaves the folder before it is deleted. Error codes are used because an
    // exception must not escape a destructor.
    std::error_code ec;
    fs::current_path(previousFolder_, ec);
    if (hadRegistry_)
        setenv("QVCOMM_REGISTRY", previousRegistry_.c_str(), 1);
    else
        unsetenv("QVCOMM_REGISTRY");
    fs::remove_all(folder_, ec);
}

SimulatedWand& WandEngineHarness::Wand(SimulatedWand::Options options) {
    wand_ = std::make_unique<SimulatedWand>(pty_, std::move(options));
    // The pump looks up wand_ on each run, so it serves a replacement wand and reports false once
    // there is none.
    if (virtualTime_) clock_.AddPump(pty_.MasterFd(), [this] { return wand_ && wand_->Serve(); });
    return *wand_;
}

// Without virtual time the pump is dropped, and the test has to serve the line itself.
void WandEngineHarness::Serve(std::function<bool()> pump) {
    if (virtualTime_) clock_.AddPump(pty_.MasterFd(), std::move(pump));
}

// A missing file and an empty one both read as ""; Exists tells them apart.
std::string WandEngineHarness::ReadFile(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WandEngineHarness::Exists(const std::string& name) const {
    return fs::exists(folder_ / name);
}

void WandEngineHarness::WriteFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are flushed before the
    // caller goes on.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
}

// Joined without separators, so text split over calls can still be matched: "ab" then "c" gives
// "abc".
std::string WandEngineHarness::GenericText() const {
    std::string text;
    for (const std::string& t : generic) text += t;
    return text;
}

// Matches a whole message, not a part of one.
bool WandEngineHarness::SpecificHas(const std::string& text) const {
    for (const std::string& t : specific) {
        if (t == text) return true;
    }
    return false;
}

void WandEngineHarness::UseDialog() {
    // The lambda captures nothing, so it converts to a plain function pointer; the vector travels
    // as context. The last argument is not recorded.
    dialogSink_ = {[](void* context, int command, const char* text, int) {
                       static_cast<std::vector<std::pair<int, std::string>>*>(context)->emplace_back(command,
                                                                                                     text);
                   },
                   &dialog};
    api_.RegisterStatusDialog(&dialogSink_);
}

void WandEngineHarness::AbortWhen(std::function<bool()> stop) {
    // Stored in a member because the library keeps asking through its address after this call
    // returns; a later call replaces the condition in place.
    stop_ = std::move(stop);
    abortQuery_ = {[](void* context) { return (*static_cast<std::function<bool()>*>(context))() ? 1 : 0; }, &stop_};
    api_.RegisterAbortQuery(&abortQuery_);
}

}  // namespace qv::test
