/*
 * Forces the terminal's line format onto whatever settings are passed in: the base class applies
 * the adjusted record first, then the flow control is edited in the termios that results.
 */
#include "fpterm/TerminalPort.h"

#include <termios.h>

#include <cerrno>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/serial/LineRate.h"

namespace fpterm {

TerminalPort::TerminalPort()
    : serial::SerialPort([](int port) { return registry::DevicePathForPort(port); }) {}

void TerminalPort::ApplySettings(const serial::SerialSettings& settings) {
    serial::SerialSettings line = settings;
    line.parity = 'N';
    line.dataBits = 8;
    line.stopBits = serial::SerialSettings::StopBits::One;
    // Read before the base class applies its settings, or the device's own rate would be lost.
    const int own = serial::LineRate::Get(Handle());
    // The link's rate wins, then the device's, then the caller's: rate_ 0 on a device at 9600
    // gives 9600.
    line.rate = rate_ > 0 ? rate_ : (own > 0 ? own : settings.rate);
    serial::SerialPort::ApplySettings(line);

    // The limits of 25 and 900 characters are the driver's own on Linux.
    termios tio{};
    if (tcgetattr(Handle(), &tio) != 0) throw Error(kCannotSetCommState, std::strerror(errno));
    if (xonXoff_) {
        tio.c_iflag |= IXOFF;
        tio.c_cc[VSTART] = kXon;
        tio.c_cc[VSTOP] = kXoff;
    } else {
        tio.c_iflag &= ~IXOFF;
    }
    if (tcsetattr(Handle(), TCSANOW, &tio) != 0) throw Error(kCannotSetCommState, std::strerror(errno));
    // tcsetattr with a table speed would undo an arbitrary rate set above.
    if (serial::LineRate::Get(Handle()) != line.rate && !serial::LineRate::Set(Handle(), line.rate)) {
        throw Error(kCannotSetCommState, "rate " + std::to_string(line.rate));
    }
}

}  // namespace fpterm
