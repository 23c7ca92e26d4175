#include "session/SessionControl.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/BatchImport.h"
#include "core/ClockEntryCollection.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "core/ScheduledEvent.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "session/SessionOutput.h"
#include "session/TermPoll.h"

namespace qv {

using classlib::Variant;

namespace {

constexpr int kAuto = 2;
constexpr int kHost = 3;
constexpr int kCall = 4;

constexpr int kModem = 1;
constexpr int kSerial = 2;
constexpr int kLan = 3;
constexpr int kEthernet = 4;
constexpr int kUsb = 5;

// The terminal types and the transmission methods as the window names them.
std::string TerminalName(int type) {
    static const char* const names[] = {"ZON/Tranz",   "ATS E-Series", "HandPunch",   "Pellium",
                                        "Fingerprint", "ATS CyberSeries", "ATS Prodigy", "ATS Maximus",
                                        "ATS Optimus", "TC100/TC200",  "D-Series"};
    return type >= 1 && type <= 11 ? names[type - 1] : "Terminal type " + std::to_string(type);
}

std::string MethodName(int method) {
    static const char* const names[] = {"Modem", "Serial", "RS-485 LAN", "Ethernet", "USB"};
    return method >= 1 && method <= 5 ? names[method - 1] : "connection " + std::to_string(method);
}

// How often the automatic start looks at the clock while it waits.
constexpr auto kBeginTimePoll = std::chrono::milliseconds(20);

// Yields until the condition holds or a stop is raised: in short rests, as a
// time of day comes with no event to wake the thread.
template <class Done>
void WaitFor(const Done& done) {
    while (!done() && !SessionState::StopDue()) events::Rest(done, kBeginTimePoll);
}

// End's stop is spent: the session it ended has returned.
void EndSpent() {
    SessionState::mEnding = false;
}

void Attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

SessionControl& SessionControl::Instance() {
    static SessionControl control;
    return control;
}

SessionControl::SessionControl() = default;

SessionControl::~SessionControl() {
    // The program's instance dies at exit, after the window, its timers and
    // the message loop: what is still held is let go unrun, since disposing a
    // host manager or a window then would fire timers that are gone.
    // DisposeSessions ran in the close path and left nothing.
    static_cast<void>(mKx7Host.release());
    static_cast<void>(pollList_.release());
}

void SessionControl::DisposeSessions() {
    if (mKx7Host) {
        StepErrors::Quietly("Dispose host manager", [&] { mKx7Host->Dispose(); });
        mKx7Host.reset();
    }
    StepErrors::Quietly("Unload poll list", [&] { UnloadPollList(); });
    sessionActive_ = false;
}

std::string SessionControl::AutoStartModeName() {
    return Globals::AutoStartMode == 3 ? "Host" : "Poll";
}

void SessionControl::ShowIdlePrompt() {
    SessionOutput::Status(kIdlePrompt);
}

void SessionControl::DisableControls() {
    if (auto* window = SessionOutput::Window()) {
        window->SetSessionControlsEnabled(false);
        window->SetEndButtonEnabled(true);
    }
}

void SessionControl::EnableControls() {
    if (auto* window = SessionOutput::Window()) window->SetSessionControlsEnabled(true);
}

TermPoll& SessionControl::PollList() {
    if (!pollList_) pollList_ = std::make_unique<TermPoll>();
    return *pollList_;
}

IPollList* SessionControl::PollListGrid() {
    return &PollList().Grid();
}

void SessionControl::UnloadPollList() {
    if (!pollList_) return;
    pollList_->Unload();
    pollList_.reset();
}

IPollList* SessionControl::ChooseEntries(int mode, bool unseen) {
    if (!unseen) {
        Globals::SessionMode = mode;
        // Only this showing's confirmation counts, not one an earlier start left.
        Globals::SelectionMade = false;
        PollList().ShowModal();
        UnloadPollList();
        Globals::SessionMode = 0;
        if (!Globals::SelectionMade || SessionState::mUnloading) return nullptr;
    }
    // Loaded afresh from the table, it confirms itself and stays hidden.
    Globals::AutoConfirmSelection = true;
    PollList().ShowModal();
    return PollListGrid();
}

void SessionControl::FirstRow(IPollList& grid, const std::function<bool()>& accepted) {
    grid.MoveFirst();
    while (!grid.Eof() && !accepted()) grid.MoveNext();
}

void SessionControl::Run(const SessionFamilies::Loop& loop) {
    if (Unloading()) return;
    // An import that End stopped in the last session is finished before this one; End during it ends this one.
    if (IMainWindow* window = SessionOutput::Window(); window && window->View() && BatchImport::FinishInterrupted) {
        SessionState::ClearStop();
        StepErrors::Quietly("Unfinished imports", [&] { BatchImport::FinishInterrupted(*window->View()); });
        if (SessionState::mStopSession) return;
    }
    if (loop)
        loop();
    else
        InvalidTerminalType();
}

void SessionControl::InvalidTerminalType() {
    MessageBox::Show("Invalid terminal type: " + std::to_string(Globals::TerminalType));
    // Nothing runs, so there is nothing to End: the window goes back to idle.
    sessionActive_ = false;
    EnableControls();
    if (auto* window = SessionOutput::Window()) window->SetEndButtonEnabled(false);
    if (!SessionState::mAutoStartActive) ShowIdlePrompt();
}

void SessionControl::NotServed(const char* mode) {
    NotAvailable(TerminalName(Globals::TerminalType) + " clocks are not served in " + mode + " mode over " +
                 MethodName(Globals::ConnectionType) + ".");
}

void SessionControl::NotAvailable(const std::string& text) {
    SessionOutput::Status(text);
    SessionOutput::LogLineNow("{0} " + text);
    Globals::WriteEventLog("Not Available", text);
    refused_ = true;
    sessionActive_ = false;
    EnableControls();
    if (auto* window = SessionOutput::Window()) window->SetEndButtonEnabled(false);
}

void SessionControl::StartSession(int mode) {
    DisableControls();
    // The error indicator speaks of the session that raised it: the next one starts without it.
    if (IMainWindow* window = SessionOutput::Window(); window && window->View())
        StepErrors::Quietly("Clear error indicator", [&] { window->View()->ClearError(); });
    Globals::SessionMode = mode;
    sessionActive_ = true;
    refused_ = false;
}

bool SessionControl::Unloading() {
    if (!SessionState::mUnloading) return false;
    Globals::WriteDebugLog("No session starts: the program is closing");
    return true;
}

void SessionControl::AutoDialButton_Click() {
    events::HandlerScope session;
    if (Unloading()) return;
    auto& families = SessionFamilies::Instance();
    if (Globals::TerminalType == 5) {
        sessionActive_ = true;
        Run(families.BuildTimedPollList);
        return;
    }
    if (Globals::ConnectionType == kLan) {
        NotServed("Auto");
        return;
    }
    // A refusal that no entry changes comes before the poll list.
    const Dispatch dispatch = AutoDispatch();
    if (!dispatch.loop) {
        dispatch.refusal();
        return;
    }
    IPollList* chosen = ChooseEntries(kAuto, SessionState::mAutoStartActive);
    if (!chosen) return;
    IPollList& grid = *chosen;
    schedule_.LoadFrom(&grid);
    FirstRow(grid, [&] {
        return !grid.CellText(IPollList::kLocationPhone).empty() &&
               !grid.CellText(IPollList::kDialTime).empty();
    });
    if (grid.Eof()) {
        MessageBox::Show(
            "There are no selections to dial. Entries to dial must have a phone number and a dial time.",
            MessageBox::Exclamation, "Cannot Process Request");
        SessionState::mAutoStartActive = false;
    } else {
        SessionState::mCurrentPollEntry = grid.Bookmark();
        StartSession(kAuto);
        RunDispatch(AutoDispatch());
    }
    UnloadPollList();
}

void SessionControl::CallButton_Click() {
    events::HandlerScope session;
    if (Unloading()) return;
    if (Globals::ConnectionType == kLan) {
        NotServed("Call");
        return;
    }
    if (Globals::TerminalType == 5) {
        sessionActive_ = true;
        Run(SessionFamilies::Instance().BuildSelectedPollList);
        return;
    }
    const Dispatch dispatch = CallDispatch();
    if (!dispatch.loop) {
        dispatch.refusal();
        return;
    }
    IPollList* chosen = ChooseEntries(kCall, false);
    if (!chosen) return;
    IPollList& grid = *chosen;
    auto selected = [&] {
        const Variant select = grid.CellValue(IPollList::kSelectToDial);
        bool chosen = false;
        try {
            chosen = !select.IsNull() && !select.IsEmpty() && classlib::CBool(select);
        } catch (const classlib::Exception&) {
        }
        return chosen &&
               (Globals::ConnectionType == kSerial || !grid.CellText(IPollList::kLocationPhone).empty());
    };
    FirstRow(grid, selected);
    if (grid.Eof()) {
        MessageBox::Show(
            "There are no selections to dial. Entries to dial must be selected and have a phone number.",
            MessageBox::Exclamation, "Cannot Process Request");
    } else {
        SessionState::mCurrentPollEntry = grid.Bookmark();
        StartSession(kCall);
        RunDispatch(CallDispatch());
    }
    UnloadPollList();
}

void SessionControl::HostBeginButton_Click() {
    events::HandlerScope session;
    if (Unloading()) return;
    if (Globals::TerminalType == 2 && Globals::ConnectionType != kLan) {
        NotServed("Host");
        return;
    }
    StartSession(kHost);
    if (Globals::CurrentCompany) {
        // Changes made to the company database since start-up count.
        auto& companies = CompanyFactory::Instance();
        const std::string name = Globals::CurrentCompany->Name();
        companies.Refresh();
        Globals::CurrentCompany = companies.GetCompany(name);
    }
    DispatchHost();
}

SessionControl::Dispatch SessionControl::AutoDispatch() {
    switch (Globals::TerminalType) {
        case 1:
        case 4:
            return {Globals::ConnectionType == kEthernet ? &SessionFamilies::EthLoop : &SessionFamilies::CommLoop, {}};
        case 2:
        case 7:
        case 8:
        case 9:
            return {&SessionFamilies::CommLoopATS, {}};
        case 3:
            return {&SessionFamilies::CommLoopRSI, {}};
        case 5:
            return {&SessionFamilies::BuildTimedPollList, {}};
        case 10:
            return {&SessionFamilies::CommLoopTC, {}};
        default:
            return {nullptr, [this] { NotServed("Auto"); }};
    }
}

SessionControl::Dispatch SessionControl::CallDispatch() {
    const int method = Globals::ConnectionType;
    switch (Globals::TerminalType) {
        case 1:
        case 4:
            if (method == kEthernet) return {&SessionFamilies::EthLoop, {}};
            if (method == kModem || method == kSerial || method == kUsb) return {&SessionFamilies::CommLoop, {}};
            return {nullptr, [this] { NotServed("Call"); }};
        case 2:
        case 6:
        case 7:
            return {&SessionFamilies::CommLoopATS, {}};
        case 3:
            return {&SessionFamilies::CommLoopRSI, {}};
        case 5:
            return {&SessionFamilies::BuildSelectedPollList, {}};
        case 10:
            return {&SessionFamilies::CommLoopTC, {}};
        case 11:
            return {&SessionFamilies::CommLoopTCB, {}};
        default:
            return {nullptr, [this] { InvalidTerminalType(); }};
    }
}

void SessionControl::RunDispatch(const Dispatch& dispatch) {
    if (dispatch.loop)
        Run(SessionFamilies::Instance().*dispatch.loop);
    else
        dispatch.refusal();
}

void SessionControl::DispatchHost() {
    const auto& f = SessionFamilies::Instance();
    const int method = Globals::ConnectionType;
    switch (Globals::TerminalType) {
        case 1:
            if (method == kModem || method == kSerial)
                Run(f.CommLoop);
            else if (method == kLan)
                Run(f.LANLoop);
            else if (method == kEthernet)
                Run(f.EthLoop);
            else
                NotServed("Host");
            break;
        case 4:
            if (method == kModem || method == kSerial)
                Run(f.CommLoop);
            else
                NotServed("Host");
            break;
        case 2:
            if (method == kLan) Run(f.LANLoopATS);
            break;
        case 3:
            if (method == kModem) {
                Run(f.CommLoopRSI);
            } else if (method == kSerial || method == kLan) {
                Run(f.LANLoopRSI);
            } else if (method == kEthernet) {
                if (!f.EthLoopRSI) {
                    InvalidTerminalType();
                } else {
                    int16_t index = 0;
                    f.EthLoopRSI(index);
                }
            } else {
                NotServed("Host");
            }
            break;
        case 5:
            if (method != kSerial && method != kEthernet) {
                NotServed("Host");
            } else if (!f.NewKx7HostManager) {
                InvalidTerminalType();
            } else {
                mKx7Host = f.NewKx7HostManager();
                if (auto* window = SessionOutput::Window()) window->SetEndButtonEnabled(true);
                mKx7Host->BeginHosting();
            }
            break;
        default:
            NotServed("Host");
            break;
    }
}

void SessionControl::Automate() {
    events::HandlerScope session;
    if (Unloading()) return;
    if (Globals::AutoStartMode == 1) {
        if (!SessionState::mUnloading) ShowIdlePrompt();
        return;
    }
    SessionState::mAutoStartActive = true;
    const std::string beginText = classlib::CStr(Globals::BeginTime);
    auto startSession = [this] {
        if (Globals::AutoStartMode == 3)
            HostBeginButton_Click();
        else
            AutoDialButton_Click();
    };

    if (classlib::Strings::UCase(beginText) == "NONE") {
        SessionOutput::Status("Auto-starting " + AutoStartModeName() + " Mode.");
        startSession();
        SessionState::mAutoStartActive = false;
        // A session that runs on timers and events is still going: its own status texts stay.
        if (!SessionState::mUnloading && !sessionActive_ && !refused_) ShowIdlePrompt();
        return;
    }

    ScheduledEvent begin;
    begin.SetTimeOfDay(classlib::CDate(Globals::BeginTime));
    while (SessionState::mAutoStartActive) {
        // An End at the end time ended the last session, not the automatic start.
        EndSpent();
        DisableControls();
        begin.SetNextAfter(classlib::Now());
        SessionOutput::Status("Waiting for Begin Time of " + beginText + " to Auto-start " +
                              AutoStartModeName() + " Mode.");
        WaitFor([&] { return begin.Elapsed(classlib::Now()) || !SessionState::mAutoStartActive; });
        if (!SessionState::mAutoStartActive || SessionState::StopDue()) break;

        if (auto* window = SessionOutput::Window()) window->SetEndButtonEnabled(false);
        SessionOutput::Status("Auto-starting " + AutoStartModeName() + " Mode.");
        startSession();
        // Nothing to start for this terminal type: no daily retries, the window goes idle.
        if (refused_) {
            SessionState::mAutoStartActive = false;
            break;
        }
        // A session that runs on timers and events (ZON over Ethernet, the
        // fingerprint host) returns at once: the next begin time, or the
        // automatic shutdown, comes only when it has really ended, by End or at
        // its end time, and its status texts stay until then.
        const bool runsOnEvents = sessionActive_;
        if (runsOnEvents) WaitForEventSession();

        if (Globals::AutoShutdown) {
            if ((runsOnEvents || !SessionState::mAbortCall) && !SessionState::mUnloading) {
                EndButton_Click();
                if (auto* window = SessionOutput::Window()) window->CloseMainWindow();
                return;
            }
        }
    }
    EnableControls();
    if (!SessionState::mUnloading && !refused_) ShowIdlePrompt();
}

void SessionControl::WaitForEventSession() {
    // Such a session has no loop of its own to look at the end time.
    std::optional<ScheduledEvent> end;
    Attempt([&] {
        if (classlib::Strings::UCase(classlib::CStr(Globals::EndTime)) == "NONE") return;
        ScheduledEvent at;
        at.SetTimeOfDay(classlib::CDate(Globals::EndTime));
        at.SetNextAfter(classlib::Now());
        end = at;
    });
    WaitFor([&] {
        if (end && sessionActive_ && end->Elapsed(classlib::Now())) {
            SessionState::mAutoEnd = true;
            if (auto* window = SessionOutput::Window()) window->EndButton_Click();
        }
        return !sessionActive_ || SessionState::mUnloading;
    });
}

void SessionControl::EndButton_Click() {
    IMainWindow* window = SessionOutput::Window();
    SessionOutput::BusyPointer(true);
    SessionOutput::Status("Resetting && Closing Port");
    if (SessionState::mAutoEnd) {
        SessionState::mAutoEnd = false;
    } else {
        SessionState::mAutoStartActive = false;
        SessionState::mAbortCall = true;
        SessionState::mDialAttempts = 3;
    }
    SessionState::mStopSession = true;
    SessionState::mEnding = true;
    sessionActive_ = false;
    events::DoEvents();
    if (window) window->SetEndButtonEnabled(false);

    const auto& f = SessionFamilies::Instance();
    const int type = Globals::TerminalType;
    const int method = Globals::ConnectionType;
    if (type == 3) {
        // HandPunch polling stops on every method, not only on a modem.
        Attempt([&] {
            if (f.StopRsiPolling) f.StopRsiPolling();
        });
    }
    if (type == 3 && method == kModem) {
        Globals::WriteEventLog("Close Comm", "Port = " + std::to_string(Globals::CommPort));
    } else if ((type == 3 && (method == kSerial || method == kLan)) || type == 10) {
        // The readers' loop and the TC download close their port themselves once
        // the reply in hand is read: closed beneath it, a punch a reader has just
        // sent, or a batch a TC clock is sending, would be lost.
    } else if ((type == 1 || type == 4) && method == kEthernet) {
        // Both types run the ZON TCP session there (EthLoop): it is stopped, not a port closed.
        Attempt([&] {
            if (f.StopZonHosting) f.StopZonHosting();
        });
        Attempt([&] {
            if (Globals::ClocksToPoll) Globals::ClocksToPoll->SetEnabled(false);
        });
    } else if (type == 5) {
        if (mKx7Host) {
            Attempt([&] { mKx7Host->Dispose(); });
            mKx7Host.reset();
        }
    } else {
        CloseSessionPort();
    }

    EnableControls();
    if (!SessionState::mAutoStartActive) ShowIdlePrompt();
    SessionOutput::BusyPointer(false);
    // With no handler left on the stack, nothing End ended is still running.
    events::WhenUnwound(EndSpent);
}

void SessionControl::CloseSessionPort() {
    IMainWindow* window = SessionOutput::Window();
    if (!window) return;
    serial::ISerialPort* port = nullptr;
    Attempt([&] { port = &window->Comm1(); });
    if (!port || !port->PortOpen()) return;
    const auto step = [](const std::function<void()>& body) { StepErrors::Quietly("End modem hang-up", body); };
    bool dtrDropped = false;
    if (Globals::ConnectionType == kModem) {
        // Each command waits for the modem's answer, at most the first modem
        // pause; End must end the session within 5 s, so at most this long.
        constexpr auto kPauseLimit = std::chrono::milliseconds(1200);
        // After "+++" the modem takes the escape only after this much silence.
        constexpr auto kEscapeGuard = std::chrono::milliseconds(1000);
        const auto pause = std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(static_cast<int64_t>(Globals::PauseSec[0]) * 1000), kPauseLimit);
        const auto guard = std::min(pause, kEscapeGuard);
        // The whole script, a silent modem's included: the rest of End's 5 s
        // is the machine's, which a loaded one stretches.
        constexpr auto kScriptLimit = std::chrono::milliseconds(2000);
        auto& clock = classlib::TheClock();
        const auto scriptEnd = clock.SteadyNow() + kScriptLimit;
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(scriptEnd - clock.SteadyNow());
        };
        // The program is being closed (SIGTERM, the window's close): no script then.
        const auto closing = [] { return SessionState::mUnloading; };
        step([&] { port->SetInputLen(0); });
        step([&] { port->SetInBufferCount(0); });
        SessionOutput::LogLineNow("{0} Disabling Auto-Answer");
        // On hook, then no longer answering calls.
        const std::string script[] = {"+++", "ATH\r", "ATE1Q0V1X4S0=0\r"};
        for (const std::string& command : script) {
            if (closing() || left() <= std::chrono::milliseconds(0)) {
                // Without the script a modem hangs up at once on DTR's fall.
                step([&] { port->SetDTREnable(false); });
                dtrDropped = true;
                SessionOutput::LogLineNow("{0} Closing Port");
                break;
            }
            step([&] { port->SetInBufferCount(0); });
            step([&] { window->CommPut(command); });
            if (&command == &script[2]) SessionOutput::LogLineNow("{0} Closing Port");
            // End's own pauses: the stop that called End must not cut them.
            const auto rested = &command == &script[0] ? guard : std::chrono::milliseconds(0);
            if (rested > std::chrono::milliseconds(0)) events::RestThroughStop(closing, rested);
            std::string answer;
            events::WaitUntilThroughStop(
                [&] {
                    if (closing() || !port->PortOpen()) return true;
                    step([&] { answer += port->Input(); });
                    return answer.find("OK") != std::string::npos || answer.find("ERROR") != std::string::npos;
                },
                std::min(pause - rested, left()));
            // The close's own End closed the port meanwhile.
            if (!port->PortOpen()) return;
        }
    }
    Attempt([&] { port->SetPortOpen(false); });
    // Closed, this is only the setting the next open raises DTR by.
    if (dtrDropped) step([&] { port->SetDTREnable(true); });
    Globals::WriteEventLog("Close Comm", "Port = " + std::to_string(Globals::CommPort));
}

}  // namespace qv
