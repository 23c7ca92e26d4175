#pragma once
// How the outbound session loops step through the poll list, one entry per
// pass: an Auto session seeks, from the current row on, the first entry with
// an address and a dial time that is due, or else waits for the one due
// first; after the pass a Call session moves to the next
// chosen entry (End after the last), an Auto session moves the entry's dial
// time a day on and seeks again from the row after it. Both start from the
// entry's own row, wherever the call left the grid. The found row's own
// bookmark keys the schedule, so a polled entry is not polled again at once.
// Every step runs with errors ignored.
#include <cstdint>
#include <string>

namespace qv {

class IPollList;

class PollListWalk {
  public:
    // The cell's text; empty when it cannot be read.
    static std::string Cell(IPollList& grid, int column);
    // Auto sessions: places the grid on the next callable entry; false when
    // no entry is due.
    static bool FindEntry(IPollList& grid);
    // Places the grid on the current entry's row; false when there is none.
    static bool GoToCurrentEntry(IPollList& grid);
    static void MoveOn(IPollList& grid);

    // Before a call: "Polling" or "Dialing" the entry in the status caption,
    // the communications window and the event log, with the attempt number
    // from the second attempt on.
    static void Announce(IPollList& grid, bool dialling);
    // After a call: a modem call whose upload did not end is tried again at
    // the next step, up to kFailedCallsAllowed calls, then logged as failed;
    // otherwise the walk moves on. After a stop nothing: the session ends.
    static constexpr int32_t kFailedCallsAllowed = 3;
    static void AfterCall(IPollList& grid, bool onModem);
};

}  // namespace qv
