#pragma once
// Small procedures shared by every subsystem.
#include <cstdint>
#include <optional>

#include "platform/classlib/Variant.h"

namespace qv {

class Tools {
  public:
    // The rule for optional integer arguments: an 8-, 16- or 32-bit integer is
    // taken as it is, a left-out argument (nullopt) gives defaultValue, anything
    // else raises classlib::ArgumentException "The Optional value must be an integer type.".
    static int32_t GetOptionalInteger(const std::optional<classlib::Variant>& value, int32_t defaultValue);
};

}  // namespace qv
