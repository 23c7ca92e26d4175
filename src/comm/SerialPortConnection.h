#pragma once
// A connection over the main window's serial-port control. The window owns the
// control and keeps it open; the connection neither opens nor closes it.
#include <memory>
#include <string>

#include "comm/IConnection.h"
#include "platform/serial/ISerialPort.h"

namespace qv {

class SerialPortConnection : public IConnection {
  public:
    // The control is borrowed and must outlive the connection.
    explicit SerialPortConnection(serial::ISerialPort& control) : control_(&control) {}

    // The control's input. On a modem line (Globals::ConnectionType 1) a lost
    // carrier raises classlib::InvalidOperationException and nothing is read.
    std::string Read() override;
    void WriteText(const std::string& text) override;

  private:
    serial::ISerialPort* control_;
};

std::shared_ptr<SerialPortConnection> NewSerialPortConnection(serial::ISerialPort& control);
// Over the registered main window's Comm1; RuntimeError 91 when there is none.
std::shared_ptr<SerialPortConnection> NewSerialPortConnection();

}  // namespace qv
