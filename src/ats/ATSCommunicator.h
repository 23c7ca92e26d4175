#pragma once
// What every ATS communicator offers: the classic framed protocol
// (ATSClassicCommunicator) and TWAA over TCP (ATSTWAACommunicator). Callers
// pass bare command texts ending with one RS and get received packets in the
// classic frame.
#include <string>

namespace qv {

class ATSCommunicator {
  public:
    virtual ~ATSCommunicator() = default;
    virtual bool Connect() = 0;
    // Why the last Connect gave false: the line or address and what failed.
    virtual std::string ConnectFailure() const = 0;
    virtual void Disconnect() = 0;
    // The two check characters of the text.
    virtual std::string ATSLRCGen(const std::string& text) = 0;
    // "ESeries", "CyberSeries" or empty when it cannot be told.
    virtual std::string GetClockType() = 0;
    // True when the clock accepted the command.
    virtual bool ATSSendCmd(const std::string& cmd) = 0;
    virtual void LockATSClock() = 0;
    virtual void UnlockATSClock() = 0;
    // The next valid packet, EOT alone when the clock has no more data, or
    // empty text when none could be read.
    virtual std::string GetPacket(bool acknowledge) = 0;
    // As GetPacket, but the packet is not answered yet: the clock holds it
    // until AnswerPacket, so that it can be kept before the clock lets go.
    // Empty text once the session is asked to stop: what is on the wire
    // stays on the clock.
    virtual std::string ReadPacket() = 0;
    // Acknowledged, the clock lets go of the packet read last; refused, it keeps it.
    virtual void AnswerPacket(bool acknowledge) = 0;

    // Only a caller with a user present (the configuration window) has a
    // clock that stays unready shown in a box; sessions run unattended.
    void SetUserPresent(bool present) { userPresent_ = present; }
    bool UserPresent() const { return userPresent_; }
    // The text that ATSDataSent.log keeps for the next command in place of the
    // command itself (a secret masked); used once.
    void SetLogTextForNextCommand(std::string text) { nextLogText_ = std::move(text); }

  protected:
    // The log text for cmd, and forgets a replacement given for it.
    std::string TakeLogText(const std::string& cmd) {
        std::string text = nextLogText_.empty() ? cmd : std::move(nextLogText_);
        nextLogText_.clear();
        return text;
    }

  private:
    bool userPresent_ = false;
    std::string nextLogText_;
};

}  // namespace qv
