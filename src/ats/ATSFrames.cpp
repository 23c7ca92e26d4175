/*
 * Builds and checks the byte frames exchanged with a clock, as functions without shared state.
 * CommandFrame appends the check characters from Lrc, and CheckPacket recomputes them over the
 * same stretch of a packet, so the two must change together.
 */
#include "ats/ATSFrames.h"

#include "comm/ProtocolChar.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {
constexpr char kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kNak = 0x15,
               kGs = 0x1D;
}  // namespace

char ATSFrames::UnitChar(int32_t locationId) {
    if (locationId < 0 || locationId > 223) {
        throw classlib::ArgumentOutOfRangeException(
            "LocationId", std::to_string(locationId),
            "An ATS clock's location id must lie between 0 and 223; " + std::to_string(locationId) +
                " has no unit character.");
    }
    // Location 1 gives 33, "!"; location 223 gives 255, the last value a byte holds.
    return static_cast<char>(32 + locationId);
}

std::string ATSFrames::Poll(char unit, char code) { return {kEnq, kStation, unit, code, kEot}; }

std::string ATSFrames::Reply(char unit, bool ack) { return {kSoh, kStation, unit, ack ? kAck : kNak, kEot}; }

std::string ATSFrames::PositiveReply(char unit) { return {kSoh, kStation, unit, kAck}; }

std::string ATSFrames::NoStatusAnswer(int32_t locationId) {
    return "no answer to the status poll of unit " + std::to_string(locationId);
}

std::string ATSFrames::Lrc(std::string_view text) {
    unsigned x = 0;
    // Without the cast, a signed char with its top bit set would spread that bit and push the
    // result out of "0".."?".
    for (char c : text) x ^= static_cast<unsigned char>(c);
    // An x of 0x4B gives 48 + 4 = "4" and 48 + 11 = ";".
    return {static_cast<char>(48 + x / 16), static_cast<char>(48 + x % 16)};
}

std::string ATSFrames::CommandFrame(char unit, std::string_view cmd) {
    std::string frame{kSoh, kStation, unit, kStx, '\\', 'A', unit, kGs};
    frame.append(cmd);
    frame += kEtx;
    // Must run after ETX and before EOT: the check covers SOH through ETX.
    frame += Lrc(frame);
    frame += kEot;
    return frame;
}

bool ATSFrames::CheckPacket(std::string_view packet) {
    if (packet.size() < 3 || packet.back() != kEot) return false;
    const size_t checkAt = packet.size() - 3;
    return packet.substr(checkAt, 2) == Lrc(packet.substr(0, checkAt));
}

std::string_view ATSFrames::StripTrailer(std::string_view packet) {
    // The size test keeps size() - 4 from wrapping around on a short packet.
    if (packet.size() >= 4 && packet.back() == kEot && packet[packet.size() - 4] == kEtx)
        return packet.substr(0, packet.size() - 4);
    return packet;
}

}  // namespace qv
