#pragma once
// A Hayes modem on the far end of a FakeSerialLine, for the session tests. It
// answers each AT command line with "OK" (echoing it first while echo is on),
// dials ("ATD...") and answers ("ATA", or by itself after the rings set by
// "S0=n") with "CONNECT <rate>" and the carrier, goes back to command mode on
// "+++" and hangs up on "ATH", and drops the carrier when DTR falls. Online,
// the bytes written go to the data peer. It reacts on the caller's thread,
// inside each write, as a FakeSerialLine peer does.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakeSerialLine.h"

namespace qv::test {

class ScriptedModem {
  public:
    struct Command {
        // The command line without its CR ("+++" for the escape).
        std::string text;
        // Clock-service time when it arrived.
        std::chrono::steady_clock::time_point at;
    };

    explicit ScriptedModem(FakeSerialLine& line);
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    // --- behaviour ---

    // Silent: commands are taken but never answered.
    void SetSilent(bool silent) { silent_ = silent; }
    // Replaces the "OK" of every command with this answer (e.g. "ERROR").
    void SetAnswer(std::string answer) { answer_ = std::move(answer); }
    // Whether a dial connects, and at which rate; otherwise "NO CARRIER".
    void SetDialResult(bool connects, int rate = 2400) {
        dialConnects_ = connects;
        rate_ = rate;
    }
    // A dial that rings on and is never answered: no reply to "ATD" at all.
    void SetDialUnanswered(bool unanswered) { dialUnanswered_ = unanswered; }
    // Keeps the carrier up when DTR falls (a modem set to ignore DTR).
    void IgnoreDtr(bool ignore) { ignoreDtr_ = ignore; }
    // Carrier detect always on ("&C0"): hanging up does not lower it.
    void ForceCarrier(bool on);
    // Online bytes from the PC go here.
    void OnData(std::function<void(const std::string&)> peer) { onData_ = std::move(peer); }

    // --- far end events ---

    // A call comes in: "RING" once per ring; with auto-answer on ("S0=n",
    // n > 0) the modem answers at the n-th ring.
    void Ring(int times = 1, int rate = 2400);
    // The remote side hangs up: "NO CARRIER", carrier off.
    void RemoteHangUp();
    // Bytes from the remote device, while online.
    void Send(const std::string& bytes) { line_.Push(bytes); }

    // --- what happened ---

    const std::vector<Command>& Commands() const { return commands_; }
    std::vector<std::string> CommandTexts() const;
    bool Online() const { return online_; }
    bool Echo() const { return echo_; }
    // The rings after which the modem answers by itself (S0), 0 for never.
    int AutoAnswerRings() const { return autoAnswer_; }
    // The number stored with "AT&Z0=" and whether it was written ("AT&W").
    const std::string& StoredNumber() const { return storedNumber_; }
    bool ProfileWritten() const { return profileWritten_; }

  private:
    void Written(const std::string& bytes);
    void LineChanged(FakeSerialLine::Line line, bool on);
    void Execute(const std::string& command);
    void Reply(const std::string& text);
    void Connect(int rate);
    void Drop();

    FakeSerialLine& line_;
    std::string pending_;
    std::vector<Command> commands_;
    std::function<void(const std::string&)> onData_;
    bool silent_ = false;
    std::string answer_ = "OK";
    bool dialConnects_ = true;
    bool dialUnanswered_ = false;
    int rate_ = 2400;
    bool ignoreDtr_ = false;
    bool forceCarrier_ = false;
    bool echo_ = true;
    int autoAnswer_ = 0;
    bool online_ = false;
    std::string storedNumber_;
    bool profileWritten_ = false;
};

}  // namespace qv::test
