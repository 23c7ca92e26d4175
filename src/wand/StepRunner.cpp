#include "wand/StepRunner.h"

#include "core/StepErrors.h"

namespace qv {

bool StepRunner::Quietly(const std::function<void()>& step) {
    // Passed over, never lost: the debug log has it, the event log the first of its kind.
    return StepErrors::Quietly("Wand step", step);
}

}  // namespace qv
