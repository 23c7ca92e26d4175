#pragma once
// The wand operations run each step with its failure passed over: the step
// is skipped and the next one runs.
#include <functional>

namespace qv {

class StepRunner {
  public:
    // True when the step ran to its end.
    static bool Quietly(const std::function<void()>& step);
};

}  // namespace qv
