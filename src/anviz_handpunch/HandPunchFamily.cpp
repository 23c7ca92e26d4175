#include "anviz_handpunch/HandPunchFamily.h"

#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiLanLoop.h"
#include "core/SessionFamilies.h"

namespace qv {

void HandPunchFamily::Register() {
    try {
        RsiDepartments::Instance().Load();
    } catch (...) {
    }
    SessionFamilies::Instance().LANLoopRSI = [] { RsiLanLoop::LANLoopRSI(); };
}

}  // namespace qv
