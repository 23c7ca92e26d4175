#include "ats/AtsAutoStatus.h"

#include "ats/AtsSessionSteps.h"
#include "core/IMainWindow.h"

namespace qv {

using S = AtsSessionSteps;

void AtsAutoStatus::Waiting(IPollList& grid) { next_.Waiting(grid, outcome_); }

void AtsAutoStatus::Polled(const std::string& name, const std::string& outcome) {
    outcome_ = name + " polled: " + outcome + ".";
    // The next wait is announced again, after this poll's lines.
    next_.Forget();
    S::Quietly("ATS Auto status", [&] { S::Window().SetStatusCaption(outcome_); });
}

}  // namespace qv
