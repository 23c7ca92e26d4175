/*
 * Gives session loops steps that report trouble without ending the loop. Window lines, event rows
 * and punch fallbacks go through StepErrors::Quietly, so a failure in one channel does not keep
 * the next from being tried. Stopping rests on flags in SessionState plus a count of live Running
 * objects, which the waits test while the window is served. The schedule stepper moves a cursor
 * shared through Transfer and holds only its own rest state.
 */
#include "ats/AtsSessionSteps.h"

#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "records/ScheduleEntry.h"
#include "records/TransferFiles.h"
#include "records/TransferSchedule.h"
#include "records/schedule.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

IMainWindow& AtsSessionSteps::Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91, "The main window is not loaded.");
    return *window;
}

void AtsSessionSteps::Quietly(const std::string& step, const std::function<void()>& body) {
    StepErrors::Quietly(step, body);
}

// The time goes in front, so a caller's first value is {1}, not {0}. Window() is called inside the
// quiet step, so its error 91 without a main window is traced here instead of reaching the loop.
void AtsSessionSteps::Log(const std::string& format, std::vector<Variant> values) {
    std::vector<Variant> all{Variant(classlib::Now())};
    all.insert(all.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    Quietly("ATS window line", [&] { Window().LogLine(format, all); });
}

void AtsSessionSteps::Pause(std::chrono::milliseconds length) {
    events::Rest([] { return SessionState::mStopSession || SessionState::mUnloading; }, length);
}

namespace {
// A count rather than a flag: when sessions overlap, the end of one leaves the other marked as
// running.
int runningSessions = 0;
}  // namespace

AtsSessionSteps::Running::Running() { ++runningSessions; }
AtsSessionSteps::Running::~Running() { --runningSessions; }

bool AtsSessionSteps::StopRequested() {
    return SessionState::mUnloading || (runningSessions > 0 && SessionState::mStopSession);
}

// A stop is told apart from a failure at the moment of reporting, and the cause is kept in both
// texts. The unload flag is tested first, so it decides the wording when both flags are set.
void AtsSessionSteps::HoursNotUpdated(const std::string& cause) {
    if (StopRequested()) {
        const std::string text = std::string("Hours update not done: ") +
                                 (SessionState::mUnloading ? "the program stopped" : "the session was ended") + " (" +
                                 cause + ")";
        Log("{0} {1}", {classlib::Variant(text)});
        Quietly("ATS hours report", [&] { Globals::WriteEventLog("Hours Update Stopped", text); });
        return;
    }
    Log("{0} Hours update failed: {1}", {classlib::Variant(cause)});
    Quietly("ATS hours report", [&] { Globals::WriteEventLog("Hours Update Failed", cause); });
}

void AtsSessionSteps::WaitOnClock(double seconds) {
    if (seconds <= 0) return;
    // The cast drops fractions of a millisecond: 0.25 s waits 250 ms.
    events::Rest([] { return StopRequested(); }, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

std::string AtsSessionSteps::NoConnection(const std::string& cause) {
    if (cause.empty()) return "No connection.";
    // The cause gets a full stop only when it lacks one; back() needs the empty case handled
    // above.
    return "No connection. " + cause + (cause.back() == '.' ? "" : ".");
}

std::string AtsSessionSteps::PortName(int32_t port) {
    std::string device;
    StepErrors::Quietly("ATS port device", [&] { device = registry::DevicePathForPort(port); });
    return "COM" + std::to_string(port) + (device.empty() ? "" : " (" + device + ")");
}

void AtsSessionSteps::ReportInvalidPort(const std::string& cause) {
    const std::string port = PortName(Globals::CommPort);
    Quietly("ATS port report", [&] { Globals::WriteEventLog("Invalid Com Port", port + ": " + cause); });
    const std::string text = "Select valid Com Port and then restart.\r\n" + port + ": " + cause;
    if (SessionState::mAutoStartActive) {
        Log("{0} Invalid Com Port: {1}: {2} Select valid Com Port and then restart.", {Variant(port), Variant(cause)});
        return;
    }
    MessageBox::Show(text, MessageBox::Exclamation, "Invalid Com Port");
}

void AtsSessionSteps::Report(const std::string& title, const std::string& text) {
    Quietly("ATS report", [&] { Globals::WriteEventLog(title, text); });
    Log("{0} {1}", {Variant(text)});
    if (!SessionState::mAutoStartActive) MessageBox::Show(text, MessageBox::Exclamation, title);
}

// Only the append decides the result. The event row, window line and error light come after it in
// quiet steps of their own, so a failed report cannot turn a kept punch into a refused one.
bool AtsSessionSteps::KeepBadPunch(const std::string& packet, const std::string& cause, const std::string& title) {
    if (!StepErrors::Quietly("ATS punch to BADPUNCH.TXT", [&] { Transfer::AppendBadPunchLine(packet); })) return false;
    Quietly("ATS bad punch report", [&] {
        // The row says where the punch went when its title does not.
        Globals::WriteEventLog(title, cause + (title == kNotAppended ? "" : "; kept in BADPUNCH.TXT") + ": " + packet);
    });
    // The cause may end in a bracket of its own: it goes last, as it stands.
    Log("{0} Punch not stored, kept in BADPUNCH.TXT: {1}", {Variant(cause)});
    Quietly("ATS error light", [] { Window().ShowError(); });
    return true;
}

AtsSessionSteps::Kept AtsSessionSteps::KeepOrLeave(const std::string& who, const std::string& packet,
                                                   const std::string& cause, const std::string& title) {
    if (KeepBadPunch(packet, cause, title)) return Kept::InBadPunch;
    Quietly("ATS punch left on the unit", [&] {
        Globals::WriteEventLog("Punch left on the terminal",
                               who + ": " + cause +
                                   "; BADPUNCH.TXT could not be written either, so the terminal keeps the punch: " +
                                   packet);
    });
    Quietly("ATS window line", [] {
        std::string line(22, ' ');
        line += "Packet kept on the terminal: it could not be written anywhere";
        Window().LogLine(line, {});
    });
    return Kept::Nowhere;
}

void AtsSessionSteps::ScheduleStepper::Turn() {
    Quietly("ATS transfer schedule", [&] {
        const OleDate now = classlib::Time();
        // Both values are times of day, so now falls below restedAt_ once midnight has passed:
        // rested at 17:01, it still rests at 23:59 and is armed again at 00:00.
        if (!armed_ && now < restedAt_) armed_ = true;
        const int32_t count = Transfer::GetScheduleCount();
        if (!armed_ || count == 0) return;
        int32_t& index = Transfer::ScheduleIndex;
        // The cursor is shared and the list can be shorter than it expects: 3 with two entries
        // left starts over at 0 before Item is asked.
        if (index >= count) index = 0;
        const ScheduleEntry& entry = Transfer::TransferSchedule->Item(index);
        // Weekday counts Sunday as 1 and DayNum as 0, hence the minus 1. The comparison is strict,
        // so an entry for 08:00 is not passed at exactly 08:00.
        if (entry.DayNum() != classlib::Weekday(classlib::Date()) - 1 || !(entry.time() < now)) return;
        if (++index < count) return;
        index = 0;
        // With entries at 08:00 and 17:00 on one weekday, the cursor wraps at 17:01 onto an entry
        // that is already past today. Without the rest, later turns would step it round the list
        // again until midnight.
        if (Transfer::TransferSchedule->Item(0).DayNum() == Transfer::TransferSchedule->Item(count - 1).DayNum()) {
            armed_ = false;
            restedAt_ = now;
        }
    });
}

}  // namespace qv
