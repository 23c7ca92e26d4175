#pragma once
// The terminal's serial port: COM1 to COM4 through the registry's port map,
// 8 data bits, no parity, 1 stop bit, raw. The line rate is the terminal
// link's when it has one, else the device keeps its own. XON/XOFF guards
// the input only, with the terminal's characters (XON 03, XOFF 02).
#include "platform/serial/SerialPort.h"

namespace fpterm {

class TerminalPort : public serial::SerialPort {
  public:
    static constexpr unsigned char kXon = 0x03;
    static constexpr unsigned char kXoff = 0x02;

    TerminalPort();

    // 0 keeps the device's own rate. Takes effect at the next open or
    // re-apply (SetPortOpen(true) on the open port).
    void SetLineRate(int rate) { rate_ = rate; }
    void SetXonXoff(bool on) { xonXoff_ = on; }

  protected:
    void ApplySettings(const serial::SerialSettings& settings) override;

  private:
    int rate_ = 0;
    bool xonXoff_ = false;
};

}  // namespace fpterm
