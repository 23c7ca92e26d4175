/*
 * Holds a low and a high bound and tells whether a value lies between them, both ends included.
 * Parse cuts a text at "to", picks one kind from the first part and stores both bounds through
 * Init; Contains then orders a value against each bound with Compare. Parse or Init has to run
 * before Contains, which reads the bounds they store.
 */
#include "ats/Range.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {

std::vector<std::string> SplitAtTo(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty text. "100 to 200"
    // matches at i = 4 and gives "100 " and " 200", with the spaces kept.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) == 't' &&
            std::tolower(static_cast<unsigned char>(text[i + 1])) == 'o') {
            parts.push_back(text.substr(from, i - from));
            from = i + 2;
            ++i;
        }
    }
    parts.push_back(text.substr(from));
    return parts;
}

// -1, 0 or 1; nothing when the two cannot be compared.
std::optional<int> Compare(const classlib::Variant& a, const classlib::Variant& b) {
    if (a.IsText() != b.IsText()) return std::nullopt;
    if (a.IsText()) {
        const int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // A date counts as its numeric value, so dates and numbers can be ordered against each other.
    // An exception from CDbl ends up as false in Contains.
    const double x = a.IsDate() ? a.AsDate().value : classlib::CDbl(a);
    const double y = b.IsDate() ? b.AsDate().value : classlib::CDbl(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

void Range::Init(const classlib::Variant& low, const classlib::Variant& high) {
    low_ = low;
    high_ = high;
}

void Range::Parse(const std::string& text) {
    const std::vector<std::string> parts = SplitAtTo(text);
    if (parts.size() != 2) throw classlib::RuntimeError(5, "Invalid Range Format - Requires \"to\"");
    const classlib::Variant first(parts[0]), second(parts[1]);
    // The date test comes first, so a text that passes both tests becomes a date.
    if (classlib::IsDate(first)) {
        Init(classlib::Variant(classlib::CDate(first)), classlib::Variant(classlib::CDate(second)));
    } else if (classlib::IsNumeric(first)) {
        Init(classlib::Variant(classlib::Val(parts[0])), classlib::Variant(classlib::Val(parts[1])));
    } else {
        Init(first, second);
    }
}

bool Range::Contains(const classlib::Variant& value) const {
    try {
        const auto low = Compare(value, low_);
        const auto high = Compare(value, high_);
        return low && high && *low >= 0 && *high <= 0;
    } catch (const classlib::Exception&) {
        return false;
    }
}

}  // namespace qv
