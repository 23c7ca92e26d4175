#include "ats/AtsCommLoop.h"

#include <chrono>

#include "ats/ATSClockInfo.h"
#include "ats/ATSFrames.h"
#include "ats/ATSUpdater.h"
#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/ClockEntry.h"
#include "core/EventSchedule.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/PollListRows.h"
#include "core/PollListWalk.h"
#include "core/MessageBox.h"
#include "core/ParameterOverride.h"
#include "core/SessionEndTime.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/TransferFiles.h"
#include "records/TransferPunchCodes.h"
#include "records/TransferSchedule.h"

namespace qv {

using classlib::Variant;
using S = AtsSessionSteps;

namespace {

constexpr int32_t kAutoSession = 2;
constexpr int32_t kCallSession = 4;

bool OnModem() { return Globals::ConnectionType == 1; }

std::string Cell(IPollList& grid, int column) { return PollListRows::Cell(grid, column); }

void WriteText(const std::string& text) {
    S::Quietly([&] { S::Window().WriteScreen(text, {}); });
}

}  // namespace

bool AtsCommLoop::CheckATSPacket(const std::string& packet) { return ATSFrames::CheckPacket(packet); }

void AtsCommLoop::OpenPort() {
    serial::ISerialPort& port = S::Window().Comm1();
    port.SetSettings(OnModem() ? "1200,O,7,1" : "9600,O,7,1");
    port.SetCommPort(Globals::CommPort);
    port.SetInputLen(0);
    S::Window().SetLogButtonEnabled(false);
    port.SetPortOpen(true);
    port.SetInBufferCount(0);
}

void AtsCommLoop::CommLoopATS() {
    S::Quietly([] {
        Globals::ClockName = Globals::CompanyClockName;
        Globals::ClockNumber = 1;
        Globals::UploadType = "F";
        SessionState::mStopReading = false;
        Globals::FileOpened = false;
        SessionState::mUploadComplete = false;
        SessionState::mAttempts = 0;
    });
    S::Quietly(Transfer::LoadTransferSchedule);
    S::Quietly([] { S::Window().ClearDisplay(); });
    S::Log("{0} Opening Com Port");
    try {
        OpenPort();
    } catch (const std::exception&) {
        MessageBox::Show("Select valid Com Port and then restart.", MessageBox::Exclamation, "Invalid Com Port");
        S::Quietly([] { S::Window().EndButton_Click(); });
        return;
    }
    S::Quietly([] { S::Window().Comm1().SetTimeout(2000); });
    S::Quietly([] {
        std::string mode = OnModem() ? "(ATS modem) " : "(ATS serial) ";
        if (Globals::AutoStartMode != 1) mode += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        Globals::WriteEventLog("Open Comm", "Port = " + std::to_string(Globals::CommPort) + " Mode = " + mode +
                                                (endTime.empty() ? "" : "End at " + endTime));
    });
    SessionEndTime autoEnd;
    S::Quietly([&] { autoEnd.SetUp(); });
    S::ScheduleStepper stepper;
    SessionState::mModemInitDue = true;
    SessionState::mFindNextEntry = true;
    SessionState::mStopSession = false;

    while (!SessionState::mStopSession) {
        S::Quietly([] { S::Window().SetEndButtonEnabled(true); });
        events::DoEvents();
        if (Globals::SessionMode == kCallSession || Globals::SessionMode == kAutoSession) {
            S::Quietly(OutBoundATS);
            Globals::ClockName = Globals::CompanyClockName;
            if (SessionState::mStopSession) return;
        }
        stepper.Turn();
        S::Quietly([&] { autoEnd.Turn(); });
        // The window is not served during this second.
        classlib::TheClock().Sleep(std::chrono::milliseconds(1000));
    }
}

void AtsCommLoop::OutBoundATS() {
    IPollList* grid = nullptr;
    S::Quietly([&] { grid = S::Window().PollListGrid(); });
    if (!grid) return;
    if (Globals::SessionMode == kAutoSession && !PollListWalk::FindEntry(*grid)) return;
    if (Globals::SessionMode == kCallSession) PollListWalk::GoToCurrentEntry(*grid);

    Call(*grid);

    PollListWalk::AfterCall(*grid, OnModem());
}

void AtsCommLoop::Call(IPollList& grid) {
    IMainWindow& window = S::Window();
    S::Quietly([&] { window.Comm1().SetInBufferCount(0); });
    const std::string name = Cell(grid, IPollList::kLocationName);
    const bool polling = Globals::ConnectionType == 2 || Globals::ConnectionType == 4;
    PollListWalk::Announce(grid, !polling);
    if (!polling) S::Quietly([&] { window.SetEndButtonEnabled(true); });

    std::shared_ptr<ClockEntry> entry;
    S::Quietly([&] {
        entry = NewClockEntry(name, grid.CellText(IPollList::kLocationPhone), grid.CellValue(IPollList::kDialTime),
                              classlib::CBool(grid.CellValue(IPollList::kSelectToDial)),
                              classlib::CLng(grid.CellValue(IPollList::kLocationId)));
    });
    SessionState::mStopReading = false;
    SessionState::mUploadComplete = false;
    bool connected = false;
    auto clock = std::make_unique<ATSClockInfo>();
    try {
        if (!entry) throw classlib::RuntimeError(91, "The poll-list row could not be read.");
        clock->Init(entry);
        connected = clock->Connect();
    } catch (const std::exception& error) {
        S::Log("{0} {1}", {Variant(std::string(error.what()))});
        Globals::WriteEventLog("Connect failed", name + ": " + error.what());
    }
    if (connected) {
        S::Quietly([&] { clock->DisplayMessage("STARTING DOWNLOAD", Variant(3)); });
        S::Log("{0} Connected to {1}", {Variant(name)});
        // A failure of the upload skips it; the retry rule and the next entry still follow.
        S::Quietly([&] { UploadATS(*clock); });
        S::Quietly([&] { clock->Disconnect(); });
    } else {
        S::Log("{0} No connection.");
        S::Quietly([] { S::Window().LogLine("", {}); });
    }
    // The release disconnects once more.
    S::Quietly([&] { clock.reset(); });
}

void AtsCommLoop::UploadATS(ATSClockInfo& clock) {
    IMainWindow& window = S::Window();
    Globals::RecordsInBatch = 1;
    Globals::FileOpened = true;
    window.OpenFile();
    S::Quietly([&] { window.WriteScreen("{0} Uploading Packets", {Variant(classlib::Now())}); });
    auto parser = clock.GetParser();
    if (!parser) {
        // No parser for this model: nothing is read, so nothing is acknowledged and lost.
        const std::string message = "No punch parser for terminal type " + std::to_string(Globals::TerminalType) +
                                    "; the clock's punches were not read.";
        S::Log("{0} {1}", {Variant(message)});
        Globals::WriteEventLog("Upload skipped", message);
        SessionState::mUploadComplete = true;
        S::Quietly([&] { window.EndCall(); });
        return;
    }
    try {
        while (!SessionState::mStopReading) {
            const std::string packet = clock.GetPacket();
            if (packet.empty()) {
                S::Quietly([] { S::Window().LogLine("", {}); });
                S::Log("{0} Poll Failed");
                Globals::WriteEventLog("Poll Failed", "");
                break;
            }
            if (packet == ProtocolChar::EOT()) {
                S::Quietly([] { S::Window().LogLine("", {}); });
                S::Log("{0} End of transmission");
                SessionState::mUploadComplete = true;
                break;
            }
            WriteText(".");
            std::shared_ptr<TCDPacket> punch;
            try {
                punch = parser->Parse(packet);
            } catch (const std::exception& error) {
                // Acknowledged already: the clock no longer holds it.
                Transfer::AppendBadPunchLine(packet);
                Globals::WriteEventLog("Bad ATS Packet", std::string(error.what()) + ": " + packet);
                continue;
            }
            if (punch) Transfer::ConvertTcdPacket(*punch);
        }
    } catch (const std::exception& error) {
        S::Log("{0} Error while reading the clock: {1}", {Variant(std::string(error.what()))});
        Globals::WriteEventLog("Upload Error", error.what());
    }
    if (SessionState::mUploadComplete) UpdateHours(clock);
    // Always: the punches the clock dropped are in the file.
    S::Quietly([&] { window.EndCall(); });
}

void AtsCommLoop::UpdateHours(ATSClockInfo& clock) {
    try {
        if (!ParameterOverride().ATSUpdate()) return;
        if (clock.GetClockType() != "ESeries") return;
        ATSUpdater updater;
        updater.SendDataToClock(clock);
    } catch (const std::exception& error) {
        S::Log("{0} Hours update failed: {1}", {Variant(std::string(error.what()))});
        Globals::WriteEventLog("Hours Update Failed", error.what());
    }
}

}  // namespace qv
