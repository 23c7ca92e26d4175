/*
 * Hands the fixed result code, message and inner exception to the base.
 */
#include "common/TimeoutException.h"

namespace qv {

TimeoutException::TimeoutException(std::string message, std::shared_ptr<const Exception> inner)
    : PersistableException(kResultCode, std::move(message), std::move(inner)) {}

}  // namespace qv
