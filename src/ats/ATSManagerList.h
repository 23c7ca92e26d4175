#pragma once
// The manager badges of every location of "ATSFilter.txt" ("mgr" lines),
// read when made. An "all" section answers for every location.
#include <map>
#include <string>
#include <vector>

namespace qv {

class ATSManagerList {
  public:
    // Reads the file; a manager given twice in one section, a "mgr" line
    // before the first "location" or without "=" raise.
    ATSManagerList();
    // The badges of the "all" section, else of the location, in file order; nothing when neither.
    const std::vector<std::string>* GetList(const std::string& location) const;

  private:
    std::map<std::string, std::vector<std::string>> lists_;
};

}  // namespace qv
