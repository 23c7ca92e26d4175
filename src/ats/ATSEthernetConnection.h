#pragma once
// An E-Series or CyberSeries clock on TCP (transmission method 4), speaking
// the classic framed protocol over one socket.
#include <cstdint>
#include <memory>
#include <string>

#include "ats/IATSConnection.h"

namespace qv {

class CSocketMaster;
class IPEndPoint;

class ATSEthernetConnection : public IATSConnection {
  public:
    // Milliseconds a TCP connection is waited for.
    static constexpr int kConnectTimeoutMs = 10000;

    ATSEthernetConnection();
    ~ATSEthernetConnection() override;

    int32_t TermId() const { return termId_; }
    const std::string& LocationName() const { return locationName_; }
    // Nothing when the address did not parse.
    const std::shared_ptr<IPEndPoint>& EndPoint() const { return endPoint_; }

    // An address without a port (or one that does not parse) is refused at
    // once; a refused connection ends the wait at once too.
    bool Connect() override;
    std::string Failure() const override { return failure_; }
    bool Send(const std::string& text) override;
    // The received text, then emptied.
    std::string Receive() override;
    void Disconnect() override;

    // The address is a dotted IPv4 address, optionally ":" and the port.
    void Init(int32_t locationId, std::string name, const std::string& address);

  private:
    bool Handshake();

    int32_t termId_ = 0;
    std::string locationName_;
    std::string address_;
    std::shared_ptr<IPEndPoint> endPoint_;
    std::unique_ptr<CSocketMaster> socket_;
    std::string received_;
    bool connected_ = false;
    // The socket's description of its last error, cleared at each Connect.
    std::string socketError_;
    std::string failure_;
    char unit_ = '!';
};

std::shared_ptr<ATSEthernetConnection> NewATSEthernetConnection(int32_t locationId, std::string name,
                                                                const std::string& address);

}  // namespace qv
