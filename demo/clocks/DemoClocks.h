#pragma once
// The demo installation's clocks that the program reaches itself, beside the
// SDK families' built-in simulators: a ZON terminal or an ATS E-Series clock
// behind each poll-list address over TCP (which one answers a call follows
// the terminal type of the program's parameter file at that moment; an ATS
// clock answers as the unit of its entry, the n-th port's clock as unit n),
// and a data wand on a pseudo-terminal whose slave is linked at a fixed path
// for the registry's COM port, which also takes a program and prompts from
// the wand download. Every call finds new punches of the demo's
// employees, stamped a minute apart so that no two calls, nor two runs of the
// demo clocks, give the same one.
//
// Runs on one thread: the sockets are served by the message loop, the wand
// line by Serve().
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {
class CSocketMaster;
}

namespace qv::demo {

class DemoClocks {
  public:
    struct Options {
        // Where qvcomm.dta is read from at each call.
        std::filesystem::path programFolder;
        // Loopback ports the poll list names.
        std::vector<int32_t> ports;
        // The link to the wand line's device made here; empty for no wand.
        std::filesystem::path wandLink;
        // The clock name the ZON terminals give in their header.
        std::string clockName = "DEMO";
        // The badges of the punches handed out.
        std::vector<int32_t> badges = {1001, 1002};
    };

    // In the program folder: the last punch moment handed out, in seconds since the epoch.
    static constexpr const char* kLastMomentFile = "DemoClocks.last";

    explicit DemoClocks(Options options);
    ~DemoClocks();
    DemoClocks(const DemoClocks&) = delete;
    DemoClocks& operator=(const DemoClocks&) = delete;

    // Serves the wand line and lets go of ended calls; returns at once, true
    // when bytes moved on the line.
    bool Serve();
    // The ports listened on (as given; a port 0 was given one by the system).
    std::vector<int32_t> Ports() const;
    // The master side of the wand line; -1 without a wand.
    int WandLine() const;

    // Punches handed over so far (each acknowledged or read before a clear).
    int32_t PunchesHandedOver() const;
    // Calls answered so far, by any clock.
    int32_t CallsAnswered() const { return calls_; }
    // The records of the program the wand took at a download; 0 before one.
    size_t WandProgramRecords() const;

  private:
    class Conversation;
    class Wand;

    void Accept(int32_t port, int32_t unit, int32_t requestId);
    int TerminalType() const;
    // The next punch moment: today, a minute later than the last one handed
    // out, also by an earlier run (kept in the program folder).
    std::tm NextMoment();
    std::filesystem::path LastMomentFile() const;
    std::time_t ReadLastMoment() const;
    static std::string Format(const std::tm& moment, const char* format);

    Options options_;
    std::vector<std::unique_ptr<CSocketMaster>> listeners_;
    std::vector<std::unique_ptr<Conversation>> conversations_;
    std::unique_ptr<Wand> wand_;
    int32_t calls_ = 0;
    std::optional<std::time_t> last_;
    int32_t handedOverBefore_ = 0;
};

}  // namespace qv::demo
