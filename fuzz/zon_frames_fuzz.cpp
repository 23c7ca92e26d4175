// Feeds outside bytes to the ZON parsers: as a header packet, as an hours
// request, as a frame to check, and as every answer of an RS-485 terminal to
// a communicator (after a good reset). Bad input must end in one of the class
// library's errors or in the communicator's own handling, never in a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/serial/ISerialPort.h"
#include "zon/HoursRequestPacket.h"
#include "zon/VerifoneCrc16.h"
#include "zon/Zon540Communicator.h"
#include "zon/ZonHeaderPacketStatic.h"

namespace {

// A line whose terminal accepts the reset request and answers every other
// frame with the same bytes, once the host drops RTS.
class AnsweringPort : public serial::ISerialPort {
  public:
    explicit AnsweringPort(std::string answer) : answer_(std::move(answer)) {}
    int Handle() const override { return 1; }

  protected:
    void OpenDevice(int) override {}
    void CloseDevice() override {}
    void ApplySettings(const serial::SerialSettings&) override {}
    void ApplyDtr(bool) override {}
    void ApplyRts(bool on) override {
        if (on || sent_.empty()) return;
        input_ +=
            sent_ == qv::Zon540Communicator::ResetRequestFrame(1) ? std::string("\x01\xA0\r\r") : answer_;
        sent_.clear();
    }
    void WriteBytes(const std::string& bytes) override { sent_ += bytes; }
    std::string ReadBytes(int maxCount) override {
        std::string taken = input_.substr(0, static_cast<size_t>(maxCount));
        input_.erase(0, taken.size());
        return taken;
    }
    int PendingInput() override { return static_cast<int>(input_.size()); }
    int PendingOutput() override { return 0; }
    void DiscardInput() override { input_.clear(); }
    void DiscardOutput() override {}
    bool CarrierDetect() override { return true; }

  private:
    std::string answer_;
    std::string sent_;
    std::string input_;
};

void ParseHeader(const std::string& text) {
    try {
        const qv::ZonHeaderPacket header = qv::ZonHeaderPacketStatic::Parse(text);
        const std::string& type = header.UploadType();
        if (type != "W" && type != "P" && type != "F" && type != "W.P" && type != "P.F" && type != "W.P.F") {
            std::abort();
        }
    } catch (const classlib::Exception&) {
    }
}

void ParseHoursRequest(const std::string& text) {
    qv::HoursRequestPacket request;
    try {
        request.Parse(text);
    } catch (const classlib::Exception&) {
    }
}

void Communicate(const std::string& text) {
    static classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    AnsweringPort port(text);
    port.SetPortOpen(true);
    qv::Zon540Communicator communicator;
    communicator.Initialize(&port, 1, nullptr);
    for (int i = 0; i < 3; ++i) communicator.DoIteration();
    if (communicator.ExpectedSequence() < 32 || communicator.ExpectedSequence() > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParseHeader(text);
    ParseHoursRequest(text);
    static const qv::VerifoneCrc16 crc;
    crc.IsValidPacket(text);
    qv::Zon540Communicator::Payload(text);
    Communicate(text);
    return 0;
}
