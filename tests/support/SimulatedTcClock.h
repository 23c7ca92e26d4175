#pragma once
// A TC100/TC200 clock seen from its own side of the text protocol: it
// answers every request of the library's command table, keeps staff,
// templates (C0-framed) and punches, and hands each punch over once (a batch
// removes what it sends from the next count).
//
// It is an ITCConnection for library tests (Send feeds it, Receive returns
// its replies), and it can serve a pseudo-terminal: from a 1 ms timer of the
// window thread (runs inside the program's waits, also under virtual time),
// or from its own thread paced at the wire time of 57600 8N1 (benchmarks).
//
// Reply lines: acknowledgement "(1,<keyword>,ok)" or "(1,<keyword>,err)";
// count "(1,<n>)"; batch header "(1,kqnewdata,ok,<n>)", punch lines
// "(1,<badge>,<yymmdd>,<hhmmss>,<type>)", closing "(1,kqnewdata,end)".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/classlib/Variant.h"
#include "tclink/ITCConnection.h"

namespace events {
class Timer;
}

namespace qv::test {

class PseudoTerminal;

class SimulatedTcClock : public tclink::ITCConnection {
  public:
    struct Staff {
        std::string name;
        std::string password;
    };

    SimulatedTcClock();
    ~SimulatedTcClock() override;

    // --- what the clock holds ---
    void AddPunch(int32_t badge, classlib::OleDate when, int32_t type);
    // A punch line exactly as the clock sends it (for bad lines).
    void AddPunchLine(const std::string& line);
    // `count` punches of badges 1.. at one-minute steps from 1 March 2009 08:00,
    // numbering on from the punches an earlier call made.
    void AddPunches(int count);
    size_t PunchesLeft() const { return punches_.size(); }
    // The punch lines the clock still holds, oldest first.
    const std::deque<std::string>& Held() const { return punches_; }
    // The template as stored: the frame C0 C0, `body`, C0.
    void AddTemplate(int32_t badge, int32_t number, const std::string& body);
    std::map<std::pair<int32_t, int32_t>, std::string> templates;
    std::map<int32_t, Staff> staff;
    std::string serialNumber = "12345";
    std::string terminalPassword = "0";
    int32_t matchPrecision = 1;
    int32_t sleepMinutes = 0;
    int32_t flags = 73;
    // The date and time fields of the last setdate and settime requests.
    std::string dateFields;
    std::string timeFields;

    // --- hooks ---
    // Characters handed over per Receive; 0: everything waiting at once.
    size_t chunkSize = 0;
    // Keywords answered with ",err)".
    std::set<std::string> refuse;
    // Keywords not answered at all.
    std::set<std::string> silentOn;
    // A keyword whose reply is a line that never ends: 512 characters a
    // Receive, or with endlessEvery one character each time that much
    // virtual time has passed.
    std::string endlessOn;
    std::chrono::milliseconds endlessEvery{0};
    // Each reply is held back until this much virtual time after its request.
    std::chrono::milliseconds replyDelay{0};
    // A slow clock: each reply line goes out this much virtual time after the
    // one before (the first this long after the request), so a batch is on
    // the wire for a while; it is handed over all the same when asked for.
    std::chrono::milliseconds lineEvery{0};
    // Batches never run dry: new punches are made as they are asked for.
    bool bottomless = false;
    // Called with each request's keyword before it is answered (on the
    // serving thread); may add punches or press End.
    std::function<void(const std::string& keyword)> onRequest;
    // Added to the punch count the clock reports.
    int countExtra = 0;
    // Batch (1-based) whose header announces this many more lines than it sends.
    int shortBatch = 0;
    int shortBy = 0;
    // Templates are sent without their end mark.
    bool templateWithoutEndMark = false;

    // --- what happened ---
    const std::vector<std::string>& Requests() const { return requests_; }
    int Batches() const { return batches_; }
    // Every punch line sent in a batch, in order.
    const std::vector<std::string>& Sent() const { return sent_; }
    int Connects() const { return connects_; }
    int Disconnects() const { return disconnects_; }
    // Bytes each way, for wire-time figures.
    size_t BytesIn() const { return bytesIn_; }
    size_t BytesOut() const { return bytesOut_; }

    // --- ITCConnection ---
    void Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return connected_; }
    void Send(const std::string& data) override;
    std::string Receive() override;

    // --- a pseudo-terminal ---
    void ServeOnTimer(PseudoTerminal& pty);
    // Until StopServing (or destruction); the test reads the state only after.
    void ServeOnThread(PseudoTerminal& pty, bool paceAtWireTime);
    void StopServing();
    // 10 bits a character at 57600 bit/s.
    static constexpr std::chrono::nanoseconds kCharacterTime{173611};

  private:
    // Takes what arrived; the replies go to the outbox.
    void Take(const std::string& bytes);
    void Answer(const std::string& request);
    void Reply(const std::string& line) { outbox_ += line + "\r\n"; }
    void SendBatch(int requested);
    std::string TakeOutput(size_t maxCount);

    std::deque<std::string> punches_;
    std::string inbox_;
    std::string outbox_;
    bool connected_ = false;
    bool endless_ = false;
    bool awaitingTemplate_ = false;
    std::pair<int32_t, int32_t> incomingTemplate_;
    int batches_ = 0;
    int connects_ = 0;
    int disconnects_ = 0;
    size_t bytesIn_ = 0;
    size_t bytesOut_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::string> sent_;
    int made_ = 0;
    std::chrono::steady_clock::time_point readyAt_{};
    std::chrono::steady_clock::time_point nextTrickle_{};
    std::unique_ptr<events::Timer> timer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace qv::test
