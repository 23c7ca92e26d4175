/*
 * Turns a caught exception into one number by its dynamic type, testing for a runtime error before
 * the general exception.
 */
#include "zon/ZonError.h"

#include "platform/classlib/Exception.h"

namespace qv {

int32_t ZonError::Number(const std::exception& error) {
    if (const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error)) return runtime->Number();
    if (const auto* exception = dynamic_cast<const classlib::Exception*>(&error)) return exception->HResult();
    return 0;
}

}  // namespace qv
