#include "fingerprint/frmCZKEM.h"

#include <filesystem>

#include "core/Globals.h"
#include "platform/sdk/SimulatedZkem.h"

namespace qv {

namespace {
std::unique_ptr<sdk::SimulatedZkem>& Control() {
    static std::unique_ptr<sdk::SimulatedZkem> control;
    return control;
}
}  // namespace

sdk::SimulatedZkem& frmCZKEM::Simulator() {
    auto& control = Control();
    if (!control) {
        control = std::make_unique<sdk::SimulatedZkem>();
        const std::string folder = Globals::GetWorkingDirectory();
        if (!folder.empty()) control->LoadFile((std::filesystem::path(folder) / kDevicesFile).string());
    }
    return *control;
}

sdk::IZkemSdk& frmCZKEM::CZKEM1() { return Simulator(); }

void frmCZKEM::Unload() { Control().reset(); }

}  // namespace qv
