#pragma once
// An ATS clock speaking the classic framed protocol, seen from the clock's
// side: it answers status polls for its unit (ACK when ready; NAK or silence
// for as many polls as told), checks command frames (NAK on a bad check),
// acknowledges and keeps them, hands out one queued packet per data poll with
// its check characters (dropped on ACK, sent again after NAK), EOT alone when
// it has none, and answers "S00" as an E-Series (a "BS" packet) or a
// CyberSeries (nothing queued, so EOT). Frames for other units are ignored.
//
// It reacts on the caller's thread: inside each write on a FakeSerialLine or
// of the ScriptedModem's online data, from a timer of the window thread that
// serves a PseudoTerminal's master side, or on its loopback socket's events.
// A slow clock's answers go out later, from a timer of the window thread.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/LateAnswers.h"
#include "tests/support/LoopbackPeer.h"

namespace qv::test {

class FakeSerialLine;
class PseudoTerminal;
class PseudoTerminalPeer;
class ScriptedModem;

class SimulatedAtsClock {
  public:
    struct Options {
        int32_t unit = 1;
        // The answer to "S00": a "BS" packet (E-Series) or none (CyberSeries).
        bool eSeries = true;
        // Packet texts from position 9 on (code, data, RS-separated fields); framed when sent.
        std::vector<std::string> packets;
        // Packets (by index) first sent with a wrong check.
        std::set<size_t> badCheck;
        // Status polls not answered as ready before the clock is ready.
        int notReadyPolls = 0;
        // Those polls get silence rather than NAK.
        bool silentWhenNotReady = false;
        // The line drops (the clock says nothing more) after this many accepted commands; negative: never.
        int dropAfterCommands = -1;
    };

    explicit SimulatedAtsClock(Options options);
    ~SimulatedAtsClock();
    SimulatedAtsClock(const SimulatedAtsClock&) = delete;
    SimulatedAtsClock& operator=(const SimulatedAtsClock&) = delete;

    void Attach(FakeSerialLine& line);
    // Online data of the modem.
    void Attach(ScriptedModem& modem);
    void Attach(PseudoTerminal& pty);
    // Listens on a free loopback port for one connection; returns the port.
    int32_t Listen();
    // Answers go out this long after the question, on whatever it is attached to (a slow clock).
    void SetAnswerDelay(std::chrono::milliseconds delay);
    // What the host sent on that connection, as it arrived.
    std::vector<Arrival> ReceivedLog() const { return peer_.ReceivedLog(); }
    // When the program connected to it.
    std::vector<std::chrono::steady_clock::time_point> Connects() const { return peer_.Connects(); }

    // Takes what the host sent; returns the clock's answer (maybe empty).
    std::string Receive(std::string_view bytes);
    using Writer = std::function<void(const std::string&)>;
    // Takes what the host sent; its answer goes to `write`, as late as the clock is slow.
    void Take(std::string_view bytes, const Writer& write);
    // More packets to hand out.
    void Queue(const std::string& text) { packets_.push_back({text, kNoIndex}); }
    // Never answers again (or answers again).
    void SetSilent(bool silent) { silent_ = silent; }

    // --- what happened ---
    // The accepted commands: the text between GS and ETX, in order.
    const std::vector<std::string>& Commands() const { return commands_; }
    int StatusPolls() const { return statusPolls_; }
    int DataPolls() const { return dataPolls_; }
    int Acks() const { return acks_; }
    int Naks() const { return naks_; }
    int BadCommands() const { return badCommands_; }
    size_t PacketsLeft() const { return packets_.size(); }
    // Of those, the punches it was made with: not the answer to a command.
    size_t PunchesLeft() const {
        return std::count_if(packets_.begin(), packets_.end(), [](const Packet& p) { return p.index != kNoIndex; });
    }
    // Every byte the host sent, as received.
    const std::string& Received() const { return received_; }

    // --- frames ---
    // SOH "!" unit STX "\A" unit GS text ETX check EOT; a spoiled check when asked.
    static std::string Frame(int32_t unit, const std::string& text, bool goodCheck = true);
    // An E-Series punch: "PB001" and the function code at position 14, then
    // badge, "T" yymmddhhnn, department and, when given, job as fields; the
    // last field closed by RS unless told otherwise.
    static std::string ESeriesPunch(int functionCode, const std::string& badge, const std::string& yymmddhhnn,
                                    const std::string& department, const std::optional<std::string>& job = {},
                                    bool closeLastField = true);
    // A CyberSeries ("PN") or Prodigy punch: the time stamp at positions 14 to
    // 23, field 1 the function code and the badge under tag A, then the
    // department (tag B) and job (tag C) when given.
    static std::string TaggedPunch(int functionCode, const std::string& badge, const std::string& yymmddhhnn,
                                   const std::string& department = "", const std::string& job = "");

  private:
    static constexpr size_t kNoIndex = static_cast<size_t>(-1);
    struct Packet {
        std::string text;
        size_t index;
    };

    void OnPoll(char code, std::string& out);
    void OnReply(bool ack);
    void OnCommand(const std::string& frame, std::string& out);

    Options options_;
    char unit_;
    std::deque<Packet> packets_;
    std::set<size_t> spoiled_;
    bool silent_ = false;
    std::string in_;
    std::string received_;
    std::vector<std::string> commands_;
    int notReadyLeft_ = 0;
    int statusPolls_ = 0;
    int dataPolls_ = 0;
    int acks_ = 0;
    int naks_ = 0;
    int badCommands_ = 0;
    std::unique_ptr<PseudoTerminalPeer> ptyPeer_;
    LoopbackPeer peer_;
    LateAnswers late_;
    events::Timer answering_{1};
};

}  // namespace qv::test
