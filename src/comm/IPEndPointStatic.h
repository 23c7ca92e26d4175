#pragma once
// Shared functions of end points: the port bounds and the text parser.
#include <cstdint>
#include <memory>
#include <string_view>

#include "comm/IPEndPoint.h"

namespace qv {

class IPEndPointStatic {
  public:
    static constexpr int32_t MinPort() { return 0; }
    static constexpr int32_t MaxPort() { return 65535; }

    // "address" or "address:port"; the address as IPAddressStatic::TryParse reads
    // it, the port as Int32::TryParse; defaultPort when the text names none.
    // False (endPoint set to null) when the text does not parse. A port outside
    // 0..65535 is not a parse failure: it raises the port's range error.
    static bool TryParse(std::string_view text, std::shared_ptr<IPEndPoint>& endPoint, int32_t defaultPort);
    // Raises classlib::FormatException "Invalid Uri format <text>." when TryParse gives false.
    static std::shared_ptr<IPEndPoint> Parse(std::string_view text, int32_t defaultPort);
};

}  // namespace qv
