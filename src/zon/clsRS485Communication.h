#pragma once
// One half-duplex transaction on the RS-485 line behind the serial port: RTS
// up, send the frame, RTS down once the last character has left, collect the
// terminal's answer until it is complete or the line falls silent, and drop
// the echo of what was sent.
#include <cstdint>
#include <string>

namespace serial {
class ISerialPort;
}

namespace qv {

class clsRS485Communication {
  public:
    // The wait after RTS drops, and between looks at the line while collecting.
    static constexpr double kCollectWaitMs = 45;
    static constexpr int kMaxCollectSteps = 40;

    // The port to transact on (not owned); no check.
    void SetCommControl(serial::ISerialPort* control) { control_ = control; }
    serial::ISerialPort* CommControl() const { return control_; }

    // Sends frame and collects the answer into reply. Returns the reply's
    // length after the echo is removed; -1 after an error of the port (reply
    // then holds what was collected, echo included, and RTS is left as it
    // was). A terminal that does not answer gives 0 and an empty reply.
    // Yields to the message loop while the output drains and while it waits.
    int16_t Z485ProcessTrans(const std::string& frame, std::string& reply);

    // Waits the given milliseconds on the clock service, sleeping rather than
    // spinning; with yield set, lets the message loop run every millisecond.
    static void Wait(double milliseconds, bool yield);

  private:
    // The end rules: EOT alone; 4 characters ending in FF FF or CR CR; more
    // than 11 characters with ETX third from the end.
    bool IsComplete(const std::string& reply) const;

    serial::ISerialPort* control_ = nullptr;
    const std::string etx_{"\x03"};
    const std::string ffff_{"\x0C\x0C"};
    const std::string crcr_{"\r\r"};
    const std::string eot_{"\x04"};
};

}  // namespace qv
