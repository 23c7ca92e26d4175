#pragma once
// A ZON terminal on TCP, as the host sees it: it calls in on the host port
// (or answers a poll on a port of its own), greets, sends its header and its
// punch lines with their check characters, one per acknowledgement, ends
// with the end marker (asking for the validation tables or not), acknowledges
// the table frames and hangs up after the last EOT. A call that the host
// refuses, or drops before answering anything, is made again after a pause.
//
// Runs on the window thread: it reacts to its sockets' events inside
// DoEvents, beside the host under test.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/ArrivalLog.h"
#include "tests/support/LateAnswers.h"

namespace qv {
class CSocketMaster;
}

namespace qv::test {

// A loopback address of this process's own (127.<block>.x.y) for a ZON host
// to listen on: on every address, it would hold port 4001 against other
// runs' hosts. Each kind of test takes a block of its own.
inline std::string OwnLoopback(int block) {
    return "127." + std::to_string(block) + "." + std::to_string(::getpid() / 250 % 250 + 1) + "." +
           std::to_string(::getpid() % 250 + 1);
}

class SimulatedTcpZonTerminal {
  public:
    // A call that ends early around one punch. The terminal lets go of a
    // punch only at its ACK, so it keeps that punch for its next call unless
    // the ACK was taken.
    enum class Drop {
        Never,
        // Right after sending the punch: the ACK goes to a closed connection.
        AfterSending,
        // When its ACK comes, as if it never had (the host died before it went out).
        InsteadOfAck,
        // After taking its ACK, without the end marker.
        AfterAck,
    };

    struct Options {
        std::string clockName = "ACME";
        std::string clockNumber = "101";
        // ZON 2.x punch lines without their check character.
        std::vector<std::string> punches;
        // Punches (by index) sent with a wrong check character.
        std::set<size_t> badCheck;
        // End with "00" FS ENQ (tables wanted) instead of "00" FS EOT.
        bool requestTables = false;
        // Stop talking after the greeting (calling in) or say nothing at all (polled).
        bool silent = false;
        // Table frames answered with a wrong line before the acknowledgement.
        int wrongTableReplies = 0;
        // Pause before calling again after a refused or dropped call.
        int redialPauseMs = 5;
        // A call not answered within this time is given up and made again; 0 waits
        // as long as the network does.
        int connectTimeoutMs = 0;
        Drop drop = Drop::Never;
        // The punch (by index) that drop speaks of.
        size_t dropAt = 0;
        // Each line goes out this long after the terminal gave it (a slow
        // terminal); 0: at once.
        std::chrono::milliseconds answerDelay{0};
        // Keep what arrives, with when (ReceivedLog, AcksDueAt), for the
        // stop checks: a look at the connection each millisecond. A
        // benchmark's terminals keep none.
        bool logArrivals = true;
    };

    explicit SimulatedTcpZonTerminal(Options options);
    ~SimulatedTcpZonTerminal();
    SimulatedTcpZonTerminal(const SimulatedTcpZonTerminal&) = delete;
    SimulatedTcpZonTerminal& operator=(const SimulatedTcpZonTerminal&) = delete;

    // Calls the host (again after each refused or dropped call).
    void CallIn(const std::string& address, int32_t port);
    // Listens on a free loopback port for the host's polls; returns the port.
    // Each poll is answered, a later one in place of the call in hand.
    int32_t AnswerPoll();

    // The last EOT arrived (the upload, with its tables when asked, is over).
    bool Done() const { return done_; }
    // The host closed a conversation that had begun.
    bool HungUp() const { return hungUp_; }
    // The terminal ended the call as Options::drop says.
    bool DroppedCall() const { return dropped_; }
    bool Finished() const { return done_ || hungUp_ || dropped_; }
    // Calls refused, not answered in time, or dropped before the host answered anything.
    int32_t RefusedCalls() const { return refused_; }
    // Punches acknowledged with ACK.
    int32_t AcknowledgedPunches() const { return acknowledged_; }
    // The data of every table frame received, in order.
    const std::vector<std::string>& TableFrames() const { return frames_; }
    // Table frames whose check character was wrong.
    int32_t BadFrames() const { return badFrames_; }
    // ENQs received while waiting to be asked (polled) and EOTs received.
    int32_t EnqsReceived() const { return enqs_; }
    int32_t EotsReceived() const { return eots_; }
    // Everything the host sent, as received.
    const std::string& Received() const { return received_; }
    // The same, as it arrived, with when (empty unless Options::logArrivals).
    std::vector<Arrival> ReceivedLog() const { return arrivals_.Log(); }
    // When the host's polls were accepted.
    std::vector<std::chrono::steady_clock::time_point> Connects() const { return arrivals_.Connects(); }
    // Punch lines that were with the host at `moment` and whose ACK had not
    // been sent by then (by ReceivedLog's reckoning).
    int32_t AcksDueAt(std::chrono::steady_clock::time_point moment) const;

    // The check character of a line: XOR of its characters.
    static char Lrc(const std::string& text);
    std::string HeaderLine() const;

  private:
    enum class Phase {
        Idle,
        Greeting,
        AwaitRequest,
        AwaitHeaderEnq,
        AwaitPunchEnq,
        Uploading,
        AwaitEot,
        Tables,
        Over
    };

    void Dial();
    void Attach(CSocketMaster& socket);
    void OnConnected();
    void OnData();
    void OnLost();
    // Takes one message of the host from the front of pending_; false when incomplete.
    bool TakeMessage();
    void Handle(const std::string& message);
    void SendNextPunch();
    // A punch line's time out is noted for AcksDueAt.
    void SendLine(const std::string& line, bool punch = false);
    void WriteLine(const std::string& line, bool punch);
    void HangUp();
    // Ends the call early as Options::drop says.
    void DropCall();

    Options options_;
    std::unique_ptr<CSocketMaster> socket_;
    std::unique_ptr<CSocketMaster> listener_;
    events::Timer redial_;
    events::Timer connectTimeout_;
    std::string address_;
    int32_t port_ = 0;
    bool polled_ = false;
    Phase phase_ = Phase::Idle;
    bool heardHost_ = false;
    size_t nextPunch_ = 0;
    bool lastWasGoodPunch_ = false;
    int32_t wrongRepliesLeft_ = 0;
    std::string pending_;
    std::string received_;
    ArrivalLog arrivals_;
    // When each punch line went out, and when the ACK of each was sent after.
    std::vector<std::chrono::steady_clock::time_point> punchSent_;
    std::vector<std::chrono::steady_clock::time_point> ackAfter_;
    std::chrono::steady_clock::time_point dataAfter_{};
    // Looks at the connection each millisecond, so an arrival's "after" is close.
    events::Timer looking_{1};
    LateAnswers late_;
    bool done_ = false;
    bool hungUp_ = false;
    bool dropped_ = false;
    int32_t refused_ = 0;
    int32_t acknowledged_ = 0;
    int32_t badFrames_ = 0;
    int32_t enqs_ = 0;
    int32_t eots_ = 0;
    std::vector<std::string> frames_;
};

}  // namespace qv::test
