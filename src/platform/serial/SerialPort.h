#pragma once
// The real serial port, on a Linux terminal device through termios: serial
// ports, USB adapters and pseudo-terminals. A device without modem lines (a
// pseudo-terminal) reads carrier detect as present and ignores DTR and RTS,
// so it serves as a direct line.
#include <termios.h>

#include <functional>
#include <string>

#include "platform/serial/ISerialPort.h"

namespace serial {

class SerialPort : public ISerialPort {
  public:
    // Maps a port number to its device path.
    using DevicePathResolver = std::function<std::string(int port)>;

    // "/dev/ttyS<n-1>" for port n.
    static std::string DefaultDevicePath(int port);

    // Told of every DTR or RTS change of any open port (device path, the
    // TIOCM_ line, on), also on a device without modem lines: lets a test's
    // peer on a pseudo-terminal see the lines. Empty removes it.
    using ModemLineObserver = std::function<void(const std::string& devicePath, int line, bool on)>;
    static void SetModemLineObserver(ModemLineObserver observer);

    explicit SerialPort(DevicePathResolver resolver = DefaultDevicePath);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int Handle() const override { return fd_; }
    // The device path of the open port (empty when closed).
    const std::string& DevicePath() const { return devicePath_; }

  protected:
    void OpenDevice(int port) override;
    void CloseDevice() override;
    void ApplySettings(const SerialSettings& settings) override;
    void ApplyDtr(bool on) override;
    void ApplyRts(bool on) override;
    void WriteBytes(const std::string& bytes) override;
    std::string ReadBytes(int maxCount) override;
    int PendingInput() override;
    int PendingOutput() override;
    void DiscardInput() override;
    void DiscardOutput() override;
    bool CarrierDetect() override;

  private:
    void SetModemLine(int line, bool on);

    DevicePathResolver resolver_;
    std::string devicePath_;
    int fd_ = -1;
    // Each open counts: a write that yielded knows whether its device is still the one it wrote to.
    unsigned long opens_ = 0;
    // A write is waiting for room: a handler inside its wait must not put its text in the middle.
    bool writing_ = false;
};

}  // namespace serial
