#include "wand/StepRunner.h"

#include <exception>

namespace qv {

bool StepRunner::Quietly(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qv
