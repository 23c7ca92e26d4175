/*
 * Checks each request against the port's state and the allowed range, then passes it to device
 * operations that a derived class supplies. Number, settings, DTR and RTS can be set while closed;
 * they are remembered and used when the port opens. Transfers, buffer counts and carrier detect
 * throw on a closed port. Where a new setting must reach an open device, it is stored only after
 * the device took it, so a failure leaves the old value stored.
 */
#include "platform/serial/ISerialPort.h"

#include <chrono>
#include <climits>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/WaitTurn.h"

namespace serial {

namespace {

std::string Description(int number) {
    switch (number) {
        case ISerialPort::kInvalidPortNumber:
            return "Invalid port number";
        case ISerialPort::kPortAlreadyOpen:
            return "Port already open";
        case ISerialPort::kPortNotAvailable:
            return "The port is not available (in use or not permitted)";
        case ISerialPort::kCannotSetCommState:
            return "Could not set the port's communication parameters";
        case ISerialPort::kPortNotOpen:
            return "Operation valid only when the port is open";
        case ISerialPort::kStopped:
            return "Ended by a stop";
        default:
            return classlib::RuntimeError::StandardDescription(number);
    }
}

}  // namespace

classlib::RuntimeError ISerialPort::Error(int number, const std::string& detail) {
    std::string text = Description(number);
    if (!detail.empty()) text += " (" + detail + ")";
    return classlib::RuntimeError(number, text, "SerialPort");
}

void ISerialPort::RequireOpen() const {
    if (!open_) throw Error(kPortNotOpen);
}

void ISerialPort::SetCommPort(int port) {
    if (port < 1 || port > 255) throw Error(kInvalidPortNumber, "COM" + std::to_string(port));
    // Writing the current number again is allowed on an open port.
    if (open_ && port != commPort_) throw Error(kPortAlreadyOpen);
    commPort_ = port;
}

void ISerialPort::SetSettings(const std::string& text) {
    // Parsing comes first, so a bad text throws before anything changes.
    SerialSettings parsed = SerialSettings::Parse(text);
    if (open_) ApplySettings(parsed);
    settings_ = parsed;
    settingsText_ = text;
}

void ISerialPort::SetPortOpen(bool open) {
    if (!open) {
        if (open_) {
            // Cleared before the device closes, so a CloseDevice that throws still leaves the port
            // closed to callers and is not called a second time.
            open_ = false;
            CloseDevice();
        }
        return;
    }
    if (open_) {
        ApplySettings(settings_);
        return;
    }
    OpenDevice(commPort_);
    try {
        ApplySettings(settings_);
        ApplyDtr(dtr_);
        ApplyRts(rts_);
    } catch (...) {
        // The port does not count as open yet, so a later SetPortOpen(false) would not close the
        // device; it must be released now.
        CloseDevice();
        throw;
    }
    open_ = true;
}

void ISerialPort::Output(const std::string& text) {
    RequireOpen();
    if (!text.empty()) WriteBytes(text);
}

std::string ISerialPort::Input() {
    RequireOpen();
    return ReadBytes(inputLen_ > 0 ? inputLen_ : INT_MAX);
}

int ISerialPort::InBufferCount() {
    RequireOpen();
    return PendingInput();
}

void ISerialPort::SetInBufferCount(int count) {
    RequireOpen();
    if (count != 0) throw Error(kInvalidPropertyValue, "InBufferCount " + std::to_string(count));
    DiscardInput();
}

int ISerialPort::OutBufferCount() {
    RequireOpen();
    return PendingOutput();
}

void ISerialPort::SetOutBufferCount(int count) {
    RequireOpen();
    if (count != 0) throw Error(kInvalidPropertyValue, "OutBufferCount " + std::to_string(count));
    DiscardOutput();
}

bool ISerialPort::CDHolding() {
    RequireOpen();
    return CarrierDetect();
}

void ISerialPort::SetDTREnable(bool on) {
    if (open_) ApplyDtr(on);
    dtr_ = on;
}

void ISerialPort::SetRTSEnable(bool on) {
    if (open_) ApplyRts(on);
    rts_ = on;
}

void ISerialPort::SetInputLen(int length) {
    if (length < 0) throw Error(kInvalidPropertyValue, "InputLen " + std::to_string(length));
    inputLen_ = length;
}

void ISerialPort::SetTimeout(int ms) {
    if (ms < 0) throw Error(kInvalidPropertyValue, "Timeout " + std::to_string(ms));
    timeoutMs_ = ms;
}

std::string ISerialPort::ReadText() {
    const classlib::WaitScope wait("ISerialPort::ReadText");
    RequireOpen();
    auto& clock = classlib::TheClock();
    // With InputLen 0 one waiting byte ends the wait, and the read below then takes all that has
    // come. InputLen 8 waits for eight, but at the deadline fewer are returned.
    const int wanted = inputLen_ > 0 ? inputLen_ : 1;
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(timeoutMs_);
    // A Timeout of 0 puts the deadline at now, so the loop does not wait at all.
    while (PendingInput() < wanted && clock.SteadyNow() < deadline) {
        const bool stop = classlib::WaitTurn();
        // End closes the port in its handler: nothing is left to read.
        if (!open_) return {};
        if (stop) break;
        clock.Sleep(std::chrono::milliseconds(1));
    }
    return ReadBytes(inputLen_ > 0 ? inputLen_ : INT_MAX);
}

}  // namespace serial
