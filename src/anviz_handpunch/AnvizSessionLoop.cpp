/*
 * Drives a session as repeated passes with a pause of up to a second between them, on the same
 * thread that serves the window's messages. Run resets the shared session state and then calls the
 * pass its caller supplied; a pass uses ChooseEntry, Announce and, once the clock is dealt with,
 * Advance. Handlers that run inside the message yields can set mStopRequested, which is what ends
 * the loop.
 */
#include "anviz_handpunch/AnvizSessionLoop.h"

#include <chrono>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NextPollStatus.h"
#include "core/PollListWalk.h"
#include "core/SessionEndTime.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace qv {


namespace {

constexpr int32_t kAutoSession = 2;
constexpr int32_t kCallSession = 4;

// The wait for the next entry, announced once for each entry and time of a session.
NextPollStatus& NextPoll() {
    static NextPollStatus status;
    return status;
}

std::string StartText(const std::string& head) {
    std::string text = head;
    // Mode 1 adds nothing, 3 names the host, and any other value reads as a poll. Mode 3 with an
    // end time gives the head, "(Autostart Host) " and "End at " with the time.
    if (Globals::AutoStartMode != 1) text += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
    const std::string endTime = classlib::CStr(Globals::EndTime);
    if (!endTime.empty()) text += "End at " + endTime;
    return text;
}

}  // namespace

IMainWindow& AnvizSessionLoop::Window() {
    IMainWindow* window = MainWindow::Get();
    // Error 91 is Visual Basic's "object variable not set". Callers can therefore use the returned
    // reference without a null test.
    if (!window) throw classlib::RuntimeError(91);
    return *window;
}

void AnvizSessionLoop::Quietly(const std::function<void()>& step) {
    StepErrors::Quietly("Anviz session step", step);
}

void AnvizSessionLoop::Run(const Kind& kind) {
    IMainWindow& window = Window();
    Globals::ClockName = Globals::CompanyClockName;
    Globals::ClockNumber = 1;
    // Not `= "F"`: GCC 12 inlines that into a copy it wrongly takes for an overlap.
    Globals::UploadType.assign(1, 'F');
    SessionState::ClearAbort();
    Globals::FileOpened = false;
    SessionState::mDataReceived = false;
    SessionState::mAttemptCount = 0;
    Quietly("Anviz log button", [&] { window.SetLogButtonEnabled(false); });

    // The wrong method ends the session before any pass. The refusal and End are separate quiet
    // steps, so a status line that fails does not keep End from being pressed.
    if (Globals::ConnectionType != kind.method) {
        Quietly("Anviz status line", [&] { window.LogLine(kind.refusal, {}); });
        Quietly("Anviz End", [&] { window.EndButton_Click(); });
        return;
    }
    Quietly("Anviz status line", [&] { window.LogLine(kind.opening, {classlib::Now()}); });
    Quietly("Anviz event log", [&] { Globals::WriteEventLog("Start Call", StartText(kind.startText)); });
    SessionEndTime endTime;
    Quietly("Anviz end time", [&] { endTime.SetUp(); });
    // Must come before the loop: a stop still set from an earlier session would end this one
    // without a single pass.
    SessionState::ClearStop();
    SessionState::mSeekEntry = true;

    while (!SessionState::mStopRequested) {
        Quietly("Anviz End button", [&] { window.SetEndButtonEnabled(true); });
        events::DoEvents();
        if (Globals::SessionMode == kCallSession || Globals::SessionMode == kAutoSession) {
            Quietly("Anviz pass", kind.pass);
            // Put back after each pass, even one that threw, because Quietly returns here and a
            // pass may leave another clock's name behind.
            Globals::ClockName = Globals::CompanyClockName;
            if (SessionState::mStopRequested) break;
        }
        Quietly("Anviz end time", [&] { endTime.Turn(); });
        // The pause between passes serves the window, so End is taken at once.
        events::WaitUntil([] { return SessionState::mStopRequested; }, std::chrono::milliseconds(1000));
    }
}

bool AnvizSessionLoop::ChooseEntry(IPollList& grid) {
    if (Globals::SessionMode == kCallSession) return true;
    // A new search (a new session, or a poll made) announces its entry again.
    const bool seeking = SessionState::mRestartPollList;
    if (PollListWalk::FindEntry(grid)) return true;
    // Forgetting comes before Waiting, so a new search shows its wait again even for the same
    // entry and time as before.
    if (seeking) NextPoll().Forget();
    NextPoll().Waiting(grid);
    return false;
}

void AnvizSessionLoop::Announce(IPollList& grid) {
    PollListWalk::Announce(grid, false);
}

void AnvizSessionLoop::Advance(IPollList& grid) {
    PollListWalk::MoveOn(grid);
}

}  // namespace qv
