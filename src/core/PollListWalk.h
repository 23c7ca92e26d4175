#pragma once
// How the outbound session loops step through the poll list, one entry per
// pass: an Auto session seeks the next entry with an address and a dial time
// and waits until it is due; after the pass a Call session moves to the next
// chosen entry (End after the last), an Auto session moves the entry's dial
// time a day on and seeks again from the row after it. The found row's own
// bookmark keys the schedule, so a polled entry is not polled again at once.
// Every step runs with errors ignored.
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
    static void MoveOn(IPollList& grid);
};

}  // namespace qv
