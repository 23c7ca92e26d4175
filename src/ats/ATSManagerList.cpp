/*
 * Collects the managers' badges of the file by location, in file order, passing over the include
 * rules. GetList hands out a pointer into this object, so the object must outlive its use.
 */
#include "ats/ATSManagerList.h"

#include <algorithm>

#include "ats/ATSFilterFile.h"
#include "platform/classlib/Exception.h"

namespace qv {

ATSManagerList::ATSManagerList() {
    std::vector<std::string>* current = nullptr;
    ATSFilterFile::Read([&](const std::string& key, const std::optional<std::string>& value) {
        if (key == "location") {
            // A location without managers gets an empty list, not a missing one; a repeated
            // location goes on with its earlier list.
            current = &lists_[ATSFilterFile::Lower(ATSFilterFile::Required(value))];
        } else if (key == "mgr") {
            const std::string& badge = ATSFilterFile::Required(value);
            if (!current) throw classlib::RuntimeError(91, "A manager of ATSFilter.txt stands before the first location.");
            // Badges are compared as text, so "5" and "05" count as two managers.
            if (std::find(current->begin(), current->end(), badge) != current->end())
                throw classlib::RuntimeError(457, "Manager " + badge + " is listed twice for one location in ATSFilter.txt.");
            current->push_back(badge);
        }
    });
}

const std::vector<std::string>* ATSManagerList::GetList(const std::string& location) const {
    // An "all" section hides the others even when it lists no managers itself.
    if (auto all = lists_.find("all"); all != lists_.end()) return &all->second;
    const auto found = lists_.find(ATSFilterFile::Lower(location));
    return found == lists_.end() ? nullptr : &found->second;
}

}  // namespace qv
