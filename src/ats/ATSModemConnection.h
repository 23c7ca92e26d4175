#pragma once
// An ATS clock behind a dial-up modem on the main window's serial port
// (transmission method 1): the serial line's port settings and handshake,
// after the modem is initialised and the number dialled.
#include <cstdint>
#include <memory>
#include <string>

#include "ats/ATSSerialConnection.h"

namespace qv {

class ATSModemConnection : public ATSSerialConnection {
  public:
    // Seconds that "CONNECT" is waited for, looked for once a second.
    static constexpr int kConnectSeconds = 30;

    const std::string& PhoneNumber() const { return phoneNumber_; }

    // A number with a character that is not a dial character raises
    // (DialString::Check) before anything is sent. Without "CONNECT" within
    // 30 s: false, no handshake, the port left open until Disconnect.
    // Failures of the port reach the caller.
    bool Connect() override;
    // Always closes the port: the dropped DTR hangs the modem up.
    void Disconnect() override { ClosePort(); }

    void Init(int32_t locationId, std::string name, int32_t comPort, std::string phoneNumber);

  protected:
    // The port and the number dialled.
    std::string Where() const override;

  private:
    std::string phoneNumber_;
};

std::shared_ptr<ATSModemConnection> NewATSModemConnection(int32_t locationId, std::string name, int32_t comPort,
                                                          std::string phoneNumber);

}  // namespace qv
