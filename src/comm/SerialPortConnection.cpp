/*
 * Passes reads and writes through to a borrowed serial control, adding only the carrier check for
 * modem lines.
 */
#include "comm/SerialPortConnection.h"

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Exception.h"

namespace qv {

std::string SerialPortConnection::Read() {
    const bool carrier = control_->CDHolding();
    // Must come before Input, so that waiting text stays in the control when the carrier is lost.
    if (Globals::ConnectionType == 1 && !carrier) throw classlib::InvalidOperationException();
    return control_->Input();
}

void SerialPortConnection::WriteText(const std::string& text) {
    control_->Output(text);
}

std::shared_ptr<SerialPortConnection> NewSerialPortConnection(serial::ISerialPort& control) {
    return std::make_shared<SerialPortConnection>(control);
}

std::shared_ptr<SerialPortConnection> NewSerialPortConnection() {
    IMainWindow* window = MainWindow::Get();
    // Without a window there is no control to borrow.
    if (!window) throw classlib::RuntimeError(91);
    return NewSerialPortConnection(window->Comm1());
}

}  // namespace qv
