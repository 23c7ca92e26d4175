/*
 * Splits text at the first colon, parses the address and then the port, and builds the end point
 * through the checking factory.
 */
#include "comm/IPEndPointStatic.h"

#include <string>

#include "comm/IPAddressStatic.h"
#include "core/Int32.h"
#include "platform/classlib/Exception.h"

namespace qv {

bool IPEndPointStatic::TryParse(std::string_view text, std::shared_ptr<IPEndPoint>& endPoint,
                                int32_t defaultPort) {
    // Cleared first, so the caller's pointer is also null when a bad port raises.
    endPoint = nullptr;
    if (text.empty()) return false;
    const size_t colon = text.find(':');
    std::shared_ptr<const IPAddress> address;
    if (!IPAddressStatic::TryParse(text.substr(0, colon), address)) return false;
    int32_t port = defaultPort;
    // Everything after the first colon must be one number, so 80:90 fails, as does an empty port.
    if (colon != std::string_view::npos && !Int32::TryParse(text.substr(colon + 1), port)) return false;
    endPoint = NewIPEndPoint(std::move(address), port);
    return true;
}

std::shared_ptr<IPEndPoint> IPEndPointStatic::Parse(std::string_view text, int32_t defaultPort) {
    std::shared_ptr<IPEndPoint> endPoint;
    if (!TryParse(text, endPoint, defaultPort))
        throw classlib::FormatException("Invalid Uri format <" + std::string(text) + ">.");
    return endPoint;
}

}  // namespace qv
