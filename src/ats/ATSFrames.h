#pragma once
// The small frames of the classic ATS protocol that the communicator, the
// connections and the poll sessions share: unit characters, polls, replies
// and the check characters.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class ATSFrames {
  public:
    // The station is always 1.
    static constexpr char kStation = '!';

    // The character 32 + location id. A location outside 0-223 has none and
    // raises classlib::ArgumentOutOfRangeException naming "LocationId".
    static char UnitChar(int32_t locationId);
    // ENQ, station, unit, code ("S" status, "P" data), EOT.
    static std::string Poll(char unit, char code);
    // SOH, station, unit, ACK or NAK, EOT.
    static std::string Reply(char unit, bool ack);
    // SOH, station, unit, ACK: what a connection's handshake looks for.
    static std::string PositiveReply(char unit);
    // What a connection reports when the handshake got no positive reply.
    static std::string NoStatusAnswer(int32_t locationId);
    // Two characters "0".."?" from the exclusive-or of every byte: high then low nibble.
    static std::string Lrc(std::string_view text);
    // SOH, station, unit, STX, "\A", unit, GS, cmd, ETX, check characters, EOT.
    static std::string CommandFrame(char unit, std::string_view cmd);
    // At least three characters, EOT last, and the two before it the check of all before them.
    static bool CheckPacket(std::string_view packet);
    // The packet without its trailer (ETX, the check characters and EOT) where it has one.
    static std::string_view StripTrailer(std::string_view packet);
};

}  // namespace qv
