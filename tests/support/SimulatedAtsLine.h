#pragma once
// An RS-485 line of simulated ATS E-Series units on a FakeSerialLine: every
// write of the host reaches every unit, each answering only its own frames.
// Hooks: a unit that answers a data poll with a short reply, and a unit that
// never pauses (once polled it sends noise every 100 ms until the host writes
// again).
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/SimulatedAtsClock.h"

namespace qv::test {

class FakeSerialLine;

class SimulatedAtsLine {
  public:
    explicit SimulatedAtsLine(FakeSerialLine& line);
    ~SimulatedAtsLine();
    SimulatedAtsLine(const SimulatedAtsLine&) = delete;
    SimulatedAtsLine& operator=(const SimulatedAtsLine&) = delete;

    // Unit n on the line (options.unit is set to n).
    SimulatedAtsClock& Add(int32_t unit, SimulatedAtsClock::Options options = {});
    SimulatedAtsClock& Unit(int32_t unit);
    void ShortReply(int32_t unit) { shortReply_.insert(unit); }
    void Babble(int32_t unit) { babblers_.insert(unit); }
    // Data polls of each unit so far.
    int DataPolls(int32_t unit);

  private:
    void Written(const std::string& bytes);

    FakeSerialLine& line_;
    std::vector<std::unique_ptr<SimulatedAtsClock>> units_;
    std::set<int32_t> shortReply_;
    std::set<int32_t> babblers_;
    events::Timer noise_{100};
};

}  // namespace qv::test
