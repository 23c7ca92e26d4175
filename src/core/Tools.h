#pragma once
// Small procedures shared by every subsystem.
#include <cstdint>
#include <optional>
#include <string>

#include "core/IFormGeometry.h"
#include "platform/classlib/Variant.h"

namespace qv {

class Tools {
  public:
    // text padded with blanks to width, the surplus split with the left part
    // rounded half to even; a text of width characters or more is unchanged.
    static std::string CenterText(const std::string& text, int32_t width);
    // Moves the form to the middle of the screen.
    static void CenterForm(IFormGeometry& form);
    // The rule for optional integer arguments: an 8-, 16- or 32-bit integer is
    // taken as it is, a left-out argument (nullopt) gives defaultValue, anything
    // else raises classlib::ArgumentException "The Optional value must be an integer type.".
    static int32_t GetOptionalInteger(const std::optional<classlib::Variant>& value, int32_t defaultValue);
    // Creates the folder (and its parents) when missing. True for the empty
    // path; false when a file has that name or the folder cannot be made.
    static bool EnsureFolderExists(const std::string& path);
    // A numeric value rounded half to even (out of range raises RuntimeError
    // 6); anything else by its leading number (Null and Empty give 0).
    static int32_t ToLong(const classlib::Variant& value);
};

}  // namespace qv
