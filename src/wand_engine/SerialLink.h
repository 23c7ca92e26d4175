#pragma once
// The wand link over one serial port: "COM<n>" through the registry's port
// map, 8N1 at the rate asked for, DTR driven for the docks and pulsed to
// reset a wand. Every wait reads the class library's clock.
#include <memory>
#include <string>

#include "wand_engine/WandLink.h"

namespace serial {
class SerialPort;
}

namespace wand {

class SerialLink : public WandLink {
  public:
    // `port` is a session field read at open (the first or the second port).
    explicit SerialLink(const uint8_t& port);
    ~SerialLink() override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    int ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool SetRate(uint32_t rate) override;
    // DTR pulses by the session's toggle settings.
    bool HardReset() override;
    bool HardResetReaches() const override;
    bool InfoText(std::string& text) override;

    // Reads up to and including `terminator` among the first count - 1
    // bytes: 0, 2 when the count is reached first, or a read failure.
    int ReadToTerminator(std::string& text, size_t count, uint8_t terminator, int timeoutMs);
    bool SetDtr(bool on);

  private:
    bool Configure(uint32_t rate);

    const uint8_t& port_;
    std::unique_ptr<serial::SerialPort> serial_;
    std::string pending_;
    size_t next_ = 0;
};

// A station link whose wand bytes run on one serial port: the primitives go
// to that port; selection, reset and counts are the kind's own.
class PortLink : public WandLink {
  public:
    explicit PortLink(const uint8_t& port) : serial_(port) {}

    void Close() override { serial_.Close(); }
    bool IsOpen() const override { return serial_.IsOpen(); }
    int ReadByte(uint8_t& byte, int timeoutMs) override { return serial_.ReadByte(byte, timeoutMs); }
    bool Write(const uint8_t* bytes, size_t count) override { return serial_.Write(bytes, count); }
    bool Flush() override { return serial_.Flush(); }
    bool SetRate(uint32_t rate) override { return serial_.SetRate(rate); }

  protected:
    SerialLink serial_;
};

}  // namespace wand
