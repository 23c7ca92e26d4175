/*
 * The comparer holds no state, so one object, built at the first call, can serve any number of
 * queues.
 */
#include "core/NormalPriorityComparer.h"

namespace qv {

const std::shared_ptr<const NormalPriorityComparer>& NormalPriorityComparer::Instance() {
    static const std::shared_ptr<const NormalPriorityComparer> instance =
        std::make_shared<NormalPriorityComparer>();
    return instance;
}

}  // namespace qv
