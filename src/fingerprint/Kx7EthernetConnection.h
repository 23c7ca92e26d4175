#pragma once
// A fingerprint clock on TCP/IP: "address[:port]", port 4370 by default;
// the device number is always 1.
#include <string>

#include "fingerprint/IKx7Connection.h"

namespace qv {

class Kx7EthernetConnection : public IKx7Connection {
  public:
    static constexpr int32_t kDefaultPort = 4370;

    // The address is cut at every ":": the first piece, trimmed, is the host
    // (not checked); the second the port, the number it begins with (0 when
    // none). The empty text raises RuntimeError 9.
    void Init(const std::string& address);

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const { return connected_; }
    sdk::IZkemSdk& CZKEM() override;
    std::string Target() const override;
    int32_t DeviceNumber() const override { return 1; }

    const std::string& HostAddress() const { return host_; }
    double TcpPort() const { return port_; }

  private:
    std::string host_;
    double port_ = kDefaultPort;
    bool connected_ = false;
};

}  // namespace qv
