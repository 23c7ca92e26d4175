/*
 * Static helpers without shared state, each usable alone: centring, optional integer arguments,
 * folder creation and number conversion. Rounding goes half to even through classlib, while
 * failures come back as a result or as an exception, depending on the method.
 */
#include "core/Tools.h"

#include <filesystem>
#include <system_error>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"

namespace qv {

using classlib::Variant;

std::string Tools::CenterText(const std::string& text, int32_t width) {
    const auto length = static_cast<int64_t>(text.size());
    // Also catches a negative width, which must not reach the conversion to size_t below.
    if (length >= width) return text;
    const int64_t surplus = width - length;
    // A surplus of 5 gives 2.5 and so 2 blanks on the left; 7 gives 3.5 and so 4.
    const auto left = static_cast<size_t>(classlib::RoundHalfEven(static_cast<double>(surplus) / 2));
    std::string result(left, ' ');
    result += text;
    result.resize(static_cast<size_t>(width), ' ');
    return result;
}

void Tools::CenterForm(IFormGeometry& form) {
    // Rounded to whole units first, then halved with the fraction dropped.
    const auto half = [](double free) { return static_cast<long>(classlib::RoundHalfEven(free)) / 2; };
    form.Move(half(form.ScreenWidth() - form.Width()), half(form.ScreenHeight() - form.Height()));
}

int32_t Tools::GetOptionalInteger(const std::optional<Variant>& value, int32_t defaultValue) {
    if (!value) return defaultValue;
    if (!value->IsInteger()) throw classlib::ArgumentException("The Optional value must be an integer type.");
    return value->AsInteger();
}

bool Tools::EnsureFolderExists(const std::string& path) {
    if (path.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = classlib::Paths::FromStored(path);
    if (fs::exists(folder, ec)) return fs::is_directory(folder, ec);
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

int32_t Tools::ToLong(const Variant& value) {
    // Text such as "14 days" is not numeric as a whole, so Val takes its leading 14.
    if (classlib::IsNumeric(value)) return classlib::CLng(value);
    return classlib::CLng(Variant(classlib::Val(value)));
}

}  // namespace qv
