/*
 * Binds the fixed result code to the persistable base and offers a factory that takes just a
 * message.
 */
#include "common/ItemNotFoundException.h"

namespace qv {

ItemNotFoundException::ItemNotFoundException(std::string message, std::shared_ptr<const Exception> inner)
    : PersistableException(kResultCode, std::move(message), std::move(inner)) {}

ItemNotFoundException NewItemNotFoundException(const std::string& message) {
    return ItemNotFoundException(message);
}

}  // namespace qv
