#include "core/Tools.h"

#include "platform/classlib/Exception.h"

namespace qv {

int32_t Tools::GetOptionalInteger(const std::optional<classlib::Variant>& value, int32_t defaultValue) {
    if (!value) return defaultValue;
    if (!value->IsInteger()) throw classlib::ArgumentException("The Optional value must be an integer type.");
    return value->AsInteger();
}

}  // namespace qv
