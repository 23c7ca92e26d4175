#pragma once
// The ATS communicator for clocks that speak TWAA over TCP. It takes the same
// bare commands as the classic communicator and hands every received packet
// back in the classic frame (unit "!"), so the packet check and the parsers
// work unchanged. TWAA traffic is not logged.
#include <memory>
#include <string>

#include "ats/ATSCommunicator.h"
#include "ats/ATSTWAAPacketFactory.h"

namespace qv {

class ATSTWAAConnection;
class ClockEntry;

class ATSTWAACommunicator : public ATSCommunicator {
  public:
    const ClockEntry& Clock() const { return *clock_; }

    bool Connect() override;
    std::string ConnectFailure() const override;
    void Disconnect() override;
    // TWAA frames carry no check characters: the text itself.
    std::string ATSLRCGen(const std::string& text) override { return text; }
    std::string GetClockType() override { return "CyberSeries"; }
    bool ATSSendCmd(const std::string& cmd) override { return SendCommand(cmd); }
    void LockATSClock() override { LockClock(); }
    void UnlockATSClock() override { UnlockClock(); }
    // Every delivered packet is acknowledged, whatever the argument.
    std::string GetPacket(bool) override { return GetPacket(); }
    std::string ReadPacket() override;
    // TWAA has no refusal: a packet not acknowledged stays on the clock, which
    // sends nothing more until it is.
    void AnswerPacket(bool acknowledge) override;

    // The next packet in the classic frame, acknowledged; EOT when none came,
    // empty text when the reading stopped.
    std::string GetPacket();
    // The command without its closing RS, framed once; true when acknowledged.
    bool SendCommand(const std::string& cmd);
    // The command, then one more acknowledgement wait; nothing reported.
    void LockClock();
    void UnlockClock();

    // SOH "!!" STX packet ETX, check characters, EOT.
    static std::string BuildClassicFrame(const std::string& packet);

    // A clock that is nothing raises ArgumentNullException "Clock cannot be
    // Nothing." naming "Clock"; a connection that is not TWAA RuntimeError 13.
    void Init(const std::shared_ptr<const ClockEntry>& clock);
    // For tests that bring their own connection.
    void Init(const std::shared_ptr<const ClockEntry>& clock, std::shared_ptr<ATSTWAAConnection> connection);

  private:
    std::shared_ptr<const ClockEntry> clock_;
    std::shared_ptr<ATSTWAAConnection> connection_;
};

std::shared_ptr<ATSCommunicator> NewATSTWAACommunicator(const std::shared_ptr<const ClockEntry>& clock);

}  // namespace qv
