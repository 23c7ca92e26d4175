#pragma once
// Downloaders in a chain on one serial port, each one master: numbered once,
// then addressed in frames (0xAA x5, 0x00, length, unit, command, data,
// CRC-16/XMODEM) that reach their control, status and wand data endpoints.
#include <cstdint>
#include <string>
#include <vector>

#include "wand_engine/DownloaderLink.h"
#include "wand_engine/SerialLink.h"

namespace wand {

class DaisyChainLink : public DownloaderLink {
  public:
    struct Frame {
        uint8_t unit = 0;
        uint8_t command = 0;
        std::vector<uint8_t> data;
    };
    // The frame's bytes on the line.
    static std::string Build(uint8_t unit, uint8_t command, const uint8_t* data, size_t length);
    // The longest run of wand bytes in one data-out command.
    static constexpr size_t kPiece = 251;
    // Synchronise sends at most this many commands before it gives up.
    static constexpr int kMostSyncSends = 50;

    DaisyChainLink();

    bool Open() override;
    bool Prepare() override;
    void Close() override { serial_.Close(); }
    bool IsOpen() const override { return serial_.IsOpen(); }
    int ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool SetRate(uint32_t rate) override;
    bool HardReset() override;
    bool SelectStation(uint8_t master, uint8_t station) override;
    bool InfoText(std::string& text) override;
    int MasterCount() override;
    int MiniCount(int master) override;

    // Reads one frame from the line (the search skips noise).
    static bool ReceiveFrame(WandLink& line, int byteTimeoutMs, Frame& frame);

  private:
    bool SendFrame(uint8_t unit, uint8_t command, const std::vector<uint8_t>& data);
    bool WaitAck(int timeoutMs);
    int ByteWait() const;
    bool Synchronise();
    bool Version(uint8_t unit, uint16_t& version);
    bool Number();
    bool DataOut(uint8_t unit, uint8_t endpoint, const uint8_t* bytes, size_t count);
    bool DataIn(uint8_t unit, uint8_t endpoint, std::vector<uint8_t>& answer);
    bool Status(int master, DownloaderStatus& status) override;
    bool Control(uint8_t a, uint8_t b, uint8_t c);
    uint8_t Unit() const;

    SerialLink serial_;
};

}  // namespace wand
