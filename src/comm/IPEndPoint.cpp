/*
 * Checks, compares, hashes and prints an address and port pair. The address can be missing, after
 * default construction or SetAddress; hashing and printing then raise error 91, comparing gives
 * false, and cloning raises the factory's null-address error.
 */
#include "comm/IPEndPoint.h"

#include "comm/IPEndPointStatic.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {

// An end point whose address was set to none: the object variable is not set.
const IPAddress& AddressOf(const std::shared_ptr<const IPAddress>& address) {
    if (!address) throw classlib::RuntimeError(91);
    return *address;
}

}  // namespace

void IPEndPoint::SetPort(int32_t port) {
    if (port < IPEndPointStatic::MinPort() || port > IPEndPointStatic::MaxPort())
        throw classlib::ArgumentOutOfRangeException("Port", std::to_string(port),
                                                    "Port cannot be less than 0 or greater than 65535.");
    port_ = port;
}

bool IPEndPoint::Equals(const IPEndPoint& other) const {
    // Must precede the hash comparison, since GetHashCode raises on a missing address.
    if (!address_ || !other.address_) return false;
    return GetHashCode() == other.GetHashCode() && address_->Equals(*other.address_) && port_ == other.port_;
}

int32_t IPEndPoint::GetHashCode() const {
    return AddressOf(address_).GetHashCode() ^ port_;
}

std::string IPEndPoint::ToString() const {
    return AddressOf(address_).ToString() + ":" + std::to_string(port_);
}

std::shared_ptr<IPEndPoint> IPEndPoint::Clone() const {
    return NewIPEndPoint(address_, port_);
}

std::shared_ptr<IPEndPoint> NewIPEndPoint(std::shared_ptr<const IPAddress> address, int32_t port) {
    if (!address) throw classlib::ArgumentNullException("Address", "Address cannot be Nothing.");
    auto endPoint = std::make_shared<IPEndPoint>();
    endPoint->SetPort(port);
    endPoint->SetAddress(std::move(address));
    return endPoint;
}

}  // namespace qv
