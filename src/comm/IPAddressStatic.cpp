/*
 * Turns dotted text into addresses, swaps byte order and supplies the fixed addresses. Parsing
 * splits the text into one to four integers, checks their ranges, then spreads them over four
 * bytes; the caller's pointer is assigned only at the end. The fixed addresses go through the same
 * parser on first use and stay in function-local statics.
 */
#include "comm/IPAddressStatic.h"

#include <vector>

#include "core/Int32.h"
#include "platform/classlib/Exception.h"

namespace qv {

bool IPAddressStatic::TryParse(std::string_view text, std::shared_ptr<const IPAddress>& address) {
    if (text.empty()) return false;
    std::vector<int32_t> parts;
    for (;;) {
        size_t dot = text.find('.');
        // Tested before the next part is read, so 1.2.3.4.5 fails with four parts stored.
        if (parts.size() == 4) return false;
        int32_t value = 0;
        if (!Int32::TryParse(text.substr(0, dot), value)) return false;
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] < 0 || parts[i] > 255) return false;

    // The last part fills the bytes the leading parts leave free.
    const int32_t last = parts.back();
    const size_t leading = parts.size() - 1;
    // A lone part skips the check: its limit would need a shift by 32, which is undefined for a
    // 32-bit value. So -1 passes and becomes 255.255.255.255. With two leading parts, 16 bits
    // remain and the limit is 65535.
    if (leading > 0) {
        const int32_t maxLast = static_cast<int32_t>((1u << (8 * (4 - leading))) - 1);
        if (last < 0 || last > maxLast) return false;
    }
    const auto bits = static_cast<uint32_t>(last);
    std::vector<uint8_t> bytes(4);
    // For 10.1.258, bytes 0 and 1 are 10 and 1; the last part then gives 258 >> 8 = 1 and the low
    // byte 2.
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = i < leading ? static_cast<uint8_t>(parts[i]) : static_cast<uint8_t>(bits >> (8 * (3 - i)));
    address = NewIPAddress(bytes);
    return true;
}

std::shared_ptr<const IPAddress> IPAddressStatic::Parse(std::string_view text) {
    std::shared_ptr<const IPAddress> address;
    if (!TryParse(text, address)) throw classlib::FormatException("Invalid IP Address format.");
    return address;
}

int16_t IPAddressStatic::NetworkToHostOrder(int16_t value) {
    // Unsigned, so the right shift brings in zeros instead of copies of the sign bit.
    auto bits = static_cast<uint16_t>(value);
    return static_cast<int16_t>(static_cast<uint16_t>(bits << 8 | bits >> 8));
}

int32_t IPAddressStatic::NetworkToHostOrder(int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>(bits << 24 | (bits & 0xFF00u) << 8 | (bits >> 8 & 0xFF00u) | bits >> 24);
}

classlib::Variant IPAddressStatic::NetworkToHostOrder(const classlib::Variant& value) {
    switch (value.kind()) {
        case classlib::Variant::Kind::Integer:
            // The cast selects the 16-bit swap: 128 gives -32768 here, but INT32_MIN through the
            // 32-bit one.
            return NetworkToHostOrder(static_cast<int16_t>(value.AsInteger()));
        case classlib::Variant::Kind::Long:
            return NetworkToHostOrder(value.AsInteger());
        default:
            throw classlib::ArgumentException("Invalid value. Long or Integer is required.", "Value");
    }
}

bool IPAddressStatic::IsLoopback(const std::shared_ptr<const IPAddress>& address) {
    if (!address) throw classlib::ArgumentNullException("Address", "Address cannot be Nothing.");
    return address->GetAddressBytes()[0] == 127;
}

const std::shared_ptr<const IPAddress>& IPAddressStatic::AnyAddress() {
    static const std::shared_ptr<const IPAddress> address = Parse("0.0.0.0");
    return address;
}

const std::shared_ptr<const IPAddress>& IPAddressStatic::Broadcast() {
    static const std::shared_ptr<const IPAddress> address = Parse("255.255.255.255");
    return address;
}

const std::shared_ptr<const IPAddress>& IPAddressStatic::Loopback() {
    static const std::shared_ptr<const IPAddress> address = Parse("127.0.0.1");
    return address;
}

}  // namespace qv
