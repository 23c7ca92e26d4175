#pragma once
// How one fingerprint clock is reached: serial line, modem or TCP/IP, always
// through the program's one SDK control (frmCZKEM). The driver (Kx7Clock)
// takes the control and the device number from it and alone connects and
// disconnects.
#include <cstdint>
#include <string>

namespace sdk {
class IZkemSdk;
}

namespace qv {

class IKx7Connection {
  public:
    virtual ~IKx7Connection() = default;
    // True when the control accepted the link.
    virtual bool Connect() = 0;
    // Closes the link when it is open; otherwise sends nothing.
    virtual void Disconnect() = 0;
    virtual sdk::IZkemSdk& CZKEM() = 0;
    // Passed first to every control call; fixed from Init on.
    virtual int32_t DeviceNumber() const = 0;
    // Where the clock is reached, for a person to read: "10.0.0.5:4370",
    // "COM2 device 7", "COM2 device 7 by phone 5551234".
    virtual std::string Target() const = 0;
};

}  // namespace qv
