#include "core/PollListWalk.h"

#include <functional>

#include "core/EventSchedule.h"
#include "core/Globals.h"
#include "core/IPollList.h"
#include "core/MainWindow.h"
#include "core/PollListRows.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::Variant;

namespace {

constexpr int32_t kCallSession = 4;

void Quietly(const std::function<void()>& step) { StepErrors::Quietly("Poll list step", step); }

IMainWindow& Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91);
    return *window;
}

EventSchedule& Schedule() {
    return PollListRows::Schedule(Window());
}

std::string KeyText(const Variant& bookmark) {
    return PollListRows::KeyText(bookmark);
}

bool IsSelected(IPollList& grid) {
    bool selected = false;
    Quietly([&] { selected = classlib::CBool(grid.CellValue(IPollList::kSelectToDial)); });
    return selected;
}

int32_t RowCount(IPollList& grid) {
    int32_t count = 0;
    Quietly([&] { count = grid.RowCount(); });
    return count;
}

// Moves to the row of mCurrentPollEntry; its index, or the row count when
// there is no such row.
int32_t FindCurrentEntry(IPollList& grid, int32_t count) {
    int32_t n = 0;
    const std::string wanted = KeyText(SessionState::mCurrentPollEntry);
    Quietly([&] {
        grid.MoveFirst();
        for (n = 0; n < count; ++n) {
            if (KeyText(grid.Bookmark()) == wanted) break;
            grid.MoveNext();
        }
    });
    return n;
}

void TakeCurrentRow(IPollList& grid) {
    Quietly([&] { SessionState::mCurrentPollEntry = grid.Bookmark(); });
}

}  // namespace

std::string PollListWalk::Cell(IPollList& grid, int column) {
    return PollListRows::Cell(grid, column);
}

bool PollListWalk::FindEntry(IPollList& grid) {
    if (SessionState::mRestartPollList) {
        SessionState::mRestartPollList = false;
        // Each entry is called once a day at or after its dial time: from
        // the current row on (round to the top), the first entry that is due;
        // when none is, the one due first, which is waited for. An entry not
        // due yet is passed over, so one that is later in the day than an
        // earlier row's next call is not put off until after it.
        const int32_t count = RowCount(grid);
        FindCurrentEntry(grid, count);
        Variant chosen;
        classlib::OleDate chosenTime;
        bool found = false;
        bool due = false;
        Quietly([&] {
            // FindCurrentEntry left the grid on that row, or after the last.
            for (int32_t n = 0; n < count && !due; ++n) {
                if (grid.Eof()) grid.MoveFirst();
                // Entries without a phone number or a dial time are never called.
                if (!grid.CellText(IPollList::kLocationPhone).empty() && !grid.CellText(IPollList::kDialTime).empty()) {
                    const Variant row = grid.Bookmark();
                    // An entry without a time in the schedule is called at once.
                    classlib::OleDate time;
                    Quietly([&] { time = Schedule().Item(row); });
                    due = !(classlib::Now() < time);
                    if (!found || due || time < chosenTime) {
                        chosen = row;
                        chosenTime = time;
                        found = true;
                    }
                }
                grid.MoveNext();
            }
        });
        if (!found) {
            // Nothing callable: start again from the top at the next step.
            Quietly([&] { grid.MoveFirst(); });
            TakeCurrentRow(grid);
            SessionState::mRestartPollList = true;
            return false;
        }
        Quietly([&] { grid.SetBookmark(chosen); });
        TakeCurrentRow(grid);
        SessionState::mNextEntryTime = chosenTime;
    }
    // The due time is kept until the entry has been called, so that an entry
    // found early is not called before its time at the next step.
    return !(classlib::Now() < SessionState::mNextEntryTime);
}

bool PollListWalk::GoToCurrentEntry(IPollList& grid) {
    const int32_t count = RowCount(grid);
    return FindCurrentEntry(grid, count) < count;
}

void PollListWalk::MoveOn(IPollList& grid) {
    if (Globals::SessionMode == kCallSession) {
        const int32_t count = RowCount(grid);
        int32_t n = FindCurrentEntry(grid, count);
        bool found = false;
        while (!found && ++n <= count - 1) {
            Quietly([&] { grid.MoveNext(); });
            TakeCurrentRow(grid);
            found = IsSelected(grid) && !PollListWalk::Cell(grid, IPollList::kLocationPhone).empty();
        }
        if (!found) Quietly([] { Window().EndButton_Click(); });
        return;
    }
    // The entry is next due a day later.
    Quietly([] { Schedule().IncrementEvent(SessionState::mCurrentPollEntry); });
    GoToCurrentEntry(grid);
    Quietly([&] { grid.MoveNext(); });
    TakeCurrentRow(grid);
    SessionState::mRestartPollList = true;
}

void PollListWalk::Announce(IPollList& grid, bool dialling) {
    const int32_t attempts = SessionState::mDialAttempts;
    const std::string attempt = attempts != 0 ? "Attempt # " + std::to_string(attempts + 1) : "";
    const std::string name = Cell(grid, IPollList::kLocationName);
    const std::string verb = dialling ? "Dialing" : "Polling";
    Quietly([&] { Window().SetStatusCaption(verb + " next entry..."); });
    Quietly([&] { Window().LogLine("{0} " + verb + " {1} {2}", {classlib::Now(), name, attempt}); });
    Quietly([&] { Globals::WriteEventLog(verb + " " + name, attempt); });
}

void PollListWalk::AfterCall(IPollList& grid, bool onModem) {
    // A stop ended the call: the session ends, with no retry and no row of a
    // failed transfer; the entry is still due.
    if (SessionState::mStopSession) return;
    if (onModem && !SessionState::mUploadEnded) {
        if (++SessionState::mDialAttempts < kFailedCallsAllowed) {
            // The same entry again at the next step.
            SessionState::ClearAbort();
            SessionState::ClearStop();
            return;
        }
        const std::string name = Cell(grid, IPollList::kLocationName);
        Quietly([&] { Window().LogLine("{0} Failed to complete transfer with {1}", {classlib::Now(), name}); });
        Quietly([&] { Globals::WriteEventLog("Failed to complete transfer", "Location: " + name); });
    }
    MoveOn(grid);
}

}  // namespace qv
