#pragma once
// What an Auto session shows while it waits for its next timed poll: the
// entry and the time it is due, after the waiting text of the status line,
// and once for each entry and time as a line of the communications window.
#include <string>

#include "core/NextPollStatus.h"
#include "platform/classlib/Variant.h"

namespace qv {

class ClockEntryCollection;

class ZonNextPoll {
  public:
    // The names of the poll list's entries that are due first ("Front Door,
    // Warehouse" when they share the minute), and when (`when`): their dial
    // time today, or tomorrow when that minute has passed or was polled
    // already. Empty when no entry has a dial time (one with a date is never due).
    static std::string Next(const ClockEntryCollection& list, classlib::OleDate now, bool minutePolled,
                            classlib::OleDate& when);

    // The status line keeps its own waiting text when it has one (it starts
    // with "Waiting"), else takes `waiting`, and says the next poll after it;
    // the window gets its line when the entry or the time differs from the
    // last one shown; with `line` false (a call in hand) it waits for a later Show.
    void Show(const std::string& waiting, const std::string& name, classlib::OleDate when, bool line = true);
    // The next Show writes its line again.
    void Forget() { next_.Forget(); }

  private:
    NextPollStatus next_;
};

}  // namespace qv
