#pragma once
// The four pipes of one USB download station, reached through its usbfs
// node: bulk transfers on endpoints whose addresses are settings (registry
// [SOFTWARE\Tarnwik Time Systems\Quorivel\WandUsb] Pipe0 to Pipe3), every
// transfer with a time-out. A node that is a Unix socket (a test's simulated
// station) carries each transfer as one message instead: a write is the
// pipe number and the bytes; a read asks with 0x80 + pipe and the wanted
// count (2 bytes, low first) and takes the answer message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace usb {

class UsbPipes {
  public:
    UsbPipes() = default;
    ~UsbPipes() { Close(); }
    UsbPipes(const UsbPipes&) = delete;
    UsbPipes& operator=(const UsbPipes&) = delete;

    bool Open(const std::string& node);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes moved, or -1 when the transfer failed or timed out.
    int Write(int pipe, const uint8_t* bytes, size_t count, int timeoutMs);
    int Read(int pipe, uint8_t* bytes, size_t count, int timeoutMs);

    // Runs between the short sleeps of a socket read's wait: the caller's
    // pump, which lets its window run and hears its stop. When it answers
    // false (a stop) the read gives up at once, failed.
    void SetPump(std::function<bool()> pump) { pump_ = std::move(pump); }

  private:
    int fd_ = -1;
    std::function<bool()> pump_;
    bool socket_ = false;
    uint8_t endpoints_[4] = {0x01, 0x81, 0x02, 0x82};
};

}  // namespace usb
