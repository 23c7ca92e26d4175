#pragma once
// The clock's system information: serial number, terminal password, match
// precision and sleep time.
#include <cstdint>
#include <string>

#include "tclink/TcLinkObject.h"

namespace tclink {

enum class MatchPrecision : int32_t { Normal = 0, Good = 1, Exact = 2 };

class SystemInfo : public TcLinkObject {
  public:
    // False when there is no other record.
    bool Equals(const SystemInfo* other) const;
    void Parse(const std::string& data);

    std::string SerialNumber;
    std::string TerminalPassword;
    // Any number the clock sends is kept.
    ::tclink::MatchPrecision MatchPrecision = ::tclink::MatchPrecision::Normal;
    int32_t AutomaticDormancy = 0;
};

}  // namespace tclink
