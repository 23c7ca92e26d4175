#pragma once
// The conversation with a wand over an open channel: wake, the echo rule,
// packets with their CRC and handshakes, the wand commands, the transfers in
// both directions and the end of the session.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wand {

enum WandPacketType : uint8_t {
    kPacketCommand = 2,
    kPacketData = 3,
    kPacketEndOfData = 4,
    kPacketEndOfSession = 5
};

enum WandCommand : uint8_t {
    kCmdSetClock = 2,
    kCmdSetId = 9,
    kCmdBaudRate = 17,
    kCmdGeneral = 25,
    kCmdMoveToWand = 26,
    kCmdMoveFromWand = 27,
    kCmdClear = 28,
    kCmdResetToMonitor = 31,
};

class WandWire {
  public:
    static constexpr uint8_t kStx = 0x02, kAck = 0x06, kNak = 0x15, kClosing = 0x04;
    static constexpr size_t kMaxPayload = 2048;
    // Wake result for a user abort; 0 is no reply.
    static constexpr int kWakeAbort = -1;
    // A get stops here: no wand holds more.
    static constexpr uint64_t kMaxGetBytes = 16u * 1024 * 1024;
    // ... nor sends more packets in one get; a wand that sends this many
    // empty data packets or repeats in a row is babbling; and a get takes no
    // longer than this at the slowest rate.
    static constexpr uint32_t kMaxGetPackets = 65535;
    static constexpr int kMostIdlePackets = 32;
    static constexpr std::chrono::minutes kGetTimeLimit{30};

    struct Packet {
        uint16_t number = 0;
        uint8_t type = 0;
        std::vector<uint8_t> payload;
    };

    // The packet's bytes: length, number, type, payload, CRC (little-endian).
    static std::string Build(uint8_t type, uint16_t number, const uint8_t* payload, size_t length);
    // The byte pair of command 17 for a rate; false when it has none.
    static bool RatePair(uint32_t rate, uint8_t pair[2]);

    // 'A' to 'D', 0 no reply, kWakeAbort.
    static int Wake(int tries);
    // A run of bytes, its echo read back when the link echoes; `what` names
    // it in the report of a stop. Nothing is written once the stop is heard.
    static bool WriteRun(const uint8_t* bytes, size_t count, const std::string& what);
    // One handshake byte; the echo's read result (0 without echo), or 3
    // when the write failed.
    static int WriteHandshake(uint8_t byte);
    static void MonitorCommand0();

    static bool SendPacket(uint8_t type, const uint8_t* payload, size_t length);
    static bool ReceivePacket(Packet& packet);
    static bool SendCommand(uint8_t code, const std::string& data);

    static bool ChangeBaudRate();
    static bool SetClock();
    static bool SetIdentifier(const std::string& text);
    static bool General(const std::string& text);
    static bool ClearData(const std::string& name);
    static bool GetData(const std::string& name);
    // The session's output file opened for appending; null after showing,
    // tracing and recording the failure.
    static std::FILE* OpenOutput(const char* trace);
    static bool SendFile(const std::string& path, const std::string& wandName);
    static bool SendEndOfSession();
    // Waits for the closing reply; 0x04 puts the link back to 9600.
    static bool ClosingReply();
    static bool EndSession() { return SendEndOfSession() && ClosingReply(); }
};

}  // namespace wand
