#include "zon/ZonOutBound.h"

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
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "zon/ZonCommLoop.h"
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
constexpr int32_t kFailedCallsAllowed = 3;
const std::string kLineEnd = "\r\n";

IMainWindow& Window() {
    return S::Window();
}

// The Auto session's dial times; error 91 when there is none.
EventSchedule& Schedule() {
    EventSchedule* schedule = Window().Schedule();
    if (!schedule) throw classlib::RuntimeError(91);
    return *schedule;
}

// A bookmark compared as text; an empty one reads as the empty text.
std::string KeyText(const Variant& bookmark) {
    try {
        return bookmark.IsEmpty() || bookmark.IsNull() ? std::string() : classlib::CStr(bookmark);
    } catch (const std::exception&) {
        return {};
    }
}

std::string Cell(IPollList& grid, int column) {
    std::string text;
    S::Quietly([&] { text = grid.CellText(column); });
    return text;
}

bool IsSelected(IPollList& grid) {
    bool selected = false;
    S::Quietly([&] { selected = classlib::CBool(grid.CellValue(IPollList::kSelectToDial)); });
    return selected;
}

int32_t RowCount(IPollList& grid) {
    int32_t count = 0;
    S::Quietly([&] { count = grid.RowCount(); });
    return count;
}

// Moves to the row of mCurrentPollEntry; its index, or the row count when
// there is no such row.
int32_t FindCurrentEntry(IPollList& grid, int32_t count) {
    int32_t n = 0;
    const std::string wanted = KeyText(SessionState::mCurrentPollEntry);
    S::Quietly([&] {
        grid.MoveFirst();
        for (n = 0; n < count; ++n) {
            if (KeyText(grid.Bookmark()) == wanted) break;
            grid.MoveNext();
        }
    });
    return n;
}

void TakeCurrentRow(IPollList& grid) {
    S::Quietly([&] { SessionState::mCurrentPollEntry = grid.Bookmark(); });
}

void ReplaceBuffer() {
    S::ReceiveBuffer = Window().CommGet();
}

// Everything that waits, one read at a time.
void DrainIntoBuffer() {
    S::ReceiveBuffer.clear();
    while (Window().Comm1().InBufferCount() != 0) S::ReceiveBuffer += Window().CommGet();
}

// Sends the frame up to five times, waiting the first pause after each,
// until the read leaves exactly the expected answer in the receive buffer.
bool Ask(const std::string& frame, const std::function<void()>& read, const std::string& expected) {
    for (int i = 0; i < kTries; ++i) {
        S::Quietly([&] { Window().CommPut(frame); });
        S::Quietly(S::WaitFirstPause);
        S::Quietly(read);
        if (S::ReceiveBuffer == expected) return true;
    }
    return false;
}

void EndCall() {
    S::Quietly([] { Window().EndCall(); });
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
    if (Globals::SessionMode != kCallSession && !FindEntry(*grid)) return;

    Attempt(*grid);
    // The answers of this call are used up; the session loop must not take
    // them for a line of its own.
    S::ReceiveBuffer.clear();

    if (SessionState::mStopSession) return;
    if (S::OnModem() && !SessionState::mUploadEnded) {
        ++SessionState::mDialAttempts;
        if (SessionState::mDialAttempts < kFailedCallsAllowed) {
            // The same entry again at the next step.
            SessionState::mAbortCall = false;
            SessionState::mStopSession = false;
            return;
        }
        const std::string name = Cell(*grid, IPollList::kLocationName);
        S::Quietly([&] { S::Log("{0} Failed to complete transfer with {1}", {classlib::Now(), name}); });
        Globals::WriteEventLog("Failed to complete transfer", "Location: " + name);
    }
    MoveOn(*grid);
}

bool ZonOutBound::FindEntry(IPollList& grid) {
    if (SessionState::mRestartPollList) {
        SessionState::mRestartPollList = false;
        const int32_t count = RowCount(grid);
        int32_t n = FindCurrentEntry(grid, count);
        S::Quietly([&] { grid.SetBookmark(SessionState::mCurrentPollEntry); });
        // Entries without a phone number or a dial time are never called.
        S::Quietly([&] {
            while (n <= count - 1 && (grid.CellText(IPollList::kLocationPhone).empty() ||
                                      grid.CellText(IPollList::kDialTime).empty())) {
                ++n;
                grid.MoveNext();
            }
        });
        if (n > count - 1) {
            // Nothing callable below: start again from the top at the next step.
            S::Quietly([&] { grid.MoveFirst(); });
            TakeCurrentRow(grid);
            SessionState::mRestartPollList = true;
            return false;
        }
        TakeCurrentRow(grid);
        // An entry without a time in the schedule is called at once.
        SessionState::mNextEntryTime = classlib::OleDate();
        S::Quietly([] { SessionState::mNextEntryTime = Schedule().Item(SessionState::mCurrentPollEntry); });
    }
    // The due time is kept until the entry has been called, so that an entry
    // found early is not called before its time at the next step.
    return !(classlib::Now() < SessionState::mNextEntryTime);
}

