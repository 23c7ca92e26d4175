/*
 * Defines the error for a failed lookup by name, with its own result code, default message and
 * type name; saving and restoring come from the base class.
 */
#pragma once
// Raised when something looked up by name is not there.
#include "common/PersistableException.h"

namespace qv {

class ItemNotFoundException : public PersistableException {
  public:
    static constexpr int32_t kResultCode = 453;

    explicit ItemNotFoundException(std::string message = "The specified item was not found.",
                                   std::shared_ptr<const Exception> inner = nullptr);

    std::string TypeName() const override { return "QVComm.ItemNotFoundException"; }
    // Copies as this very type, so a holder of a base pointer keeps the type name.
    std::shared_ptr<const Exception> Clone() const override {
        return std::make_shared<ItemNotFoundException>(*this);
    }
};

ItemNotFoundException NewItemNotFoundException(const std::string& message);

}  // namespace qv
