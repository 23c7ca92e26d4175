#pragma once
// A fingerprint terminal on the master side of a PseudoTerminal, seen from
// the terminal's side of its frame: it takes requests (network id, four
// letters, length, data, sum, inverse), ignores those with a bad sum or
// addressed to another terminal (its own id and -1 are answered), takes the
// bulk blocks that follow the download commands, and answers every command
// with a reply of the size the library reads: values from byte 12, upload
// replies AA 55 00 FF with sum and inverse, queues from byte 8, word lists
// ended by FF FF FF FF. Optionally a Hayes modem stands in front of it.
//
// Two ways to run it:
// - Served (tests): ServingClock calls Serve() in every wait of the code
//   under test, under virtual time. Serve waits in real time, bounded, for
//   exactly the bytes the code wrote (known from the process's write count)
//   and makes each reply visible to the code before returning, so no reply
//   or request is ever missed, whatever the kernel's delay.
// - Threaded (benchmarks): its own thread, real time, sending at the line's
//   rate (read from the pseudo-terminal's settings, 8N1).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/PseudoTerminal.h"

namespace qv::test {

class SimulatedFpTerminal {
  public:
    enum class Fault { BadSum, Short, Long, Silent };

    struct Request {
        int32_t id;
        std::string command;
        std::string data;
    };
    struct QueueEntry {
        std::string command;
        int32_t number;
        int32_t outcome;
    };
    struct ModemCommand {
        std::string text;  // without its CR; "+++" for the escape
        std::chrono::steady_clock::time_point at;
    };
    struct Modem {
        std::string initAnswer = "OK";
        // Empty: the modem says nothing to the dial.
        std::string dialAnswer = "CONNECT 9600";
        std::chrono::milliseconds dialDelay{2000};
    };

    using Clock = std::chrono::steady_clock;

    explicit SimulatedFpTerminal(int32_t networkId = 1);
    ~SimulatedFpTerminal();
    SimulatedFpTerminal(const SimulatedFpTerminal&) = delete;
    SimulatedFpTerminal& operator=(const SimulatedFpTerminal&) = delete;

    // --- the terminal (set before use) ---
    int32_t networkId;
    uint8_t mode = 2;
    // STAT requests answered busy before the terminal reports idle.
    int busyStats = 0;
    // Payload of fixed replies by command (bytes from 12 on, before the sum);
    // missing bytes are zero.
    std::map<std::string, std::string> values;
    void SetNumber(const std::string& command, int32_t value);
    std::vector<uint32_t> templateList;
    std::string image;     // 39809 bytes for URAW (made when empty)
    std::string enrolled;  // 2120 bytes for IENR (made when empty)
    // 2112 bytes each, as the terminal sends them, for UTEM and UTNM.
    std::map<int32_t, std::string> templates;
    std::vector<std::string> verifyQueue;  // 16-byte entries
    // DEFQ answers these first, then the entries ENRL and CAND produce.
    std::deque<QueueEntry> commandQueue;
    // DEFQ reads after ENRL or CAND before its entry shows; negative: never.
    int queueDelay = 1;
    int32_t enrolOutcome = 1;
    int32_t verifyOutcome = 1;
    // Bulk data length after PROG and DRAW.
    size_t bulkSize = 0;

    // The next `times` replies to `command` (negative: all) go wrong.
    void SetFault(const std::string& command, Fault fault, int times = -1);
    void UseModem(Modem modem);

    // --- running ---
    void Attach(PseudoTerminal& pty);
    void Serve();
    void Start(PseudoTerminal& pty);
    void Stop();
    // Runs `action`, whose own writes (a file, say) are not the line's.
    void ExcludeWrites(const std::function<void()>& action);

    // --- what happened ---
    const std::vector<Request>& Requests() const { return requests_; }
    std::vector<std::string> Commands() const;
    size_t CountOf(const std::string& command) const;
    // Every byte the code sent, as it came.
    const std::string& Received() const { return received_; }
    // Data of each good bulk block, and the count of bad ones.
    const std::vector<std::string>& BulkBlocks() const { return bulk_; }
    int BadFrames() const { return badFrames_; }
    const std::vector<ModemCommand>& ModemCommands() const { return modemCommands_; }
    bool Online() const { return online_; }

    // --- the frames, from the terminal's side ---
    static uint8_t Sum(std::string_view bytes);
    static std::string Wire32(uint32_t value);
    // A reply of `length` bytes: 12 header bytes, the payload, sum, inverse.
    std::string ValueReply(size_t length, std::string payload) const;
    static std::string UploadReply(const std::string& data);

    // Takes bytes from the line; replies become due (Due()).
    void Take(std::string_view bytes, Clock::time_point now);
    // Output whose time has come, taken off the queue.
    std::string Due(Clock::time_point now);

  private:
    struct Pending {
        Clock::time_point at;
        std::string bytes;
    };
    struct QueueWait {
        QueueEntry entry;
        int readsLeft;
    };

    void TakeModemLine(const std::string& line, Clock::time_point now);
    // One complete frame or bulk block off in_, or false when incomplete.
    bool TakeFrame(Clock::time_point now);
    void Answer(const Request& request, Clock::time_point now);
    std::string Reply(const Request& request);
    void Emit(std::string bytes, Clock::time_point at);
    std::string ApplyFault(const std::string& command, std::string reply);
    // The bytes this process has written (/proc/self/io).
    static uint64_t ProcessWrites();
    void WriteMaster(const std::string& bytes);
    void RunThread();
    void Deliver();

    PseudoTerminal* pty_ = nullptr;
    std::string in_;
    size_t bulkExpected_ = 0;
    std::deque<Pending> out_;
    std::deque<QueueWait> queueWaits_;
    std::map<std::string, std::pair<Fault, int>> faults_;
    bool modem_ = false;
    Modem modemSettings_;
    bool online_ = false;
    std::string modemLine_;
    Clock::time_point inputDoneAt_{};
    // Line rate for the threaded run (0: replies at once).
    int rate_ = 0;
    std::string sending_;

    std::vector<Request> requests_;
    std::string received_;
    std::vector<std::string> bulk_;
    int badFrames_ = 0;
    std::vector<ModemCommand> modemCommands_;

    // Served: a pump thread drains the master so that the code's writes never
    // stall; Serve() takes what it gathered.
    std::thread pump_;
    std::mutex pumpMutex_;
    std::string pumped_;
    uint64_t pumpedTotal_ = 0;
    uint64_t takenTotal_ = 0;
    uint64_t writesBase_ = 0;
    uint64_t ownWrites_ = 0;
    // Threaded.
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace qv::test
