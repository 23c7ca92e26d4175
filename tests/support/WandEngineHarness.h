#pragma once
// The wand engine library loaded with dlopen, as the main program loads it,
// in a temporary current folder, with COM1 mapped to a pseudo-terminal whose
// far end holds simulated wands, and the library's sinks recorded. With
// virtual time a PumpedClock drives the engine's waits and serves the wands.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/PumpedClock.h"
#include "tests/support/SimulatedWand.h"
#include "wand_engine/WandEngineApi.h"

namespace qv::test {

// The exports, bound by name.
struct WandEngineApi {
    decltype(&::Engine) Engine;
    decltype(&::EngineCmd) EngineCmd;
    decltype(&::Engine_InitWandComm) InitWandComm;
    decltype(&::Engine_MasterCount) MasterCount;
    decltype(&::Engine_MiniCount) MiniCount;
    decltype(&::Engine_SetStation) SetStation;
    decltype(&::Engine_WakeResult) WakeResult;
    decltype(&::Engine_CloseWandComm) CloseWandComm;
    decltype(&::Engine_GetDLLVersion) GetDLLVersion;
    decltype(&::Engine_RegisterGenericHWND) RegisterGeneric;
    decltype(&::Engine_RegisterSpecificHWND) RegisterSpecific;
    decltype(&::Engine_RegisterDebugHWND) RegisterDebug;
    decltype(&::Engine_RegisterStatusDialog) RegisterStatusDialog;
    decltype(&::Engine_WakeWand) WakeWand;
    decltype(&::Engine_EndComm) EndComm;
    decltype(&::Engine_WandSetClock) WandSetClock;
    decltype(&::Engine_WandSendDataFile) WandSendDataFile;
    decltype(&::Engine_WandGetData) WandGetData;
    decltype(&::Engine_WandClearData) WandClearData;
    decltype(&::Engine_WandSetID) WandSetID;
    decltype(&::Engine_WandGeneral) WandGeneral;
    decltype(&::Engine_ResetToMonitor) ResetToMonitor;
    decltype(&::Engine_ResetToMonitorSoft) ResetToMonitorSoft;
    decltype(&::Engine_SendApplication) SendApplication;
    decltype(&::Engine_GetMonitorVersion) GetMonitorVersion;
    decltype(&::Engine_SetDTRToggle) SetDTRToggle;
    decltype(&::Engine_GetSerialNumber) GetSerialNumber;
    decltype(&::Engine_UserAbort) UserAbort;
    decltype(&::Engine_RegisterAbortQuery) RegisterAbortQuery;
};

class WandEngineHarness {
  public:
    // Loads the library file; fails the current test when it cannot.
    explicit WandEngineHarness(const std::string& libraryFile, bool virtualTime = true);
    // The older build: its own exports, bound by the test through Symbol.
    enum class Older { Build };
    WandEngineHarness(const std::string& libraryFile, Older);
    ~WandEngineHarness();
    WandEngineHarness(const WandEngineHarness&) = delete;
    WandEngineHarness& operator=(const WandEngineHarness&) = delete;

    const WandEngineApi& Api() const { return api_; }
    // An export by name (null, with a failure, when missing).
    template <typename T>
    T Symbol(const char* name) const {
        return reinterpret_cast<T>(Lookup(name));
    }
    const WandEngineApi* operator->() const { return &api_; }
    // The wand in the station behind COM1 (one; served by the clock).
    SimulatedWand& Wand(SimulatedWand::Options options = {});
    PseudoTerminal& Line() { return pty_; }
    // COM2, for a mux panel.
    PseudoTerminal& SecondLine() { return pty2_; }
    // Serves a station simulator on the lines inside the engine's waits.
    void Serve(std::function<bool()> pump);
    // Keeps a station simulator (it has a Serve()) until the engine closed.
    template <typename T>
    T& Station(std::unique_ptr<T> simulator) {
        T& station = *simulator;
        owned_.push_back(std::shared_ptr<void>(std::move(simulator)));
        Serve([&station] { return station.Serve(); });
        return station;
    }
    PumpedClock& Clock() { return clock_; }

    const std::filesystem::path& Folder() const { return folder_; }
    // A file of the current folder ("" when missing); exists test.
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& bytes) const;

    // What reached each sink, in order.
    std::vector<std::string> generic, specific, debug;
    std::vector<std::pair<int, std::string>> dialog;
    // The generic texts joined.
    std::string GenericText() const;
    bool SpecificHas(const std::string& text) const;
    // Registers the dialog sink.
    void UseDialog();
    // Registers an abort query asking `stop` (the caller's End or ESC key).
    void AbortWhen(std::function<bool()> stop);

  private:
    void* Lookup(const char* name) const;
    void Load(const std::string& libraryFile, bool newer);

    WandEngineApi api_{};
    bool newer_ = true;
    void* handle_ = nullptr;
    std::filesystem::path folder_, previousFolder_;
    std::string previousRegistry_;
    bool hadRegistry_ = false;
    PseudoTerminal pty_;
    PseudoTerminal pty2_;
    PumpedClock clock_;
    bool virtualTime_;
    std::unique_ptr<SimulatedWand> wand_;
    std::vector<std::shared_ptr<void>> owned_;
    EngineWindow genericSink_{}, specificSink_{}, debugSink_{};
    EngineDialog dialogSink_{};
    std::function<bool()> stop_;
    EngineAbortQuery abortQuery_{};
};

}  // namespace qv::test