void ZonOutBound::Attempt(IPollList& grid) {
    IMainWindow& window = Window();
    S::Quietly([&] { window.Comm1().SetInBufferCount(0); });
    const int32_t attempts = SessionState::mDialAttempts;
    const std::string attempt = attempts != 0 ? "Attempt # " + std::to_string(attempts + 1) : "";
    const std::string name = Cell(grid, IPollList::kLocationName);

    bool dialled = true;
    if (!S::OnModem()) {
        S::Quietly([&] { window.SetStatusCaption("Polling next entry..."); });
        S::Log("{0} Polling {1} {2}", {classlib::Now(), name, attempt});
        Globals::WriteEventLog("Polling " + name, attempt);
    } else {
        S::Quietly([&] { window.SetStatusCaption("Dialing next entry..."); });
        S::Log("{0} Dialing {1} {2}", {classlib::Now(), name, attempt});
        Globals::WriteEventLog("Dialing " + name, attempt);
        S::Quietly(events::DoEvents);
        // A hand-reader communicator dials itself.
        if (Globals::TerminalType != kHandPunch) dialled = Dial(Cell(grid, IPollList::kLocationPhone));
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
    const std::string pollType = Cell(grid, IPollList::kDialType);
    while (!SessionState::mAbortCall) {
        S::Quietly(events::DoEvents);
        if (Globals::ConnectionType == kSerial) {
            PollDirectLine(pollType);
            return;
        }
        if (!ModemTurn(pollType)) return;
        // Not a busy loop while the modem dials.
        classlib::TheClock().Sleep(std::chrono::milliseconds(1));
    }
}

void ZonOutBound::PollDirectLine(const std::string& pollType) {
    S::PacketFlag = 0;
    S::Quietly(S::WaitFirstPause);
    if (!Ask(ProtocolChar::ENQ(), ReplaceBuffer, ProtocolChar::ACK() + kLineEnd)) {
        S::LogNow("{0} Poll failed, no response");
        Globals::WriteEventLog("Poll Failed, No Response to ENQ", "");
        EndCall();
        return;
    }
    S::Log("ENQ Sent");
    S::Quietly([] { Window().Comm1().SetInputLen(1); });
    if (!Ask(HeaderRequest(pollType), DrainIntoBuffer, ProtocolChar::ENQ() + kLineEnd)) {
        S::LogNow("{0} Polled failed, no response");
        Globals::WriteEventLog("Poll Failed, No Response to HDR", "");
        EndCall();
        return;
    }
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
    S::Log("{0} Call failed: {1}", {classlib::Now(), buffer});
    S::LogNow("{0} Resetting modem. Please wait");
    S::Quietly([&] { window.SetStatusCaption("<*> Not Connected <*>"); });
    Globals::WriteEventLog("Outbound Call Failed", buffer);
    EndCall();
    S::LogNow("{0} Modem reset completed");
    return false;
}

void ZonOutBound::UploadAfterConnect(const std::string& pollType) {
    S::PacketFlag = 0;
    S::Quietly(S::WaitFirstPause);
    if (!Ask(ProtocolChar::ENQ(), ReplaceBuffer, ProtocolChar::ACK())) {
        EndCall();
        return;
    }
    S::Log("ENQ Sent");
    S::Quietly([] { Window().Comm1().SetInputLen(1); });
    if (!Ask(HeaderRequest(pollType), ReplaceBuffer, ProtocolChar::ACK())) {
        EndCall();
        return;
    }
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
    const std::string address = Cell(grid, IPollList::kLocationPhone);
    bool connected = false;
    S::Quietly([&] {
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
    if (connected) {
        S::Quietly([&] { rsi->DisplayMessage("Polling...", -1, 6); });
        S::Quietly([&] { rsi->PollTillEmpty(); });
        S::LogNow("{0} downloading complete...");
    } else {
        S::LogNow("{0} failed to connect...");
    }
    Globals::WaitSeconds(Variant(0.001));
    if (rsi) S::Quietly([&] { rsi->Disconnect(); });
    // A HandPunch entry always counts as done.
    SessionState::mUploadEnded = true;
}

void ZonOutBound::MoveOn(IPollList& grid) {
    if (Globals::SessionMode == kCallSession) {
        const int32_t count = RowCount(grid);
        int32_t n = FindCurrentEntry(grid, count);
        bool found = false;
        while (!found && ++n <= count - 1) {
            S::Quietly([&] { grid.MoveNext(); });
            TakeCurrentRow(grid);
            found = IsSelected(grid) && !Cell(grid, IPollList::kLocationPhone).empty();
        }
        if (!found) S::Quietly([] { Window().EndButton_Click(); });
        return;
    }
    // The entry is next due a day later.
    S::Quietly([] { Schedule().IncrementEvent(SessionState::mCurrentPollEntry); });
    S::Quietly([&] { grid.MoveNext(); });
    TakeCurrentRow(grid);
    SessionState::mRestartPollList = true;
}

}  // namespace qv
