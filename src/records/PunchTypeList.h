#pragma once
// The punch-type lists of the department and job filling: a blank-separated text
// such as " I PI LO ", searched for the punch type with a blank on each side.
#include <string>
#include <string_view>

namespace qv {

class PunchTypeList {
  public:
    // Case-sensitive, so "i" is not in " I ".
    static bool Contains(std::string_view list, std::string_view punchType) {
        std::string needle;
        needle.reserve(punchType.size() + 2);
        needle.append(" ").append(punchType).append(" ");
        return list.find(needle) != std::string_view::npos;
    }
};

}  // namespace qv
