#pragma once
// The older build of the engine (libwandio32.so): its options, its session
// and steps, its wake, reset (including through a multi-dock), program
// install with the fast loader for old monitors, and the multi-dock and
// modem commands. Its packets are its own (OlderPackets.cpp); the wand
// commands are the newer build's.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wand {

class OlderSession {
  public:
    static constexpr uint8_t kVersionMajor = 7, kVersionMinor = 9;
    static constexpr char kVersionLetter = 'd';
    // The port number that stands for the USB downloader.
    static constexpr uint8_t kUsbPort = 11;

    struct State {
        // DTR is set after every rate change.
        bool dtrFlag = true;
        int usbDevice = 0, usbStation = 0;
        std::string resetMode = "H";
    };
    static State& Extra();

    // Never fails; unknown letters are ignored.
    static void Parse(const std::string& line);
    // 1 success, 0 failure.
    static int16_t Run(const std::string& line);

    static bool OpenPort();
    static void ClosePort();
    static bool SetRate(uint32_t rate);
    static void SetDtr(bool on);
    // 'A' to 'D', or 0.
    static int Wake();
    static bool ChangeRate();
    static bool Reset(const std::string& mode);
    static bool MonitorVersion();
    static bool Install(const std::string& file);

    // Its echo rule: a single byte read back and compared; a block read back
    // in pieces of at most 2048 bytes, not compared.
    static bool WriteChar(uint8_t byte);
    static bool WriteBlock(const uint8_t* bytes, size_t count);
    // n bytes, timeoutMs without a byte (250 ms at most over USB); 0 or the
    // read's result.
    static int ReadBlock(uint8_t* bytes, size_t count, int timeoutMs);

    // Dock commands on the open port.
    static bool WriteText(const std::string& text);
    // Bytes until the terminator or a time-out (timeoutMs without a byte).
    static std::string ReadUntil(size_t most, int timeoutMs, char terminator);
    static double Voltage(int master, int station);
};

}  // namespace wand
