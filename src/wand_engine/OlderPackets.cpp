// The older build's packets: STX waited for in short reads with one budget
// for all tries, header, payload and CRC as three writes, blocks read whole,
// and each failed try reported to the specific window ("K0" send, "K1"
// receive).
#ifdef QV_OLDER_BUILD

#include "wand_engine/Channel.h"
#include "wand_engine/Crc16.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/OlderSession.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/WandWire.h"

namespace wand {

using S = StatusOutput;

namespace {

// Together these allow 50 * 250 ms, 12.5 seconds of silence, for one packet over its three tries;
// a stray byte uses up a read as well.
constexpr int kStxReads = 50;
constexpr int kStxReadMs = 250;

int ReadByte(uint8_t& byte, int ms) {
    return Channel::Link() ? Channel::Link()->ReadByte(byte, ms) : kReadLinkError;
}

// One try: 0, or the failing result. stxReads counts over all tries.
int TrySend(const std::string& packet, int& stxReads) {
    S::Debug("Waiting for STX");
    uint8_t byte = 0;
    bool stx = false;
    while (!stx && stxReads < kStxReads) {
        ++stxReads;
        const int result = ReadByte(byte, kStxReadMs);
        // An abort ends the wait at once, while timeouts and link errors just use up reads.
        if (result == kReadAbort) return result;
        stx = result == kReadOk && byte == WandWire::kStx;
    }
    if (!stx) return kReadTimeout;
    S::Debug("Got STX");
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
    // The packet is five header bytes, the payload and two CRC bytes, so 17 bytes hold a payload
    // of 10. With fewer than seven the subtraction would wrap.
    const size_t length = packet.size() - 7;
    S::Debug("Sending header block...");
    // With echo on, WriteBlock also reads the echoed bytes back, so the byte read after the CRC is
    // the wand's answer and not an echo.
    if (!OlderSession::WriteBlock(bytes, 5)) return kReadLinkError;
    S::Debug("Sending data...");
    if (length > 0 && !OlderSession::WriteBlock(bytes + 5, length)) return kReadLinkError;
    S::Debug("Sending checksum...");
    if (!OlderSession::WriteBlock(bytes + 5 + length, 2)) return kReadLinkError;
    const int result = ReadByte(byte, 500);
    if (result != kReadOk) {
        S::Debug(S::Format("TrySendPacket() 1 : Serial_GetByte = %i", result));
        return result;
    }
    if (byte != WandWire::kAck) return kErrChecksum;
    return kReadOk;
}

int ReadBlock(uint8_t* bytes, size_t count) {
    const int result = OlderSession::ReadBlock(bytes, count, 2000);
    if (result != kReadOk)
        S::Debug(S::Format("Serial_ReceiveBlock nError=%u", static_cast<unsigned>(result)));
    return result;
}

int TryReceive(WandWire::Packet& packet) {
    S::Debug("Sending STX!! ");
    // The receiver's STX is the invitation to send, the mirror of the wait in TrySend.
    OlderSession::WriteChar(WandWire::kStx);
    S::Debug("STX sent, trying to receive packet...");
    uint8_t header[5];
    int result = ReadBlock(header, sizeof header);
    if (result != kReadOk) return result;
    S::Debug(S::Format("TryReceivePacket block dump: %02X %02X %02X %02X %02X", header[0], header[1],
                       header[2], header[3], header[4]));
    // Length and number come low byte first: number bytes 10 02 in hex give 0x0210, which is 528.
    const size_t length = header[0] | header[1] << 8;
    packet.number = static_cast<uint16_t>(header[2] | header[3] << 8);
    packet.type = header[4];
    // Checked before the resize, so a damaged header can't lead to an oversized payload read. The
    // CRC hasn't arrived yet at this point.
    if (packet.type == 0 || length > WandWire::kMaxPayload) return kErrInconsistentData;
    S::Debug(S::Format("Trying to receive a packet of %i bytes", static_cast<int>(length)));
    packet.payload.resize(length);
    result = ReadBlock(packet.payload.data(), length);
    if (result != kReadOk) return result;
    uint8_t crcBytes[2];
    result = ReadBlock(crcBytes, 2);
    if (result != kReadOk) return result;
    // The CRC runs over the header and then the payload, in the order received, and leaves out the
    // STX.
    const uint16_t crc = Crc16::Update(Crc16::Of(header, sizeof header), packet.payload.data(), length);
    const uint16_t received = static_cast<uint16_t>(crcBytes[0] | crcBytes[1] << 8);
    if (crc != received) {
        S::Debug(S::Format("--> CHECKSUM ERROR, %u != %u<--", crc, received));
        return kErrChecksum;
    }
    return kReadOk;
}

}  // namespace

bool WandWire::SendPacket(uint8_t type, const uint8_t* payload, size_t length) {
    EngineSession& s = Session();
    if (type == kPacketEndOfSession) S::Debug("Sending EOT packet...");
    // Built once so that a retry carries the same number; the counter moves on only after an ACK.
    const std::string packet = Build(type, s.sendPacket, payload, length);
    // Lives outside the loop: if the first try uses up the 50 reads, the next two fail at once
    // with a timeout.
    int stxReads = 0;
    int result = kReadOk;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = TrySend(packet, stxReads);
        if (result == kReadOk) {
            // 0xFFFF is followed by 1, so counting doesn't produce 0.
            s.sendPacket = s.sendPacket == 0xFFFF ? 1 : static_cast<uint16_t>(s.sendPacket + 1);
            return true;
        }
        S::Specific("K0");
        S::Debug(S::Format("TrySendPacket() 1 : nError=%i", result));
        if (result == kReadAbort) {
            S::RecordError(kErrUserAbort);
            return false;
        }
    }
    S::RecordError(result);
    // A packet that fails three times sends K0 four times, once per try and once here.
    S::Specific("K0");
    return false;
}

bool WandWire::ReceivePacket(Packet& packet) {
    EngineSession& s = Session();
    int repeats = 0;
    for (;;) {
        int result = kReadOk;
        for (int attempt = 0; attempt < 3; ++attempt) {
            result = TryReceive(packet);
            if (result == kReadOk || result == kReadAbort) break;
            S::Debug(S::Format("ReceivePacket() 1 : nError = %i", result));
            S::Specific("K1");
            OlderSession::WriteChar(kNak);
        }
        if (result != kReadOk) {
            S::Specific("K1");
            S::RecordError(result);
            return false;
        }
        // A repeat is acknowledged too. If packet 7 was accepted but its ACK got lost, 7 comes
        // again, gets a new ACK and is dropped, and the wand can go on to 8. Number 0 is exempt
        // from the repeat test.
        OlderSession::WriteChar(kAck);
        if (packet.number != 0 && packet.number == s.lastAcceptedPacket) {
            // A wand that only ever repeats itself would hold the caller forever.
            if (++repeats > kMostIdlePackets) return false;
            continue;
        }
        s.lastAcceptedPacket = packet.number;
        s.receivedPacket = packet.number;
        return true;
    }
}

}  // namespace wand

#endif  // QV_OLDER_BUILD
