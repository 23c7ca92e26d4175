#pragma once
// USB downloaders, each one master: found by vendor and product, ordered by
// serial number, spoken to through four pipes (command frames, status
// records, wand data out and in, in 64-byte units).
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/UsbPipes.h"
#include "wand_engine/DownloaderLink.h"

namespace wand {

class UsbLink : public DownloaderLink {
  public:
    static constexpr uint16_t kVendor = 0x0d1c, kProduct = 0x2010;
    // A pipe transfer that gets no answer fails after this.
    static constexpr int kTransferTimeoutMs = 2000;
    static constexpr size_t kMostDevices = 260;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return !devices_.empty(); }
    int ReadByte(uint8_t& byte, int timeoutMs) override;
    int ReadBytes(uint8_t* bytes, size_t count, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool SetRate(uint32_t rate) override;
    bool HardReset() override;
    bool SelectStation(uint8_t master, uint8_t station) override;
    bool InfoText(std::string& text) override;
    int MasterCount() override;
    int MiniCount(int master) override;

    // The serial number of a device; empty beyond the count.
    std::string SerialNumber(size_t index) const;

  private:
    struct Device {
        std::string serialNumber;
        std::unique_ptr<usb::UsbPipes> pipes;
    };

    Device* Selected();
    bool Frame(uint8_t a, uint8_t b, uint8_t c, const char* writeFailed, const char* shortWrite);
    bool Status(int master, DownloaderStatus& status) override;

    std::vector<Device> devices_;
};

}  // namespace wand
