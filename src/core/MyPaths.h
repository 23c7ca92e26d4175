#pragma once
// The database paths of the installation and the current company, read
// afresh at each call.
#include <string>

namespace qv {

class MyPaths {
  public:
    // The current company's clock database, without extension. Without a
    // current company it raises RuntimeError 91.
    std::string QuorivelDatabase() const;
    // The company database of the process-wide company list.
    std::string CompanyDatabase() const;
    // The working folder (not the installation's data folder).
    std::string DataDirectory() const;
};

}  // namespace qv
