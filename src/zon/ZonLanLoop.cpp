/*
 * Drives one polling session on a shared serial line. LANLoop resets the session state, opens the
 * port and the clock database, makes the communicators and gives them turns until the stop flag in
 * SessionState is set. The communicators report back through the event methods, which write status
 * lines to the main window. The port has to be open before the buttons, the log entry and the stop
 * flag are touched, because a failed open leaves early.
 */
#include "zon/ZonLanLoop.h"

#include <algorithm>
#include <chrono>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/serial/ISerialPort.h"
#include "records/TransferSchedule.h"
#include "zon/ZonError.h"
#include "zon/ZonSerialCall.h"

namespace qv {

using classlib::Variant;

using S = ZonSerialCall;

namespace {

// A status line with the current time as {0}.
void LogNow(const std::string& format, std::vector<Variant> values = {}) {
    // Without a main window the line is dropped, so the event methods can call this at any time.
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    // The time goes in first, which is why the callers' own values start at {1}.
    std::vector<Variant> all{Variant(classlib::Now())};
    all.insert(all.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    window->LogLine(format, all);
}

// The opening event-log description: "Port =", the port with a leading
// blank, a blank, the automatic start and the auto-end time.
std::string OpenDescription() {
    std::string text = "Port = " + std::to_string(Globals::CommPort) + " ";
    // Mode 1 adds nothing, 3 names the host and every other value counts as a poll start. Port 2,
    // mode 3 and end time "17:00" give "Port = 2 (Autostart Host) End at 17:00".
    if (Globals::AutoStartMode == 3) {
        text += "(Autostart Host) ";
    } else if (Globals::AutoStartMode != 1) {
        text += "(Autostart Poll) ";
    }
    // A null or empty end time adds nothing, and the text then ends in a blank.
    const std::string endTime = Globals::EndTime.IsNull() ? "" : classlib::CStr(Globals::EndTime);
    if (!endTime.empty()) text += "End at " + endTime;
    return text;
}

}  // namespace

ZonLanLoop& ZonLanLoop::Instance() {
    // Made at the first call and kept until the program ends, so the listener pointer handed to
    // the communicators stays valid.
    static ZonLanLoop loop;
    return loop;
}

void ZonLanLoop::Register(SessionFamilies& families) {
    // Captures nothing; the loop object is looked up when the entry is called, not when it is
    // registered.
    families.LANLoop = [] { Instance().LANLoop(); };
}

bool ZonLanLoop::OpenCommPort(serial::ISerialPort& port, const std::string& settings, std::string& error) {
    // Drops the reason of an earlier attempt. If the port merely reports itself closed, without an
    // exception, the result is false and this text stays empty.
    error.clear();
    try {
        port.SetSettings(settings);
        port.SetCommPort(Globals::CommPort);
        port.SetTimeout(2000);
        // One read takes all that waits: the transactions collect whole frames.
        port.SetInputLen(0);
        port.SetPortOpen(true);
        // What waited before the session is no answer to a poll.
        port.SetInBufferCount(0);
        return port.PortOpen();
    } catch (const std::exception& e) {
        error = ZonError::Description(e);
        return false;
    }
}

std::shared_ptr<dao::Database> ZonLanLoop::OpenClockDatabase() {
    // Declared outside the try so that the handler can log it. It is still empty when there is no
    // current company, and the second entry then shows "[.mdb]".
    std::string path;
    try {
        // Raised inside the try, so a missing company is logged in the same way as a database that
        // does not open.
        if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
        path = Globals::CurrentCompany->QuorivelDatabaseFilename();
        return dao::Database::Open(path + ".mdb");
    } catch (const std::exception& e) {
        Globals::WriteEventLog(
            "Error In LANLoop (OpenDatabase)",
            "Error: " + std::to_string(ZonError::Number(e)) + " - " + ZonError::Description(e));
        Globals::WriteEventLog("Error in LanLoop (Cont.)",
                               "CurrentCompany.QuorivelDatabaseFilename = [" + path + ".mdb" + "]");
        return nullptr;
    }
}

void ZonLanLoop::LANLoop() {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;

    // The flags and counters are shared by all sessions, so what the last one left behind is
    // cleared before anything else happens.
    SessionState::ClearAbort();
    Globals::FileOpened = false;
    SessionState::mUploadEnded = false;
    SessionState::mDialAttempts = 0;
    S::Quietly([&] { window->ClearDisplay(); });
    // Old day files are purged where the communicators write them.
    S::Quietly([&] {
        // Tested before the pointer is followed in the next line.
        if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
        const std::string database = Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb";
        window->DeleteHistoryFiles(Zon540Communicator::DayFileFolder(database).string());
    });
    S::Quietly([] { Transfer::LoadTransferSchedule(); });
    LogNow("{0} Opening Com Port");

    serial::ISerialPort* port = nullptr;
    std::string error;
    try {
        // If this throws, port stays null and error keeps the reason.
        port = &window->Comm1();
    } catch (const std::exception& e) {
        error = ZonError::Description(e);
    }
    // The null test must come first: it protects the dereference, and OpenCommPort would clear the
    // reason just stored.
    if (!port || !OpenCommPort(*port, "9600,N,8,1", error)) {
        S::ShowInvalidComPort("Select valid Com Port and then restart.: " + error, error);
        // Ends the session through the window's own End handling. Nothing below has run yet: the
        // log button is untouched, the opening entry is not written and no communicator exists.
        window->EndButton_Click();
        return;
    }

    S::Quietly([&] { window->SetLogButtonEnabled(false); });
    Globals::WriteEventLog("Open Comm ZON LAN Mode", OpenDescription());
    S::Quietly([&] { window->SetEndButtonEnabled(true); });
    S::Quietly([&] { window->SetStatusCaption("Polling LAN Terminals"); });
    // The loop below runs only while the flag is clear, so a stop left by an earlier session would
    // end this one before its first poll.
    SessionState::ClearStop();

    // May be null. The session goes on all the same, and the communicators are handed the null
    // pointer.
    std::shared_ptr<dao::Database> database = OpenClockDatabase();

    // A communicator takes ids 1 to 32 only; higher ones are left out rather
    // than kept half made in the rotation.
    const int32_t count = std::max<int32_t>(0, Globals::TerminalCount);
    // With 34 terminals last is 32 and the line below names 33 to 34; a negative count has already
    // become 0.
    const int32_t last = std::min<int32_t>(count, Zon540Communicator::kMaxTerminalId);
    if (count > last) {
        LogNow("{0} Terminals {1} to {2} are not polled: the line serves ids 1 to 32.",
               {Variant(last + 1), Variant(count)});
    }
    // Held by pointer, so a communicator keeps its address while the vector grows; current_ refers
    // to one of them.
    std::vector<std::unique_ptr<Zon540Communicator>> clocks;
    for (int32_t id = 1; id <= last; ++id) {
        auto& clock = clocks.emplace_back(std::make_unique<Zon540Communicator>());
        S::Quietly([&] { clock->Initialize(port, static_cast<int16_t>(id), database); });
        clock->SetListener(this);
    }

    // Asked before each station: after End or a stop the next one is not begun,
    // its punches stay on the terminal.
    while (!SessionState::mStopSession) {
        for (auto& clock : clocks) {
            if (SessionState::mStopSession) break;
            // Set before the turn, so that code called during it can ask which terminal is in
            // hand.
            current_ = clock.get();
            S::Quietly([&] { clock->DoIteration(); });
            // Lets window events such as End be handled between two stations; the test above then
            // sees the stop before the next turn.
            S::Quietly([] { events::DoEvents(); });
        }
        // Without communicators the inner loop never runs, so events are handled here, or End
        // could not arrive. The sleep keeps the empty loop from spinning at full speed.
        if (clocks.empty()) {
            S::Quietly([] { events::DoEvents(); });
            classlib::TheClock().Sleep(std::chrono::milliseconds(1));
        }
    }
    // Cleared before the communicators are destroyed, so Current485Clock never returns a dangling
    // pointer.
    current_ = nullptr;
    // The communicators were given the database, so they go before it is closed.
    clocks.clear();
    if (database) S::Quietly([&] { database->Close(); });
}

// --- the events of the communicator being polled ---

void ZonLanLoop::HoursRequested(int16_t, int32_t badge, double hours) {
    LogNow("{0} Hours requested: Badge ID={1}, Hours={2}", {Variant(badge), Variant(hours)});
}

void ZonLanLoop::InvalidPacketFormat(int16_t, const std::string& payload) {
    LogNow("{0} Invalid Packet: {1}", {Variant(payload)});
    // LogNow tests for the window on its own; this call needs its own test.
    if (IMainWindow* window = MainWindow::Get()) window->ShowError();
}

void ZonLanLoop::PacketWriteFailure(int16_t, const std::string& payload) {
    LogNow("{0} Packet failed to store: {1}", {Variant(payload)});
}

void ZonLanLoop::PacketWriteSuccess(int16_t, const std::string& payload) {
    LogNow("{0} Packet received and stored: {1}", {Variant(payload)});
}

void ZonLanLoop::ProtocolResetReply(int16_t terminalId) {
    LogNow("{0} Protocol reset reply from terminal {1}", {Variant(terminalId)});
}

void ZonLanLoop::ProtocolResetRequested(int16_t terminalId) {
    LogNow("{0} Protocol reset requested from terminal {1}", {Variant(terminalId)});
}

void ZonLanLoop::SequenceFailure(int16_t, int16_t, int16_t) {
    LogNow("{0} Sequence failure");
}

void ZonLanLoop::UnknownPacketReceived(int16_t, const std::string& packet) {
    // An empty packet shows nothing, so a terminal that does not answer does not fill the screen.
    if (packet.empty()) return;
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    // The text is already complete, hence the empty value list. Unlike the LogNow lines it carries
    // no time.
    window->WriteScreen(UnknownPacketText(packet), {});
    window->LogLine("", {});
}

std::string ZonLanLoop::UnknownPacketText(const std::string& packet) {
    std::string text = " Wakeup/Unknown packet received: ";
    for (char c : packet) {
        // A plain char may be signed: without the cast, byte 0x80 would be negative and would not
        // give two hex digits.
        const int code = static_cast<uint8_t>(c);
        // Code 5 becomes "/x05", a blank (32) "/x20" and "|" (124) "/x7C", while "{" (123) is the
        // last character kept as it is.
        text += code >= 33 && code <= 123 ? std::string(1, c)
                                          : classlib::CompositeFormatList("/x{0:X2}", {Variant(code)});
    }
    return text;
}

}  // namespace qv
