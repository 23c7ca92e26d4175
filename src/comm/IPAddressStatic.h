#pragma once
// Shared functions of IPv4 addresses: the text parser, byte-order swaps and
// the three constant addresses.
#include <cstdint>
#include <memory>
#include <string_view>

#include "comm/IPAddress.h"
#include "platform/classlib/Variant.h"

namespace qv {

class IPAddressStatic {
  public:
    // Raises classlib::FormatException "Invalid IP Address format." when TryParse fails.
    static std::shared_ptr<const IPAddress> Parse(std::string_view text);
    // The classic one-to-four-part form (a, a.b, a.b.c, a.b.c.d; the last part
    // fills the bytes left). Never raises; on failure address is left as it was.
    static bool TryParse(std::string_view text, std::shared_ptr<const IPAddress>& address);

    // Reverses the byte order; the two directions are one operation.
    static int16_t NetworkToHostOrder(int16_t value);
    static int32_t NetworkToHostOrder(int32_t value);
    // For a Variant holding an Integer or a Long; any other kind raises
    // classlib::ArgumentException "Invalid value. Long or Integer is required." naming "Value".
    static classlib::Variant NetworkToHostOrder(const classlib::Variant& value);
    static int16_t HostToNetworkOrder(int16_t value) { return NetworkToHostOrder(value); }
    static int32_t HostToNetworkOrder(int32_t value) { return NetworkToHostOrder(value); }
    static classlib::Variant HostToNetworkOrder(const classlib::Variant& value) {
        return NetworkToHostOrder(value);
    }

    // Any 127.x.x.x. A null address raises classlib::ArgumentNullException
    // "Address cannot be Nothing." naming "Address".
    static bool IsLoopback(const std::shared_ptr<const IPAddress>& address);

    // Each returns the same object on every call.
    static const std::shared_ptr<const IPAddress>& AnyAddress();
    static const std::shared_ptr<const IPAddress>& Broadcast();
    static const std::shared_ptr<const IPAddress>& Loopback();
};

}  // namespace qv
