#include "anviz_handpunch/HandPunchFamily.h"

#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiEthLoop.h"
#include "anviz_handpunch/RsiLanLoop.h"
#include "core/Globals.h"
#include "core/SessionFamilies.h"
#include "platform/sdk/SimulatedRsiSdk.h"

#include <filesystem>
#include <memory>

namespace qv {

void HandPunchFamily::Register() {
    // The departments are read by the program's start-up once the event log
    // is open, so a bad line gets its "RSI Departments" row.
    SessionFamilies& f = SessionFamilies::Instance();
    f.CommLoopRSI = [] { RsiCommLoop::CommLoopRSI(); };
    f.LANLoopRSI = [] { RsiLanLoop::LANLoopRSI(); };
    f.EthLoopRSI = [](int16_t& selectedOnly) { RsiEthLoop::EthLoopRSI(selectedOnly); };
    f.RsiClocks = []() -> IRsiCommunicator* { return RsiCommLoop::Communicator(); };
    f.StopRsiPolling = [] {
        if (RsiCommunicator* rsi = RsiCommLoop::Communicator()) rsi->StopPolling();
    };

    // Kept for the rest of the run, as a loaded SDK would be.
    static std::unique_ptr<sdk::SimulatedRsiSdk> simulator;
    const auto readers = std::filesystem::path(Globals::GetWorkingDirectory()) / sdk::SimulatedRsiSdk::kReadersFile;
    if (!simulator && std::filesystem::exists(readers)) {
        simulator = std::make_unique<sdk::SimulatedRsiSdk>();
        simulator->LoadFile(readers.string());
        sdk::SetRsiSdk(simulator.get());
    }
}

}  // namespace qv
