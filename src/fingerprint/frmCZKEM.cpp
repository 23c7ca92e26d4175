/*
 * Keeps the one simulated control in a function-local static, builds it on demand and destroys it
 * in Unload. A new control reads its devices from the working folder, if one is set. The release
 * count and the count of Use objects live apart from the control and so outlast it.
 */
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
int& Users() {
    static int users = 0;
    return users;
}
uint64_t& ReleasedCount() {
    static uint64_t count = 0;
    return count;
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

void frmCZKEM::Unload() {
    if (!Control()) return;
    Control().reset();
    // Counted only when a control existed; a second Unload changes nothing.
    ++ReleasedCount();
}

uint64_t frmCZKEM::Generation() { return ReleasedCount(); }

bool frmCZKEM::IsCurrent(const sdk::IZkemSdk* control) {
    return control && Control() && static_cast<const sdk::IZkemSdk*>(Control().get()) == control;
}

frmCZKEM::Use::Use() { ++Users(); }
frmCZKEM::Use::~Use() { --Users(); }
bool frmCZKEM::InUse() { return Users() > 0; }

}  // namespace qv
