#include "zon/ZonOutBound.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "comm/ProtocolChar.h"
#include "core/DialString.h"
#include "core/EventSchedule.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/IRsiCommunicator.h"
#include "core/MessageBox.h"
#include "core/PollListWalk.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Stopwatch.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "zon/ZonCommLoop.h"
#include "zon/ZonNextPoll.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonUpload.h"

namespace qv {

using classlib::Variant;
using S = ZonSerialCall;

namespace {

constexpr int32_t kCallSession = 4;
constexpr int32_t kSerial = 2;
constexpr int32_t kEthernet = 4;
constexpr int32_t kHandPunch = 3;
// Polls and header requests are sent up to this many times.
constexpr int kTries = 5;
const std::string kLineEnd = "\r\n";

IMainWindow& Window() {
    return S::Window();
}

void ReplaceBuffer() {
    S::ReceiveBuffer = Window().CommGet();
}

// Everything that waits, one read at a time.
void DrainIntoBuffer() {
    S::ReceiveBuffer.clear();
    while (!S::Stopping() && Window().Comm1().InBufferCount() != 0) S::ReceiveBuffer += Window().CommGet();
}

void EndCall() {
    S::Quietly([] { Window().EndCall(); });
}

enum class Answer { Given, None, Stopped };

// Sends the frame up to five times, waiting the first pause after each,
// until the read leaves exactly the expected answer in the receive buffer.
Answer Ask(const std::string& frame, const std::function<void()>& read, const std::string& expected) {
    for (int i = 0; i < kTries; ++i) {
        if (S::Stopping()) return Answer::Stopped;
        S::Quietly([&] { Window().CommPut(frame); });
        if (!S::WaitFirstPause()) return Answer::Stopped;
        S::Quietly(read);
        if (S::ReceiveBuffer == expected) return Answer::Given;
    }
    return Answer::None;
}

// A stop came before the terminal answered: the poll did not fail, and the
// stop's own End has closed the line already.
void PollStopped(const std::string& awaited) {
    SessionState::mAbortCall = true;
    const std::string cause = S::StopCause();
    S::Quietly([&] { S::LogNow("{0} Poll stopped: " + cause); });
    S::Quietly(
        [&] { Globals::WriteEventLog("Poll Stopped", cause + " before the terminal answered " + awaited); });
}

// Asks (`awaited` names the frame); false when the call is over: stopped, or
// unanswered, said by `unanswered`, and ended.
bool Answered(const std::string& frame, const std::function<void()>& read, const std::string& expected,
              const std::string& awaited, const std::function<void()>& unanswered) {
    switch (Ask(frame, read, expected)) {
        case Answer::Given:
            return true;
        case Answer::Stopped:
            PollStopped(awaited);
            return false;
        case Answer::None:
            break;
    }
    if (unanswered) unanswered();
    EndCall();
    return false;
}

// The modem answered the call with a failure (busy, no carrier), or gave no
// answer at all: the text says which.
void CallFailed(const std::string& text) {
    S::Log("{0} Call failed: {1}", {classlib::Now(), text});
    S::LogNow("{0} Resetting modem. Please wait");
    S::Quietly([] { Window().SetStatusCaption("<*> Not Connected <*>"); });
    Globals::WriteEventLog("Outbound Call Failed", text);
    EndCall();
    S::LogNow("{0} Modem reset completed");
}

// Sends the dial command when the number holds only dial characters; a
// number that could add modem commands of its own is refused and the attempt
// counts as a failed call.
bool Dial(const std::string& phone) {
    if (!DialString::IsValid(phone)) {
        const std::string message = DialString::Message(phone);
        S::Quietly([&] { S::Log("{0} {1}", {classlib::Now(), message}); });
        Globals::WriteEventLog("Outbound Call Failed", message);
        return false;
    }
    S::Quietly([&] { Window().CommPut("ATDT" + DialString::Check(phone) + "\r"); });
    return true;
}

}  // namespace

void ZonOutBound::Register() {
    SessionFamilies::Instance().OutBound = [] { OutBound(); };
    ZonCommLoop::OutBound = [] { OutBound(); };
}

std::string ZonOutBound::HeaderRequest(const std::string& pollType) {
    if (pollType.empty()) return {};
    const char check = static_cast<char>(pollType[0] ^ ProtocolChar::ETX()[0]);
    return ProtocolChar::STX() + pollType + ProtocolChar::ETX() + check;
}

std::string ZonOutBound::ConnectRate(const std::string& buffer, size_t at) {
    const size_t from = at + std::string("CONNECT ").size();
    const double rate = from <= buffer.size() ? classlib::Val(std::string_view(buffer).substr(from)) : 0;
    const long long whole = static_cast<long long>(rate);
    return whole == 0 ? "300" : std::to_string(whole);
}

void ZonOutBound::OutBound() {
    IPollList* grid = nullptr;
    S::Quietly([&] { grid = Window().PollListGrid(); });
    if (!grid) return;
    // A Call session calls the grid's current row; Auto looks for the next due entry.
    if (Globals::SessionMode != kCallSession) {
        const bool seeking = SessionState::mRestartPollList;
        if (!PollListWalk::FindEntry(*grid)) {
            ShowNextPoll(*grid, seeking);
            return;
        }
    }

    Attempt(*grid);
    // The answers of this call are used up; the session loop must not take
    // them for a line of its own.
    S::ReceiveBuffer.clear();

    if (SessionState::mStopSession) return;
    PollListWalk::AfterCall(*grid, S::OnModem());
}

void ZonOutBound::ShowNextPoll(IPollList& grid, bool found) {
    static ZonNextPoll nextPoll;
    // Named as the walk placed the grid on it: the grid may be moved meanwhile.
    static std::string name;
    if (found) {
        name = PollListWalk::Cell(grid, IPollList::kLocationName);
        // A new session's window has been cleared: its line is due again.
        nextPoll.Forget();
    }
    // A walk that found nothing callable below starts again from the top at the next step.
    if (SessionState::mRestartPollList) return;
    nextPoll.Show("Waiting for next event, press End to Quit.", name, SessionState::mNextEntryTime);
}

void ZonOutBound::Attempt(IPollList& grid) {
    IMainWindow& window = Window();
    // A hand-reader call over the network opens no serial port: nothing waits there.
    S::Quietly([&] {
        if (window.Comm1().PortOpen()) window.Comm1().SetInBufferCount(0);
    });
    PollListWalk::Announce(grid, S::OnModem());

    bool dialled = true;
    if (S::OnModem()) {
        S::Quietly(events::DoEvents);
        // A hand-reader communicator dials itself.
        if (Globals::TerminalType != kHandPunch) dialled = Dial(PollListWalk::Cell(grid, IPollList::kLocationPhone));
        S::Quietly([&] { window.SetEndButtonEnabled(true); });
    }
    if (!dialled) return;

    switch (Globals::TerminalType) {
        case S::kZonTerminal:
            CallZonTerminal(grid);
            break;
        case S::kWand:
            if (const auto& wand = SessionFamilies::Instance().WandModemSession) S::Quietly(wand);
            break;
        case kHandPunch:
            PollHandReaders(grid);
            break;
        default:
            break;
    }
}

void ZonOutBound::CallZonTerminal(IPollList& grid) {
    const std::string pollType = PollListWalk::Cell(grid, IPollList::kDialType);
    const auto dialled = classlib::Stopwatch::StartNew();
    while (!SessionState::mAbortCall && !S::Stopping()) {
        S::Quietly(events::DoEvents);
        if (Globals::ConnectionType == kSerial) {
            PollDirectLine(pollType);
            return;
        }
        if (!ModemTurn(pollType)) return;
        // A modem that never answers the dial command must not stop the
        // unattended polling: past the longest wait for a carrier the call failed.
        if (dialled.Elapsed() >= kCarrierWait) {
            const std::string& heard = S::ReceiveBuffer;
            CallFailed((heard.empty() ? "" : heard + " ") + "No answer to the dial command within " +
                       std::to_string(kCarrierWait.count()) + " seconds.");
            return;
        }
        // The modem's next answer: a stop, End or the end of the wait for a carrier ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kCarrierWait - dialled.Elapsed());
        events::WaitUntil(
            [] {
                int waiting = 0;
                S::Quietly([&] { waiting = Window().Comm1().InBufferCount(); });
                return waiting > 0 || SessionState::mAbortCall;
            },
            std::max(left, std::chrono::milliseconds(1)));
    }
    if (S::Stopping() && !SessionState::mAbortCall) PollStopped("the dial");
}

void ZonOutBound::PollDirectLine(const std::string& pollType) {
    S::PacketFlag = 0;
    if (!S::WaitFirstPause()) return PollStopped("ENQ");
    if (!Answered(ProtocolChar::ENQ(), ReplaceBuffer, ProtocolChar::ACK() + kLineEnd, "ENQ", [] {
            S::LogNow("{0} Poll failed, no response");
            Globals::WriteEventLog("Poll Failed, No Response to ENQ", "");
        }))
        return;
    S::Log("ENQ Sent");
    S::Quietly([] { Window().Comm1().SetInputLen(1); });
    if (!Answered(HeaderRequest(pollType), DrainIntoBuffer, ProtocolChar::ENQ() + kLineEnd, "HDR", [] {
            S::LogNow("{0} Polled failed, no response");
            Globals::WriteEventLog("Poll Failed, No Response to HDR", "");
        }))
        return;
    S::Log("HDR Sent");
    S::Quietly([] { Window().CommPut(ProtocolChar::ENQ()); });
    S::LogNow("{0} Connected");
    S::LastSequenceNumber = 0;
    ZonUpload::UploadLoop();
}

bool ZonOutBound::ModemTurn(const std::string& pollType) {
    IMainWindow& window = Window();
    std::string& buffer = S::ReceiveBuffer;
    int waiting = 0;
    S::Quietly([&] { waiting = window.Comm1().InBufferCount(); });
    if (waiting == 0) return true;
    S::Quietly([&] { buffer += window.CommGet(); });
    if (buffer.starts_with(kLineEnd)) buffer.erase(0, kLineEnd.size());

    if (buffer.find(kLineEnd) == std::string::npos) {
        // The modem's echo of the dial command.
        const size_t cr = buffer.find('\r');
        if (buffer.find("ATDT") != std::string::npos && cr != std::string::npos) {
            S::Log(buffer.substr(0, cr));
            buffer.erase(0, cr + 1);
        }
        return true;
    }
    if (const size_t at = buffer.find("CONNECT"); at != std::string::npos) {
        const std::string rate = ConnectRate(buffer, at);
        const std::string settings = rate + ",N,8,1";
        S::Quietly([&] { window.Comm1().SetSettings(settings); });
        S::Quietly([&] { window.SetEndButtonEnabled(false); });
        MessageBox::Beep();
        S::Log("{0} CONNECT {1}", {classlib::Now(), rate});
        S::Quietly([&] { window.SetStatusCaption("Terminal is Connected at " + settings); });
        UploadAfterConnect(pollType);
        return false;
    }
    // Busy, no carrier, no answer: the call failed.
    CallFailed(buffer);
    return false;
}

void ZonOutBound::UploadAfterConnect(const std::string& pollType) {
    S::PacketFlag = 0;
    if (!S::WaitFirstPause()) return PollStopped("ENQ");
    if (!Answered(ProtocolChar::ENQ(), ReplaceBuffer, ProtocolChar::ACK(), "ENQ", nullptr)) return;
    S::Log("ENQ Sent");
    S::Quietly([] { Window().Comm1().SetInputLen(1); });
    if (!Answered(HeaderRequest(pollType), ReplaceBuffer, ProtocolChar::ACK(), "HDR", nullptr)) return;
    S::Log("HDR Sent");
    S::LastSequenceNumber = 0;
    ZonUpload::UploadLoop();
}

void ZonOutBound::PollHandReaders(IPollList& grid) {
    // The communicator opens the line itself.
    S::Quietly([] { Window().Comm1().SetPortOpen(false); });
    int16_t first = 0;
    int16_t last = static_cast<int16_t>(Globals::TerminalCount - 1);
    S::Quietly([&] {
        // A LocationID that is no number ("x", empty) polls the whole range, not reader 0.
        const std::string id = grid.CellText(IPollList::kLocationId);
        if (!classlib::IsNumeric(Variant(id))) return;
        const double reader = classlib::Val(id);
        if (reader >= 0 && reader <= 254) {
            first = last = static_cast<int16_t>(classlib::CLng(Variant(reader)));
        }
    });

    const auto& rsiClocks = SessionFamilies::Instance().RsiClocks;
    IRsiCommunicator* rsi = rsiClocks ? rsiClocks() : nullptr;
    const std::string address = PollListWalk::Cell(grid, IPollList::kLocationPhone);
    bool connected = false;
    StepErrors::Quietly("HandPunch connect", [&] {
        if (!rsi) return;
        switch (Globals::ConnectionType) {
            case kSerial:
                connected = rsi->Connect(2, address, Globals::CommPort, 9600, first, last, "");
                break;
            case kEthernet:
                connected = rsi->Connect(0, address, 1, 9600, first, last, "");
                break;
            case S::kModem:
                connected =
                    rsi->Connect(1, address, Globals::CommPort, 9600, first, last, Globals::InitString);
                break;
            default:
                break;
        }
    });
    // The status line says what the poll brought, or why it brought nothing.
    const auto said = [&](std::string text) {
        if (text.empty() && rsi) text = rsi->Outcome();
        std::string escaped;
        for (char c : text) escaped += c == '{' || c == '}' ? std::string(2, c) : std::string(1, c);
        return escaped.empty() ? escaped : " " + escaped;
    };
    if (connected) {
        StepErrors::Quietly("HandPunch display message", [&] { rsi->DisplayMessage("Polling...", -1, 6); });
        std::string failure;
        try {
            rsi->PollTillEmpty();
        } catch (const std::exception& error) {
            StepErrors::Trace("HandPunch poll", error);
            failure = error.what();
        }
        if (failure.empty()) {
            S::LogNow("{0} downloading complete..." + said(""));
        } else {
            S::LogNow("{0} downloading failed:" + said(failure) + said(""));
        }
    } else {
        S::LogNow("{0} failed to connect..." + said(rsi ? "" : "no hand-reader communicator"));
    }
    Globals::WaitSeconds(Variant(0.001));
    if (rsi) StepErrors::Quietly("HandPunch disconnect", [&] { rsi->Disconnect(); });
    // A HandPunch entry always counts as done.
    SessionState::mUploadEnded = true;
}

}  // namespace qv
