/*
 * Collects include rules and tests employees against them. One matching rule is enough and no rule
 * excludes, so a filter without rules includes nobody. Texts are lowered both when stored and when
 * looked up; the two sides must stay alike.
 */
#include "ats/ATSEmployeeFilter.h"

#include "ats/ATSEmployee.h"
#include "ats/ATSFilterFile.h"

namespace qv {

namespace {
// A badge text that is a whole number, as a number.
std::optional<double> WholeNumber(const std::string& text) {
    // Up to 15 digits a double holds each whole number exactly, so range limits compare without
    // rounding.
    if (text.empty() || text.size() > 15) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stod(text);
}
}  // namespace

void ATSEmployeeFilter::AddBadgeID(const std::string& badge) {
    if (ATSFilterFile::IsAll(badge)) {
        includeAll_ = true;
    } else {
        badges_.insert(ATSFilterFile::Lower(badge));
    }
}

void ATSEmployeeFilter::AddDepartment(const std::string& department) {
    if (ATSFilterFile::IsAll(department)) {
        includeAll_ = true;
    } else {
        departments_.insert(ATSFilterFile::Lower(department));
    }
}

void ATSEmployeeFilter::AddRange(const std::string& text) {
    Range range;
    // Parsed before it is stored, so a text that raises leaves the list of ranges unchanged.
    range.Parse(text);
    ranges_.push_back(range);
}

bool ATSEmployeeFilter::Include(const ATSEmployee& employee) const {
    if (includeAll_) return true;
    if (badges_.count(ATSFilterFile::Lower(employee.BadgeId()))) return true;
    if (departments_.count(ATSFilterFile::Lower(employee.Department()))) return true;
    // Ranges compare by number, the sets above by text: badge "0042" counts as 42 here but does
    // not match a listed "42".
    const std::optional<double> badge = WholeNumber(employee.BadgeId());
    if (!badge) return false;
    for (const Range& range : ranges_)
        if (range.Contains(classlib::Variant(*badge))) return true;
    return false;
}

}  // namespace qv
