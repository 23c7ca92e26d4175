#pragma once
// An IPv4 end point: an address (shared, never copied) and a port 0..65535.
#include <cstdint>
#include <memory>
#include <string>

#include "comm/IPAddress.h"

namespace qv {

class IPEndPoint {
  public:
    const std::shared_ptr<const IPAddress>& Address() const { return address_; }
    // Not checked here; NewIPEndPoint refuses a null address.
    void SetAddress(std::shared_ptr<const IPAddress> address) { address_ = std::move(address); }
    int32_t Port() const { return port_; }
    // Outside 0..65535 raises classlib::ArgumentOutOfRangeException
    // "Port cannot be less than 0 or greater than 65535." naming "Port"; the port stays.
    void SetPort(int32_t port);

    // Same address and port; never raises (a missing address gives false).
    bool Equals(const IPEndPoint& other) const;
    bool Equals(const std::shared_ptr<const IPEndPoint>& other) const { return other && Equals(*other); }
    // The address's hash xor the port.
    int32_t GetHashCode() const;
    // "10.0.0.5:4001".
    std::string ToString() const;
    // A new end point on the same address object and port.
    std::shared_ptr<IPEndPoint> Clone() const;

    friend bool operator==(const IPEndPoint& a, const IPEndPoint& b) { return a.Equals(b); }

  private:
    std::shared_ptr<const IPAddress> address_;
    int32_t port_ = 0;
};

// A null address raises classlib::ArgumentNullException "Address cannot be Nothing."
// naming "Address"; a bad port raises as SetPort does.
std::shared_ptr<IPEndPoint> NewIPEndPoint(std::shared_ptr<const IPAddress> address, int32_t port);

}  // namespace qv
