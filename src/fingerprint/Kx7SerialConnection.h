#pragma once
// A fingerprint clock on the PC's serial line: the control's serial connect
// on the port with the clock's device number, at 9600 baud.
#include "fingerprint/IKx7Connection.h"

namespace qv {

class Kx7SerialConnection : public IKx7Connection {
  public:
    static constexpr int32_t kBaudRate = 9600;

    void Init(int32_t port, int32_t deviceNumber);

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const { return connected_; }
    sdk::IZkemSdk& CZKEM() override;
    std::string Target() const override;
    int32_t DeviceNumber() const override { return deviceNumber_; }

  private:
    int32_t port_ = 0;
    int32_t deviceNumber_ = 0;
    bool connected_ = false;
};

}  // namespace qv
