#include "anviz_handpunch/HandPunchFamily.h"

#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiEthLoop.h"
#include "anviz_handpunch/RsiLanLoop.h"
#include "core/SessionFamilies.h"

namespace qv {

void HandPunchFamily::Register() {
    try {
        RsiDepartments::Instance().Load();
    } catch (...) {
    }
    SessionFamilies& f = SessionFamilies::Instance();
    f.CommLoopRSI = [] { RsiCommLoop::CommLoopRSI(); };
    f.LANLoopRSI = [] { RsiLanLoop::LANLoopRSI(); };
    f.EthLoopRSI = [](int16_t& selectedOnly) { RsiEthLoop::EthLoopRSI(selectedOnly); };
    f.RsiClocks = []() -> IRsiCommunicator* { return RsiCommLoop::Communicator(); };
    f.StopRsiPolling = [] {
        if (RsiCommunicator* rsi = RsiCommLoop::Communicator()) rsi->StopPolling();
    };
}

}  // namespace qv
