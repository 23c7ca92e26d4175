/*
 * Keeps the far end's view of a serial line in memory: wire changes made by the code pass through
 * SetWire, which logs each real change and then tells the listener, while written bytes are
 * recorded before the peer hears of them.
 */
#include "tests/support/FakeSerialLine.h"

#include "platform/classlib/Clock.h"

namespace qv::test {

std::string FakeSerialLine::TakeWritten() {
    std::string taken;
    taken.swap(written_);
    return taken;
}

void FakeSerialLine::SetCarrier(bool on) {
    if (on == carrier_) return;
    carrier_ = on;
    history_.push_back({Line::Carrier, on, classlib::TheClock().SteadyNow()});
}

void FakeSerialLine::SetWire(Line line, bool& wire, bool on) {
    if (line != Line::Open && !wireOpen_) on = false;
    if (on == wire) return;
    wire = on;
    history_.push_back({line, on, classlib::TheClock().SteadyNow()});
    if (onLineChange_) onLineChange_(line, on);
}

void FakeSerialLine::OpenDevice(int port) {
    if (refuseOpen_) throw Error(kInvalidPortNumber, "COM" + std::to_string(port));
    openedPort_ = port;
    SetWire(Line::Open, wireOpen_, true);
}

void FakeSerialLine::CloseDevice() {
    // DTR and RTS fall before the port closes, so the history shows them as changes of their own,
    // ahead of Open.
    SetWire(Line::Dtr, wireDtr_, false);
    SetWire(Line::Rts, wireRts_, false);
    SetWire(Line::Open, wireOpen_, false);
}

void FakeSerialLine::ApplySettings(const serial::SerialSettings& settings) {
    lineSettings_ = settings;
    ++settingsApplied_;
}

void FakeSerialLine::WriteBytes(const std::string& bytes) {
    written_ += bytes;
    writes_.push_back({std::chrono::steady_clock::now(), bytes});
    if (onWrite_) onWrite_(bytes);
}

std::string FakeSerialLine::ReadBytes(int maxCount) {
    std::string taken = input_.substr(readAt_, static_cast<size_t>(maxCount));
    readAt_ += taken.size();
    // Read bytes are dropped when the input is used up or more than 65536 of them have piled up,
    // which bounds the dead front part.
    if (readAt_ == input_.size() || readAt_ > 65536) {
        input_.erase(0, readAt_);
        readAt_ = 0;
    }
    return taken;
}

}  // namespace qv::test
