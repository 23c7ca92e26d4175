/*
 * Runs one serial port as a byte stream with timed reads. Input is taken from the port in chunks
 * into pending_ and handed out byte by byte through next_, so the port is asked again only when
 * the last chunk is used up. Exceptions thrown while opening, reading or writing are turned into
 * false or a read code with a trace. Open has to succeed before bytes can flow: reads and writes
 * on a closed port fail, while Flush and SetDtr do nothing and still answer true. Reads, writes
 * and pulse trains consult the session, so the caller's stop ends them.
 */
#include "wand_engine/SerialLink.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/classlib/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPort.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"
#include "platform/classlib/WaitCount.h"

namespace wand {

using std::chrono::milliseconds;
using S = StatusOutput;

// Keeps a reference, not a copy: the field must outlive the link, and a changed port number takes
// effect at the next Open.
SerialLink::SerialLink(const uint8_t& port) : port_(port) {}

SerialLink::~SerialLink() {
    Close();
}

bool SerialLink::IsOpen() const {
    return serial_ && serial_->PortOpen();
}

// An open port is closed first, so a second call reconnects. serial_ is filled only after the port
// has opened; a failure before that leaves the link closed.
bool SerialLink::Open() {
    if (serial_) Close();
    try {
        auto port =
            std::make_unique<serial::SerialPort>([](int n) { return registry::DevicePathForPort(n); });
        port->SetCommPort(port_);
        port->SetPortOpen(true);
        serial_ = std::move(port);
    } catch (const std::exception&) {
        S::Trace(1, "SE140.E10");
        return false;
    }
    // Bytes left from an earlier connection must not be read as answers on this one.
    pending_.clear();
    next_ = 0;
    if (!Configure(9600)) {
        Close();
        S::Trace(1, "SE140.E20");
        return false;
    }
    return true;
}

bool SerialLink::Configure(uint32_t rate) {
    S::Trace(2, S::Format("SE130:%lu", static_cast<unsigned long>(rate)));
    if (!IsOpen()) {
        S::Trace(1, "SE130.E10");
        return false;
    }
    try {
        // A rate of 9600 becomes the settings string "9600,N,8,1".
        serial_->SetSettings(std::to_string(rate) + ",N,8,1");
        return true;
    } catch (const std::exception&) {
        S::Trace(1, "SE130.E10");
        return false;
    }
}

void SerialLink::Close() {
    S::Trace(2, "SE150");
    if (!serial_) return;
    try {
        serial_->SetPortOpen(false);
    } catch (const std::exception&) {
    }
    // Reached even when closing threw, so IsOpen answers false from here on.
    serial_.reset();
}

// A stop is looked at before the buffer, so after it even bytes already received are not handed
// out. The deadline is tested only after the port has been asked, so a timeout of 0 still polls
// once.
int SerialLink::ReadByte(uint8_t& byte, int timeoutMs) {
    classlib::WaitScope wait;
    // A byte that is already buffered costs no wait, so none is begun for it.
    if (next_ >= pending_.size()) wait.Begin("SerialLink::ReadByte");
    EngineSession& s = Session();
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + milliseconds(timeoutMs);
    while (!s.AbortRequested()) {
        if (next_ < pending_.size()) {
            byte = static_cast<uint8_t>(pending_[next_++]);
            if (s.traceLevel >= 9) S::Trace(9, S::Format("SE100:0x%02X", byte));
            return kReadOk;
        }
        pending_.clear();
        next_ = 0;
        try {
            // Thrown into the catch below so that a closed port and a failing one give the same
            // trace and result.
            if (!IsOpen()) throw std::runtime_error("closed");
            pending_ = serial_->Input();
        } catch (const std::exception&) {
            S::Trace(1, "SE100.E10");
            return kReadLinkError;
        }
        // Input that arrived goes back to the top of the loop before the deadline is tested, so a
        // late byte still counts.
        if (!pending_.empty()) continue;
        if (clock.SteadyNow() >= deadline) {
            S::Trace(2, "SE100.10");
            return kReadTimeout;
        }
        clock.Sleep(milliseconds(1));
    }
    S::Trace(1, "SE100.E20");
    return kReadAbort;
}

bool SerialLink::Write(const uint8_t* bytes, size_t count) {
    if (Session().SendingStopped()) {
        S::Trace(1, "SE200.E20");
        return false;
    }
    if (count == 1) {
        S::Trace(7, S::Format("SE190:0x%02X", bytes[0]));
    } else {
        S::Trace(4, S::Format("SE200:%u", static_cast<unsigned>(count)));
        S::Dump("SE200: ", bytes, count);
    }
    try {
        if (!IsOpen()) throw std::runtime_error("closed");
        // The explicit length carries zero bytes through; a plain C string would end at the first
        // one.
        serial_->Output(std::string(reinterpret_cast<const char*>(bytes), count));
        return true;
    } catch (const std::exception&) {
        S::Trace(1, count == 1 ? "SE190.E10" : "SE200.E10");
        return false;
    }
}

// Empties the link's own buffer as well as both of the port's. Clearing only the port would leave
// old bytes in pending_ for the next ReadByte.
bool SerialLink::Flush() {
    S::Trace(2, "SE160");
    pending_.clear();
    next_ = 0;
    try {
        if (IsOpen()) {
            serial_->SetOutBufferCount(0);
            serial_->SetInBufferCount(0);
        }
    } catch (const std::exception&) {
    }
    return true;
}

// DTR is switched off even when the rate was refused; the result tells only about the rate.
bool SerialLink::SetRate(uint32_t rate) {
    S::Trace(2, S::Format("SE170:%u", rate));
    const bool ok = Configure(rate);
    SetDtr(false);
    return ok;
}

bool SerialLink::SetDtr(bool on) {
    try {
        if (IsOpen()) serial_->SetDTREnable(on);
    } catch (const std::exception&) {
    }
    return true;
}

bool SerialLink::HardReset() {
    EngineSession& s = Session();
    auto& clock = classlib::TheClock();
    S::Trace(2, "SE230");
    // A method outside 0 to 2 means no pulses, and that counts as success.
    if (s.dtrMethod < 0 || s.dtrMethod > 2) return true;
    using std::chrono::microseconds;
    microseconds set{0}, clear{0};
    if (s.dtrMethod == 2) {
        // One pulse is a 300th of the 15.6 ms system tick the calibrated loop counted.
        S::Trace(2, "SE230.20");
        // Integer division makes this 52 microseconds for each half of the pulse.
        set = clear = microseconds(15600 / 300);
        S::Trace(4, S::Format("SE230.20:%u", static_cast<unsigned>(set.count())));
    } else {
        S::Trace(2, "SE230.10");
        set = milliseconds(s.dtrOffTime);
        clear = milliseconds(s.dtrOnTime);
    }
    const classlib::WaitScope wait("SerialLink::HardReset");
    for (int32_t i = 0; i < s.dtrCycles; ++i) {
        // Pulses of milliseconds may add up to seconds: a stop ends them between
        // two. The calibrated train is over in a few milliseconds and runs whole.
        if (s.dtrMethod != 2 && s.AbortRequested()) break;
        // Each cycle ends with DTR off, and a stop is taken only before a new cycle, so the line
        // is not left on.
        SetDtr(true);
        clock.Sleep(set);
        SetDtr(false);
        clock.Sleep(clear);
    }
    return true;
}

bool SerialLink::HardResetReaches() const {
    int lines = 0;
    // A closed port answers true before serial_ is touched, which also keeps a null pointer from
    // being used.
    if (!IsOpen() || ioctl(serial_->Handle(), TIOCMGET, &lines) == 0) return true;
    // A device without modem lines refuses their ioctls.
    return errno != ENOTTY && errno != EINVAL;
}

bool SerialLink::InfoText(std::string& text) {
    text = "Serial Firmware Version = <none>\r\n";
    return true;
}

// The timeout applies to each byte, not to the whole text. On a read failure the text keeps what
// came before it.
int SerialLink::ReadToTerminator(std::string& text, size_t count, uint8_t terminator, int timeoutMs) {
    S::Trace(4, "SE220");
    text.clear();
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        const int result = ReadByte(byte, timeoutMs);
        if (result != kReadOk) {
            S::Trace(1, "SE220.E10");
            return result;
        }
        text += static_cast<char>(byte);
        // The last permitted byte is not tested: with a count of 4, a terminator in fourth place
        // still ends in 2, though it is in the text.
        if (i + 1 < count && byte == terminator) return kReadOk;
    }
    S::Trace(1, "SE220.E20");
    return 2;
}

}  // namespace wand
