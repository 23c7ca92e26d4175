/*
 * Fills two slots of the shared session table with lambdas that enter the ATS comm and LAN loops.
 */
#include "ats/AtsFamily.h"

#include "ats/AtsCommLoop.h"
#include "ats/AtsLanLoop.h"
#include "core/SessionFamilies.h"

namespace qv {

void AtsFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.CommLoopATS = [] { AtsCommLoop::CommLoopATS(); };
    families.LANLoopATS = [] { AtsLanLoop::LANLoopATS(); };
}

}  // namespace qv
