/*
 * Groups the include rules of the file by location: a "location" line picks the current filter,
 * and the rule lines after it add to that one. Other keys, such as "mgr", are passed over here.
 */
#include "ats/ATSFilterList.h"

#include "ats/ATSFilterFile.h"
#include "platform/classlib/Exception.h"

namespace qv {

ATSFilterList::ATSFilterList() {
    std::shared_ptr<ATSEmployeeFilter> current;
    auto filter = [&]() -> ATSEmployeeFilter& {
        if (!current) throw classlib::RuntimeError(91, "A rule of ATSFilter.txt stands before the first location.");
        return *current;
    };
    ATSFilterFile::Read([&](const std::string& key, const std::optional<std::string>& value) {
        if (key == "location") {
            const std::string& location = ATSFilterFile::Required(value);
            // A repeated location goes on filling its earlier filter. Once an "all" section
            // exists, GetFilter returns that one for whatever name follows, so the rules of later
            // sections join it.
            current = GetFilter(location);
            if (!current) {
                current = std::make_shared<ATSEmployeeFilter>();
                filters_[ATSFilterFile::Lower(location)] = current;
            }
        } else if (key == "badge id" || key == "badgeid" || key == "badge") {
            filter().AddBadgeID(ATSFilterFile::Required(value));
        } else if (key == "departmentid" || key == "department id" || key == "department") {
            filter().AddDepartment(ATSFilterFile::Required(value));
        } else if (key == "range") {
            filter().AddRange(ATSFilterFile::Required(value));
        }
    });
}

std::shared_ptr<ATSEmployeeFilter> ATSFilterList::GetFilter(const std::string& location) const {
    if (auto all = filters_.find("all"); all != filters_.end()) return all->second;
    // The keys are stored in lower case, so "FRONT" and "front" find the same section.
    const auto found = filters_.find(ATSFilterFile::Lower(location));
    return found == filters_.end() ? nullptr : found->second;
}

}  // namespace qv
