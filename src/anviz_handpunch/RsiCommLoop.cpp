/*
 * Runs a HandPunch session from opening the line to closing it. CommLoopRSI builds a fresh
 * communicator, ties its questions and records to RsiSession, opens the serial port unless the
 * readers are on the network, opens the clock database and then goes round about once a second
 * until a stop. A round checks the day's punch file when the day changes, makes the outbound call
 * and watches the auto-start end time. Records come back through PacketReceived, which ends the
 * call or the session when one is not imported. The communicator is shared by all of these and
 * outlives the loop.
 */
#include "anviz_handpunch/RsiCommLoop.h"

#include <chrono>

#include "anviz_handpunch/RsiSession.h"
#include "anviz_handpunch/SessionRest.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "records/OpenDatabaseForClock.h"

namespace qv {

using classlib::Variant;

namespace {

std::unique_ptr<RsiCommunicator> communicator;
constexpr int32_t kEthernet = 4;

// Drops the date, so two values compare within one day only; EndTime has to notice midnight
// itself.
double SecondsOfDay(classlib::OleDate when) {
    return classlib::ToLinearSeconds(classlib::TimeValue(when));
}

// The auto-start end time: armed unless "NONE"; an end time not later than
// the start lies after the next midnight.
struct EndTime {
    bool armed = false;
    double end = 0;
    double start = 0;
    bool midnightPassed = false;

