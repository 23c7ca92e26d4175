/*
 * Fills the session control's table with functions that lead to the fingerprint classes.
 */
#include "fingerprint/FingerprintFamily.h"

#include "core/SessionFamilies.h"
#include "fingerprint/Kx7HostSession.h"
#include "fingerprint/Kx7PollSession.h"
#include "fingerprint/Kx7TaskManager.h"

namespace qv {

void FingerprintFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    // A task manager is made for each call and dropped after it, so nothing is carried from one
    // call to the next.
    families.CreateAddAllEmployees = [](const std::string& clockId) { Kx7TaskManager().CreateAddAllEmployees(clockId); };
    families.DeleteAllTasks = [](const std::string& clockId) { Kx7TaskManager().DeleteAllTasks(clockId); };
    families.BuildTimedPollList = [] { Kx7PollSession::BuildTimedPollList(); };
    families.BuildSelectedPollList = [] { Kx7PollSession::BuildSelectedPollList(); };
    families.NewKx7HostManager = [] { return std::make_unique<Kx7HostSession>(); };
}

}  // namespace qv
