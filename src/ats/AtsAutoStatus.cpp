#include "ats/AtsAutoStatus.h"

#include "ats/AtsSessionSteps.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/PollListRows.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"

namespace qv {

using S = AtsSessionSteps;

void AtsAutoStatus::Waiting(IPollList& grid) {
    // The walk wrapped to the top: it finds the entry at the next turn. (A
    // session starts only with an entry that has an address and a dial time.)
    if (SessionState::mRestartPollList) return;
    const std::string key = PollListRows::KeyText(SessionState::mCurrentPollEntry);
    const classlib::OleDate due = SessionState::mNextEntryTime;
    if (key == shownKey_ && due == shownDue_) return;
    shownKey_ = key;
    shownDue_ = due;
    const std::string name = PollListRows::Cell(grid, IPollList::kLocationName);
    const std::string when = classlib::CStr(classlib::Variant(due));
    next_ = "Next poll: " + name + " at " + when;
    S::Log("{0} {1}", {classlib::Variant(next_)});
    Show();
}

void AtsAutoStatus::Polled(const std::string& name, const std::string& outcome) {
    outcome_ = name + " polled: " + outcome + ".";
    next_.clear();
    shownKey_.clear();
    Show();
}

void AtsAutoStatus::Show() const {
    std::string text = outcome_;
    if (!next_.empty()) text += (text.empty() ? "" : " ") + next_ + ", press End to Quit.";
    S::Quietly("ATS Auto status", [&] { S::Window().SetStatusCaption(text); });
}

}  // namespace qv
