#pragma once
// The classic framed protocol of the ATS clocks (E-Series and CyberSeries on
// every line, other models by modem): status and data polls, command frames
// with their check characters, acknowledgements, lock and unlock, model
// detection, and "ATSDataSent.log" in the program folder (one line per command).
#include <cstdint>
#include <memory>
#include <string>

#include "ats/ATSCommunicator.h"
#include "ats/IATSConnection.h"

namespace qv {

class ClockEntry;

class ATSClassicCommunicator : public ATSCommunicator {
  public:
    // The wait between the reads of a data reply, in seconds.
    static constexpr double kDataReadWait = 0.85;
    // Unknown packets read during model detection before it gives up.
    static constexpr int kMaxUnknownPackets = 4;

    bool Connect() override;
    std::string ConnectFailure() const override;
    void Disconnect() override;
    std::string ATSLRCGen(const std::string& text) override;
    std::string GetClockType() override;
    // After 20 rounds without acceptance: a line in the communications window,
    // an event-log row, a box only when a user is present; false.
    bool ATSSendCmd(const std::string& cmd) override;
    void LockATSClock() override;
    void UnlockATSClock() override;
    std::string GetPacket(bool acknowledge) override;
    std::string ReadPacket() override;
    void AnswerPacket(bool acknowledge) override;

    // The connection from ATSConnectionStatic::Create and the unit of the
    // clock's location id (outside 0-223 raises). Without a connection every
    // exchange raises RuntimeError 91.
    void Init(const ClockEntry& clock);
    // For tests and callers that bring their own line.
    void Init(std::shared_ptr<IATSConnection> connection, int32_t locationId);

    std::string BuildCommandFrame(const std::string& cmd) const;
    const std::string& Model() const { return model_; }

  private:
    IATSConnection& Line() const;
    bool WaitForReady();
    bool WaitForAck();
    // True when the clock answered EOT alone; packet holds what came.
    bool ReadDataPacket(std::string& packet);
    // How reading the packets for the model ended.
    enum class Drained { Classified, Empty, GaveUp };
    bool DetectClockType();
    Drained DrainPackets();
    Drained ClassifyPacket(std::string packet);
    void QueryClockType();
    void LogCommand(const std::string& text);
    void ReportNotReady();

    std::shared_ptr<IATSConnection> connection_;
    char unit_ = '!';
    std::string model_;
};

std::shared_ptr<ATSCommunicator> NewATSCommunicator(const ClockEntry& clock);

}  // namespace qv
