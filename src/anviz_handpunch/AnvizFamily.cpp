/*
 * Fills the session table with the TC and D-Series loops and, when the clocks file exists,
 * installs a simulator loaded from it as the SDK provider.
 */
#include "anviz_handpunch/AnvizFamily.h"

#include "anviz_handpunch/DSeriesSession.h"
#include "anviz_handpunch/TcSession.h"
#include "core/Globals.h"
#include "core/SessionFamilies.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"

#include <filesystem>
#include <memory>

namespace qv {

void AnvizFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.CommLoopTC = [] { TcSession::CommLoopTC(); };
    families.CommLoopTCB = [] { DSeriesSession::CommLoopTCB(); };

    // Kept for the rest of the run, as a loaded SDK would be.
    static std::unique_ptr<sdk::SimulatedAnvizSdk> simulator;
    const auto clocks = std::filesystem::path(Globals::GetWorkingDirectory()) / sdk::SimulatedAnvizSdk::kClocksFile;
    // The null test keeps a second call from replacing the simulator whose raw pointer was already
    // given to SetProvider.
    if (!simulator && std::filesystem::exists(clocks)) {
        simulator = std::make_unique<sdk::SimulatedAnvizSdk>();
        simulator->LoadFile(clocks.string());
        sdk::AnvizSdk::SetProvider(simulator.get());
    }
}

}  // namespace qv
