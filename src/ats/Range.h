#pragma once
// A range of badge numbers, dates or texts from "ATSFilter.txt" ("100 to 200").
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class Range {
  public:
    // Both bounds included; false when the value cannot be compared with them
    // (a number is never within a range of texts).
    bool Contains(const classlib::Variant& value) const;
    // "low to high" ("to" in any case): dates when the first part reads as a
    // date, else numbers when it reads as a number, else texts. Other than two
    // parts raises RuntimeError 5 "Invalid Range Format - Requires "to"".
    void Parse(const std::string& text);
    void Init(const classlib::Variant& low, const classlib::Variant& high);

  private:
    classlib::Variant low_;
    classlib::Variant high_;
};

}  // namespace qv
