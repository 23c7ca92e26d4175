/*
 * Builds the text for the entry polled next and puts it in two places of the main window: a log
 * line, skipped while the text stays the same, and the status caption, set when it differs.
 * Waiting takes the name from the grid's current row and hands it to Show, which uses Text and
 * Caption.
 */
#include "core/NextPollStatus.h"

#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/MainWindow.h"
#include "core/PollListRows.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv {

std::string NextPollStatus::Text(const std::string& name, classlib::OleDate when) {
    return "Next poll: " + name + " at " + classlib::CStr(classlib::Variant(when));
}

std::string NextPollStatus::Caption(const std::string& lead, const std::string& name, classlib::OleDate when) {
    // The way out is said once: a waiting text may say it already.
    const bool said = lead.find("press End to Quit") != std::string::npos;
    // With an empty lead no space is put in front; a lead that already names the way out makes the
    // caption end in a plain full stop.
    return lead + (lead.empty() ? "" : " ") + Text(name, when) + (said ? "." : ", press End to Quit.");
}

void NextPollStatus::Show(const std::string& name, classlib::OleDate when, const std::string& lead, bool line) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    const std::string text = Text(name, when);
    StepErrors::Quietly("Next poll line", [&] {
        if (!line || text == shown_) return;
        // Remembered before the write, so a LogLine that throws is not tried again for the same
        // text.
        shown_ = text;
        window->LogLine("{0} {1}", {classlib::Now(), text});
    });
    StepErrors::Quietly("Next poll status", [&] {
        const std::string caption = Caption(lead, name, when);
        if (window->StatusCaption() != caption) window->SetStatusCaption(caption);
    });
}

void NextPollStatus::Waiting(IPollList& grid, const std::string& lead) {
    // After PollListWalk::MoveOn the grid is on the next row while mNextEntryTime still holds the
    // time of the entry just called, so name and time would not belong together.
    if (SessionState::mRestartPollList) return;
    Show(PollListRows::Cell(grid, IPollList::kLocationName), SessionState::mNextEntryTime, lead);
}

}  // namespace qv
