/*
 * Formats and hashes an address from its four stored bytes, and builds shared addresses from byte
 * lists after checking their length.
 */
#include "comm/IPAddress.h"

#include <cstdio>

#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"

namespace qv {

std::string IPAddress::ToString(bool padded) const {
    std::string text;
    for (uint8_t b : bytes_) {
        char piece[8];
        std::snprintf(piece, sizeof piece, padded ? "%03u." : "%u.", static_cast<unsigned>(b));
        text += piece;
    }
    // Each byte was written with a dot after it, so 10.0.0.1. loses its last character; four bytes
    // guarantee the text is not empty.
    text.pop_back();
    return text;
}

int32_t IPAddress::GetHashCode() const {
    return classlib::Strings::BytesToInt32(bytes_.data());
}

std::shared_ptr<const IPAddress> NewIPAddress(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) throw classlib::ArgumentNullException("Address", "Address cannot be null.");
    if (bytes->size() != 4) throw classlib::ArgumentException("Address must be 4 bytes.", "Address");
    return std::make_shared<const IPAddress>(
        std::array<uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]});
}

}  // namespace qv
