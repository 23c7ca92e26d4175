#pragma once
// What every Auto session shows while it waits for its next timed poll: the
// status line names the entry and the date and time it is due ("Next poll:
// Warehouse at 12/16/2026 3:34:00 AM, press End to Quit."), after what the
// session puts before it; the communications window gets a line once for
// each entry and time.
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class IPollList;

class NextPollStatus {
  public:
    // "Next poll: Warehouse at 12/16/2026 3:34:00 AM"
    static std::string Text(const std::string& name, classlib::OleDate when);
    // The status line: `lead` (when any), the next poll and the way out.
    static std::string Caption(const std::string& lead, const std::string& name, classlib::OleDate when);

    // Shows the caption; with `line` the window's line too when the entry or
    // the time differs from the one shown last.
    void Show(const std::string& name, classlib::OleDate when, const std::string& lead = "", bool line = true);
    // The entry the poll-list walk placed the grid on, due at
    // SessionState::mNextEntryTime; nothing while the walk starts again from
    // the top (it finds the entry at the next turn).
    void Waiting(IPollList& grid, const std::string& lead = "");
    // The next Show writes its line again (a new session, a poll between).
    void Forget() { shown_.clear(); }

  private:
    std::string shown_;
};

}  // namespace qv
