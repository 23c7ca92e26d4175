#pragma once
// The class library's composite formatting: "{index[,alignment][:format]}"
// with "{{" and "}}" for braces. Numbers: D X N F G E P C and digit
// patterns ("000", "#,##0.00"); dates: standard d D t T f F g G M Y s u and
// custom patterns (yyyy yy y, MMMM MMM MM M, dd d ddd dddd, HH H hh h, mm m =
// minute, ss s, fff, tt t, "%M" for one letter alone), US English. Text and
// Booleans ignore the format; Empty and Null write nothing. For VB Format
// patterns ("hh:nn", "mm" as the month) use VbFormat.h instead.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/classlib/Variant.h"

namespace classlib {

// One value as its ToString(format) writes it; "" is the general form.
// A format the value's kind does not know raises FormatException.
std::string FormatValue(const Variant& value, std::string_view format);

// A bad format text or an index beyond the arguments raises FormatException.
std::string CompositeFormatList(std::string_view format, const std::vector<Variant>& args);

// Any integer, floating-point, text, date or Variant argument as a Variant.
template <class T>
Variant ToVariant(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, Variant> || std::is_same_v<T, OleDate>) {
        return Variant(value);
    } else if constexpr (std::is_integral_v<T>) {
        if (std::in_range<int32_t>(value)) return Variant(static_cast<int32_t>(value));
        return Variant(static_cast<double>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return Variant(static_cast<double>(value));
    } else {
        return Variant(std::string(value));
    }
}

template <class... Args>
std::string CompositeFormat(std::string_view format, const Args&... args) {
    return CompositeFormatList(format, std::vector<Variant>{ToVariant(args)...});
}

}  // namespace classlib
