/*
 * Gives one exception kind its result code, default message and type name.
 */
#pragma once
// Raised when a peer stays silent too long.
#include "common/PersistableException.h"

namespace qv {

class TimeoutException : public PersistableException {
  public:
    static constexpr int32_t kResultCode = 440;

    explicit TimeoutException(std::string message = "A timeout has occurred.",
                              std::shared_ptr<const Exception> inner = nullptr);

    std::string TypeName() const override { return "QVComm.TimeoutException"; }
    // Copies through the concrete type, so a copy held as Exception is still a TimeoutException.
    std::shared_ptr<const Exception> Clone() const override {
        return std::make_shared<TimeoutException>(*this);
    }
};

}  // namespace qv
