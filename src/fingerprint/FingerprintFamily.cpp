#include "fingerprint/FingerprintFamily.h"

#include "core/SessionFamilies.h"
#include "fingerprint/Kx7TaskManager.h"

namespace qv {

void FingerprintFamily::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.CreateAddAllEmployees = [](const std::string& clockId) { Kx7TaskManager().CreateAddAllEmployees(clockId); };
    families.DeleteAllTasks = [](const std::string& clockId) { Kx7TaskManager().DeleteAllTasks(clockId); };
}

}  // namespace qv
