#include "anviz_handpunch/AnvizFamily.h"

#include "anviz_handpunch/DSeriesSession.h"
#include "anviz_handpunch/TcSession.h"
#include "core/SessionFamilies.h"

namespace qv {

void AnvizFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.CommLoopTC = [] { TcSession::CommLoopTC(); };
    families.CommLoopTCB = [] { DSeriesSession::CommLoopTCB(); };
}

}  // namespace qv
