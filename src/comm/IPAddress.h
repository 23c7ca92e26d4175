#pragma once
// An IPv4 address: four bytes in the order dotted text writes them (network
// byte order). Never changes once made, so one instance may be shared.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class IPAddress {
  public:
    explicit IPAddress(const std::array<uint8_t, 4>& bytes) : bytes_(bytes) {}

    // A copy of the four bytes.
    std::vector<uint8_t> GetAddressBytes() const { return {bytes_.begin(), bytes_.end()}; }
    // "192.168.1.10"; padded: "192.168.001.010".
    std::string ToString(bool padded = false) const;
    bool Equals(const IPAddress& other) const { return GetHashCode() == other.GetHashCode(); }
    // A null address is never equal.
    bool Equals(const std::shared_ptr<const IPAddress>& other) const { return other && Equals(*other); }
    // The bytes as one integer, first byte least significant.
    int32_t GetHashCode() const;

    friend bool operator==(const IPAddress& a, const IPAddress& b) { return a.Equals(b); }

  private:
    std::array<uint8_t, 4> bytes_;
};

// Raises classlib::ArgumentNullException "Address cannot be null." for nullopt and
// classlib::ArgumentException "Address must be 4 bytes." for another length (both name "Address").
std::shared_ptr<const IPAddress> NewIPAddress(const std::optional<std::vector<uint8_t>>& bytes);

}  // namespace qv
