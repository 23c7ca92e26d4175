/*
 * Ends an automatically started session at a time of day. SetUp runs first; Turn must then be
 * called repeatedly, as the clock is read only there.
 */
#include "core/SessionEndTime.h"

#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;

void SessionEndTime::SetUp() {
    if (classlib::Strings::UCase(classlib::CStr(Globals::EndTime)) == "NONE") return;
    Globals::EndTime = classlib::Variant(classlib::TimeValue(classlib::CDate(Globals::EndTime)));
    enabled_ = true;
    const OleDate now = classlib::Time();
    // An end time equal to now counts as passed and waits for the next day.
    armed_ = classlib::CDate(Globals::EndTime) > now;
    if (!armed_) startTime_ = now;
}

void SessionEndTime::Turn() {
    if (!SessionState::mAutoStartActive || !enabled_) return;
    // Begun at 22:00 to end at 06:00, it arms once the clock reads below 22:00, so after midnight.
    const OleDate now = classlib::Time();
    // Armed once midnight has passed.
    if (!armed_ && now < startTime_) armed_ = true;
    if (armed_ && now >= classlib::CDate(Globals::EndTime)) {
        SessionState::mAutoEnd = true;
        if (IMainWindow* window = MainWindow::Get()) window->EndButton_Click();
    }
}

}  // namespace qv