    // Started at 08:00 with an end of 17:00, the end is still ahead and midnight does not matter.
    // Started at 22:00 with 06:00, the start is remembered so that Reached can see the day turn.
    // The flag armed is set after the conversions, so a text that does not convert leaves the end
    // time off.
    void Arm() {
        const std::string text = classlib::CStr(Globals::EndTime);
        if (text.empty() || classlib::Strings::UCase(text) == "NONE") return;
        Globals::EndTime = Variant(classlib::TimeValue(classlib::CDate(Globals::EndTime)));
        end = SecondsOfDay(classlib::CDate(Globals::EndTime));
        armed = true;
        const double now = SecondsOfDay(classlib::Now());
        midnightPassed = end > now;
        if (!midnightPassed) start = now;
    }
    bool Reached() {
        if (!armed) return false;
        const double now = SecondsOfDay(classlib::Now());
        // A time of day below the start means midnight has passed. From 22:00 to 06:00, 23:00 is
        // past the end by the numbers but does not count; 00:00 sets the flag, and 06:00 then ends
        // the session.
        if (!midnightPassed && now < start) midnightPassed = true;
        return midnightPassed && now >= end;
    }
};

// The day's punch file, opened for appending: the session cannot go on without it.
bool OpenDayFile(std::string& error) {
    try {
        // Without a company there is no folder; the error is caught below and handed back as text
        // like a failed open.
        if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
        const auto folder = classlib::Paths::FromStored(Globals::CurrentCompany->DatabaseDirectory());
        const auto path = folder / (classlib::Format(Variant(classlib::Now()), "mmdd") + "000A.TCD");
        const int number = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(path, classlib::OpenMode::Append, number);
        // Closed at once: this creates the file if needed and proves it can be opened, and append
        // mode leaves the rows already there. On 15 March the name is 0315000A.TCD.
        classlib::TextFile::Close(number);
        return true;
    } catch (const classlib::RuntimeError& e) {
        error = "System error " + std::to_string(e.Number()) + ": " + e.Message();
    } catch (const std::exception& e) {
        error = std::string("System error 0: ") + e.what();
    }
    return false;
}

}  // namespace

// Null until the first CommLoopRSI. The next session replaces the object, so a caller should ask
// again and not keep the pointer.
RsiCommunicator* RsiCommLoop::Communicator() {
    return communicator.get();
}

void RsiCommLoop::PacketReceived(int32_t address, const std::string& record) {
    const std::string site = communicator ? communicator->Site() : std::string();
    // A false result ends something: in mode 2 with a sync failure on record just this call,
    // otherwise the whole session through End.
    if (RsiSession::Import(record, site, address, communicator && communicator->LastWasResend(), std::to_string(address)))
        return;
    // Auto's call ends when the disk did not take the records; the next entry is called at its time.
    if (Globals::SessionMode == 2 && communicator && !RsiSession::SyncFailure().empty()) {
        communicator->StopUnsafe();
        return;
    }
    if (IMainWindow* window = MainWindow::Get()) window->EndButton_Click();
}

void RsiCommLoop::CommLoopRSI() {
    communicator = std::make_unique<RsiCommunicator>();
    communicator->PacketReceived = &RsiCommLoop::PacketReceived;
    // This and Asking look the communicator up when they are called and fall back to an empty site
    // when there is none.
    communicator->MayAsk = [](int32_t address, bool wait) {
        return RsiSession::MayAsk(communicator ? communicator->Site() : std::string(), address, wait);
    };
    communicator->Asking = [](int32_t address) {
        return RsiSession::Asking(communicator ? communicator->Site() : std::string(), address);
    };
    // Each call asks for a sync first: one that failed or took too long ended only the call before.
    communicator->PollStarts = [] { RsiSession::NewCall(); };
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    RsiSession::Begin(*window);
    // Readers on the network need no serial port: a PC without one still polls them.
    // They are reached through sockets, as the Host loop reaches them.
    const bool ethernet = Globals::ConnectionType == kEthernet;
    // Nothing was opened yet, so this return leaves out the Close that the later ways out make.
    if (!ethernet && !RsiSession::OpenCommPort(*window)) return;
    RsiSession::Quietly("HandPunch event log", [&] {
        Globals::WriteEventLog(ethernet ? "Open Socket RSI Ethernet Mode" : "Open Comm RSI modem Mode",
                               RsiSession::OpenDescription());
    });
    if (!OpenDatabaseForClock()) {
        window->EndButton_Click();
        RsiSession::Close(*window);
        return;
    }
    EndTime endTime;
    RsiSession::Quietly("HandPunch end time", [&] { endTime.Arm(); });
    RsiSession::Quietly("HandPunch End button", [&] { window->SetEndButtonEnabled(true); });
    RsiSession::Quietly("HandPunch status caption", [&] {
        window->SetStatusCaption(ethernet ? "Polling Ethernet Terminals" : "Polling LAN Terminals");
    });
    SessionState::mSeekEntry = true;
    SessionState::ClearStop();

    // No day of the month is 0, so the first round always checks the file; after that a change of
    // day does.
    int day = 0;
    const auto& families = SessionFamilies::Instance();
    while (!SessionRest::Stopping()) {
        if (classlib::Day(classlib::Now()) != day) {
            day = classlib::Day(classlib::Now());
            std::string error;
            if (!OpenDayFile(error)) {
                RsiSession::Quietly("HandPunch event log",
                                    [&] { Globals::WriteEventLog("Couldn't open daily archive file.", error); });
                RsiSession::LogNow("{0} File open error - check log for details");
                window->EndButton_Click();
                break;
            }
        }
        if (SessionRest::Stopping()) break;
        RsiSession::Quietly("HandPunch End button", [&] { window->SetEndButtonEnabled(true); });
        RsiSession::Quietly("HandPunch yield", events::DoEvents);
        // OutBound is an entry another family may have left empty, so it is tested before the
        // call. The call can take long and hear a stop, hence the check right after it.
        if (Globals::ConnectionType != 3 && (Globals::SessionMode == 4 || Globals::SessionMode == 2) &&
            families.OutBound) {
            RsiSession::Quietly("HandPunch outbound call", families.OutBound);
            if (SessionRest::Stopping()) break;
        }
        if (SessionState::mAutoStartActive && endTime.Reached()) {
            // Set before End is pressed, so whatever End runs can already tell an automatic end
            // from a pressed one.
            SessionState::mAutoEnded = true;
            window->EndButton_Click();
        }
        // The rest sets the pace: the end time and the change of day are noticed about a second
        // late at most, plus the time the outbound call takes.
        SessionRest::For(std::chrono::milliseconds(1000), "HandPunch rest");
    }
    RsiSession::Close(*window);
}

}  // namespace qv
