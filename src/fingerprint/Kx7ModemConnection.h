#pragma once
// A fingerprint clock behind a dial-up modem on the PC's serial port. Connect
// first initialises the modem itself over the main window's serial port
// (showing what the modem answers), closes the port, then has the control
// dial the clock; whether the modem said "OK" is not looked at.
#include <string>

#include "fingerprint/IKx7Connection.h"

namespace qv {

class Kx7ModemConnection : public IKx7Connection {
  public:
    static constexpr int32_t kBaudRate = 9600;
    // Rounds of reading the modem's answer while characters keep coming.
    static constexpr int kMaxReplyRounds = 10;
    static constexpr double kReplyWaitSeconds = 1.2;

    void Init(int32_t port, int32_t deviceNumber, const std::string& phoneNumber,
              const std::string& initString);

    // The phone number must pass DialString::Check (ArgumentException).
    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const { return connected_; }
    sdk::IZkemSdk& CZKEM() override;
    std::string Target() const override;
    int32_t DeviceNumber() const override { return deviceNumber_; }

    const std::string& InitString() const { return initString_; }
    const std::string& PhoneNumber() const { return phone_; }

    // Empty gives "ATZ"; otherwise upper case, with "AT" put in front when
    // the trimmed text does not begin with it. The text keeps its spaces.
    static std::string SetInitString(const std::string& text);

  private:
    void InitializeModem();
    static void ShowModemReply(const std::string& reply);

    int32_t port_ = 0;
    int32_t deviceNumber_ = 0;
    std::string phone_;
    std::string initString_;
    bool connected_ = false;
};

}  // namespace qv
