#pragma once
// Anything that text can be read from and written to.
#include <string>

namespace qv {

class IConnection {
  public:
    virtual ~IConnection() = default;
    // The text that arrived since the last read, possibly empty; never waits.
    virtual std::string Read() = 0;
    virtual void WriteText(const std::string& text) = 0;
};

}  // namespace qv
