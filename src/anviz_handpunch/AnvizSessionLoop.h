#pragma once
// What the TC100/TC200 and the D-Series session loops share: the loop with
// its start text and end time, and a pass's choice of the poll-list entry,
// its announcement and the move to the next entry. Every step of a pass runs
// with errors ignored.
#include <functional>
#include <string>

#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/StepErrors.h"

namespace qv {

class AnvizSessionLoop {
  public:
    struct Kind {
        // The transmission method the clocks need, and the line shown otherwise.
        int32_t method;
        std::string refusal;
        // The first status line ("{0}" the time) and the head of the start text.
        std::string opening;
        std::string startText;
        // One pass over the next entry.
        std::function<void()> pass;
    };

    // Runs the session until mStopRequested; returns at once for another method.
    static void Run(const Kind& kind);

    // Auto: seeks the next entry with an address and a dial time (from
    // mCurrentEntry) and tells whether it is due; while it is not, the status
    // line names it and its time. Call: the current row, due.
    static bool ChooseEntry(IPollList& grid);
    // "Polling next entry...", the status line and the event-log row.
    static void Announce(IPollList& grid);
    // Call: the next chosen entry, or End after the last. Auto: the entry is
    // next due a day later and the next pass seeks from the row after it.
    static void Advance(IPollList& grid);

    static IMainWindow& Window();
    static void Quietly(const std::function<void()>& step);
    // A step the pass goes on past; its error is traced under the step's name.
    static bool Quietly(const std::string& step, const std::function<void()>& body) {
        return StepErrors::Quietly(step, body);
    }
};

}  // namespace qv
