/*
 * Reaches a clock on a serial port through the control frmCZKEM hands out; Init comes before
 * Connect, as port and device number start at 0.
 */
#include "fingerprint/Kx7SerialConnection.h"

#include "fingerprint/frmCZKEM.h"
#include "platform/sdk/IZkemSdk.h"

namespace qv {

void Kx7SerialConnection::Init(int32_t port, int32_t deviceNumber) {
    port_ = port;
    deviceNumber_ = deviceNumber;
}

bool Kx7SerialConnection::Connect() {
    connected_ = CZKEM().ConnectSerial(port_, deviceNumber_, kBaudRate);
    return connected_;
}

void Kx7SerialConnection::Disconnect() {
    // A second Disconnect, or one after a failed Connect, leaves the control alone.
    if (!connected_) return;
    CZKEM().Disconnect();
    connected_ = false;
}

std::string Kx7SerialConnection::Target() const {
    return "COM" + std::to_string(port_) + " device " + std::to_string(deviceNumber_);
}

sdk::IZkemSdk& Kx7SerialConnection::CZKEM() { return frmCZKEM::CZKEM1(); }

}  // namespace qv
