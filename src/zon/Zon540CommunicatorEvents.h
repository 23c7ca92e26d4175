#pragma once
// What a Zon540Communicator reports, raised synchronously on the window
// thread before the communicator goes on. The terminal id comes first. A
// listener overrides what it shows; the rest do nothing.
#include <cstdint>
#include <string>

namespace qv {

class Zon540CommunicatorEvents {
  public:
    virtual ~Zon540CommunicatorEvents() = default;

    // A reset request is about to be sent.
    virtual void ResettingTerminalProtocol(int16_t terminalId) {}
    // The terminal accepted a reset request.
    virtual void ProtocolResetReply(int16_t terminalId) {}
    // The answer to a reset request was neither acceptance nor a reset request.
    virtual void FailedProtocolResetReply(int16_t terminalId) {}
    // The terminal asked for a reset.
    virtual void ProtocolResetRequested(int16_t terminalId) {}
    // A 12-character answer arrived.
    virtual void SpecialInitializePacket(int16_t terminalId) {}
    // An answer was not understood; empty when the terminal was silent.
    virtual void UnknownPacketReceived(int16_t terminalId, const std::string& packet) {}
    // A punch with a good CRC and the expected sequence, before it is stored;
    // setting cancel refuses it with a NAK.
    virtual void PackedReceived(int16_t terminalId, const std::string& payload, bool& cancel) {}
    // A punch with a good CRC carried another sequence character.
    virtual void SequenceFailure(int16_t terminalId, int16_t expected, int16_t received) {}
    virtual void PacketWriteSuccess(int16_t terminalId, const std::string& payload) {}
    virtual void PacketWriteFailure(int16_t terminalId, const std::string& payload) {}
    // The terminal confirmed an hours reply.
    virtual void HoursRequested(int16_t terminalId, int32_t badge, double hours) {}
    // A punch failed the TCD test; it went to the bad-punch file and was acknowledged.
    virtual void InvalidPacketFormat(int16_t terminalId, const std::string& payload) {}
};

}  // namespace qv
