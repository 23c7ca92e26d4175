#pragma once
// The older build's USB downloader: device 0 of the enumeration (where the
// wand maker's helper library gave one device path), a 9-byte status, wand
// bytes written to the output pipe as they are, input in 64-byte units.
#include <string>

#include "platform/usb/UsbPipes.h"
#include "wand_engine/WandLink.h"

namespace wand {

class OlderUsbLink : public WandLink {
  public:
    bool Open() override;
    void Close() override { pipes_.Close(); }
    bool IsOpen() const override { return pipes_.IsOpen(); }
    int ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool SetRate(uint32_t rate) override;
    bool HardReset() override;
    bool SelectStation(uint8_t master, uint8_t station) override;
    bool InfoText(std::string& text) override;

  private:
    bool Frame(uint8_t a, uint8_t b, uint8_t c, int pauseMs);
    // The pauses of the frames wait as the DTR method does: methods 2 and
    // above do not wait.
    void Pause(int ms);

    usb::UsbPipes pipes_;
    std::string pending_;
    size_t next_ = 0;
};

}  // namespace wand
