#pragma once
// A ZON/Tranz terminal on a serial line or a modem, seen from the terminal's
// side: it calls in (ENQ CR LF, or the modem rings) or answers a poll (ACK,
// then the header request), sends its header and punch packets, each ended by
// its check character (XOR of the payload) and CR LF, one per acknowledgement,
// sends a packet again after a NAK, ends with "00" FS EOT or, wanting its
// validation tables, "00" FS ENQ, gives the go-ahead after the first EOT and
// acknowledges every table frame. It also asks hours inquiries and keeps the
// replies. Modem calls use the modem variants (ACK4, NAK4, EOT4).
//
// It reacts on the caller's thread: inside each write on a FakeSerialLine (or
// of the ScriptedModem's online data), or from a timer of the window thread
// that serves the master side of a PseudoTerminal.
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/LateAnswers.h"

namespace qv::test {

class FakeSerialLine;
class PseudoTerminal;
class PseudoTerminalPeer;
class ScriptedModem;

class SimulatedZonTerminal {
  public:
    struct Options {
        std::string application = "VQ59";
        std::string clockName = "ACME";
        std::string clockNumber = "101";
        // "F", "P" or "W"; the header request of a poll replaces it.
        std::string uploadType = "F";
        // Punch payloads: the TCD fields after the clock number, e.g. "1,357,,,,,I,240315,0800,,,,1".
        std::vector<std::string> punches;
        // Punches (by index) first sent with a wrong check character.
        std::set<size_t> badCheck;
        // Those punches are sent wrong every time, however often they are asked for.
        bool alwaysBadCheck = false;
        // End with "00" FS ENQ and take the validation tables.
        bool requestTables = false;
        // The call drops once this many punches were acknowledged: the modem
        // hangs up, a direct line falls silent. Negative: never.
        int dropAfterPunches = -1;
        // Each answer goes out this long after the terminal gave it (a slow
        // terminal); 0: at once.
        std::chrono::milliseconds answerDelay{0};
    };

    explicit SimulatedZonTerminal(Options options);
    ~SimulatedZonTerminal();
    SimulatedZonTerminal(const SimulatedZonTerminal&) = delete;
    SimulatedZonTerminal& operator=(const SimulatedZonTerminal&) = delete;

    // Direct line: answers every write of the code under test.
    void Attach(FakeSerialLine& line);
    // Modem: talks through the modem's online data.
    void Attach(ScriptedModem& modem);
    // A direct line on a pseudo-terminal, served every millisecond by a timer
    // of the window thread (it runs inside the code's waits).
    void Attach(PseudoTerminal& pty);

    // Calls in: ENQ CR LF on a direct line; on a modem the modem rings once
    // and answers (auto-answer), and the terminal waits for the ENQ.
    void CallIn();
    // Asks ENQ, the fields, CR LF (clock name FS card FS date and time); the
    // reply line is kept. Several may be asked before the replies come.
    void Inquire(const std::string& fields);

    // Takes what the program sent; returns the terminal's answer (maybe empty).
    std::string Receive(std::string_view bytes);

    // --- what happened ---
    // The last EOT of the call arrived (after the tables, when asked).
    bool Done() const { return done_; }
    bool Dropped() const { return phase_ == Phase::Dropped; }
    int Acks() const { return acks_; }
    // Punches acknowledged (the header and the end marker not counted).
    int PunchesAcknowledged() const { return punchesAcked_; }
    int Naks() const { return naks_; }
    int Eots() const { return eots_; }
    // Every packet sent, in order, as sent (resends included).
    const std::vector<std::string>& Sent() const { return sent_; }
    // The data of every table frame (between SOH and ETX), in order.
    const std::vector<std::string>& TableFrames() const { return frames_; }
    int BadFrames() const { return badFrames_; }
    // The reply lines to the inquiries, without CR LF.
    const std::vector<std::string>& HoursReplies() const { return hoursReplies_; }
    // Header requests received (the poll types).
    const std::vector<std::string>& HeaderRequests() const { return headerRequests_; }

    // --- the frames ---
    static char Check(std::string_view payload);
    // The payload, its check character (spoiled when asked) and CR LF.
    static std::string Packet(const std::string& payload, bool goodCheck = true);
    // STX "1" FS "[" FS application FS clock name FS clock number FS type FS.
    std::string HeaderPayload() const;
    static std::string EndMarker(bool tables);

  private:
    enum class Phase { Idle, Polled, AwaitUploadEnq, Uploading, Ended, Tables, Inquiring, Dropped };

    void OnEnq(std::string& out);
    void OnAck(std::string& out);
    void OnNak(std::string& out);
    void OnEot(std::string& out);
    void OnHeaderRequest(char type, std::string& out);
    void OnFrame(const std::string& frame, std::string& out);
    // Sends upload item `next_` (0 the header, then the punches, then the end marker).
    void SendItem(std::string& out, bool resend);
    void Drop();
    void Emit(std::string& out, const std::string& packet);
    // The answer to send now: all of it, or nothing when it goes out late.
    std::string Answer(const std::string& out);

    Options options_;
    Phase phase_ = Phase::Idle;
    bool modem_ = false;
    std::function<void(const std::string&)> send_;
    std::function<void()> hangUp_;
    std::function<void()> calling_;
    std::unique_ptr<PseudoTerminalPeer> ptyPeer_;
    std::string in_;
    size_t next_ = 0;
    std::set<size_t> spoiled_;
    int punchesAcked_ = 0;
    int pendingInquiries_ = 0;
    bool goAheadSent_ = false;
    bool done_ = false;
    int acks_ = 0;
    int naks_ = 0;
    int eots_ = 0;
    int badFrames_ = 0;
    std::vector<std::string> sent_;
    std::vector<std::string> frames_;
    std::vector<std::string> hoursReplies_;
    std::vector<std::string> headerRequests_;
    LateAnswers late_;
    events::Timer lateTimer_{1};
};

}  // namespace qv::test
