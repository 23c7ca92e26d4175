/*
 * Stores callables for the ZON loops in the one shared table; a loop starts only when its entry is
 * called.
 */
#include "zon/ZonFamily.h"

#include "core/SessionFamilies.h"
#include "zon/ZonCommLoop.h"
#include "zon/ZonLanLoop.h"
#include "zon/ZonOutBound.h"

namespace qv {

void ZonFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.CommLoop = [] { ZonCommLoop::CommLoop(); };
    ZonLanLoop::Register(families);
    ZonOutBound::Register();
}

}  // namespace qv
