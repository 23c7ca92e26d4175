#include "ats/AtsCommLoop.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ats/ATSClockInfo.h"
#include "ats/ATSFrames.h"
#include "ats/ATSUpdater.h"
#include "ats/AtsAutoStatus.h"
#include "ats/AtsSessionSteps.h"
#include "ats/IATSPacketParser.h"
#include "comm/ProtocolChar.h"
#include "core/ClockEntry.h"
#include "core/DebugLog.h"
#include "core/EventSchedule.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/ParameterOverride.h"
#include "core/PollListRows.h"
#include "core/PollListWalk.h"
#include "core/SessionEndTime.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/ITcdWriter.h"
#include "records/TransferCallGroup.h"
#include "records/TCDPacket.h"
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

void BlankLine() {
    S::Quietly("ATS window line", [] { S::Window().LogLine("", {}); });
}

// The line "Uploading Packets" and its dots, one a packet taken, is open
// until another line comes: that line ends it first, and only then.
bool uploadLineOpen = false;

void OpenUploadLine() {
    S::Quietly("ATS window text", [] { S::Window().WriteScreen("{0} Uploading Packets", {Variant(classlib::Now())}); });
    uploadLineOpen = true;
}

// A dot for a packet taken; after a line of its own the upload line starts again, no dot stands alone.
void WriteDot() {
    if (!uploadLineOpen) OpenUploadLine();
    S::Quietly("ATS window text", [] { S::Window().WriteScreen(".", {}); });
}

void EndUploadLine() {
    if (!uploadLineOpen) return;
    uploadLineOpen = false;
    BlankLine();
}

// Holds the records of one punch until all of them could be made.
class StagedRecords : public ITcdWriter {
  public:
    void WriteRecord(const TcdRecord& record) override { records.push_back(record); }
    void CloseWriter() override {}
    std::vector<TcdRecord> records;
};

}  // namespace

bool AtsCommLoop::CheckATSPacket(const std::string& packet) { return ATSFrames::CheckPacket(packet); }

bool AtsCommLoop::UsesSerialPort() { return Globals::ConnectionType == 1 || Globals::ConnectionType == 2; }

bool AtsCommLoop::AcknowledgementsCanBeLost() {
    // Over TCP an acknowledgement arrives or the connection ends, and with it the call.
    return Globals::ConnectionType == 1 || Globals::ConnectionType == 2 || Globals::ConnectionType == 3;
}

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
    StepErrors::NewSession();
    const S::Running running;
    S::Quietly("ATS session start", [] {
        Globals::ClockName = Globals::CompanyClockName;
        Globals::ClockNumber = 1;
        // Not `= "F"`: GCC 12 inlines that into a copy it wrongly takes for an overlap.
        Globals::UploadType.assign(1, 'F');
        SessionState::ClearAbort();
        Globals::FileOpened = false;
        SessionState::mUploadComplete = false;
        SessionState::mAttempts = 0;
    });
    S::Quietly("ATS transfer schedule load", Transfer::LoadTransferSchedule);
    S::Quietly("ATS clear display", [] { S::Window().ClearDisplay(); });
    // Ethernet clocks need no serial port: a PC without one still calls them.
    if (UsesSerialPort()) {
        S::Log("{0} Opening Com Port");
        try {
            OpenPort();
        } catch (const std::exception& error) {
            S::ReportInvalidPort(error.what());
            S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
            return;
        }
        S::Quietly("ATS port time-out", [] { S::Window().Comm1().SetTimeout(2000); });
    }
    S::Quietly("ATS open report", [] {
        std::string mode = OnModem() ? "(ATS modem) " : "(ATS serial) ";
        if (Globals::AutoStartMode != 1) mode += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        Globals::WriteEventLog("Open Comm", "Port = " + std::to_string(Globals::CommPort) + " Mode = " + mode +
                                                (endTime.empty() ? "" : "End at " + endTime));
    });
    SessionEndTime autoEnd;
    S::Quietly("ATS end time", [&] { autoEnd.SetUp(); });
    S::ScheduleStepper stepper;
    SessionState::mModemInitDue = true;
    SessionState::mFindNextEntry = true;
    SessionState::ClearStop();
    AtsAutoStatus autoStatus;

    while (!SessionState::mStopSession) {
        S::Quietly("ATS End button", [] { S::Window().SetEndButtonEnabled(true); });
        events::DoEvents();
        if (Globals::SessionMode == kCallSession || Globals::SessionMode == kAutoSession) {
            S::Quietly("ATS entry", [&] { OutBoundATS(autoStatus); });
            Globals::ClockName = Globals::CompanyClockName;
            if (SessionState::mStopSession) return;
        }
        stepper.Turn();
        S::Quietly("ATS end time", [&] { autoEnd.Turn(); });
        // One turn a second; the window is served meanwhile and End cuts the pause short.
        S::Pause(std::chrono::milliseconds(1000));
    }
}

void AtsCommLoop::OutBoundATS(AtsAutoStatus& autoStatus) {
    // A stop taken while the window was served: no call begins.
    if (S::StopRequested()) return;
    IPollList* grid = nullptr;
    S::Quietly("ATS poll list", [&] { grid = S::Window().PollListGrid(); });
    if (!grid) return;
    const bool automatic = Globals::SessionMode == kAutoSession;
    if (automatic && !PollListWalk::FindEntry(*grid)) {
        autoStatus.Waiting(*grid);
        return;
    }
    if (Globals::SessionMode == kCallSession) PollListWalk::GoToCurrentEntry(*grid);

    const std::string name = Cell(*grid, IPollList::kLocationName);
    const std::string outcome = Call(*grid);
    if (automatic) autoStatus.Polled(name, outcome);

    PollListWalk::AfterCall(*grid, OnModem());
}

std::string AtsCommLoop::Call(IPollList& grid) {
    IMainWindow& window = S::Window();
    const std::string name = Cell(grid, IPollList::kLocationName);
    // A refused dial leaves the port closed: the next connection opens it
    // again, and the modem's set-up empties its input.
    if (UsesSerialPort()) S::Quietly("ATS receive buffer", [&] {
        if (window.Comm1().PortOpen()) window.Comm1().SetInBufferCount(0);
    });
    const bool polling = Globals::ConnectionType == 2 || Globals::ConnectionType == 4;
    PollListWalk::Announce(grid, !polling);
    if (!polling) S::Quietly("ATS End button", [&] { window.SetEndButtonEnabled(true); });

    std::shared_ptr<ClockEntry> entry;
    S::Quietly("ATS poll-list row", [&] {
        entry = NewClockEntry(name, grid.CellText(IPollList::kLocationPhone), grid.CellValue(IPollList::kDialTime),
                              classlib::CBool(grid.CellValue(IPollList::kSelectToDial)),
                              classlib::CLng(grid.CellValue(IPollList::kLocationId)));
    });
    SessionState::ClearAbort();
    SessionState::mUploadComplete = false;
    bool connected = false;
    std::string cause;
    auto clock = std::make_unique<ATSClockInfo>();
    try {
        if (!entry) throw classlib::RuntimeError(91, "The poll-list row could not be read.");
        clock->Init(entry);
        connected = clock->Connect();
        if (!connected) cause = clock->ConnectFailure();
    } catch (const std::exception& error) {
        cause = error.what();
    }
    std::string outcome = "no connection";
    if (connected) {
        S::Quietly("ATS start display", [&] { clock->DisplayMessage("STARTING DOWNLOAD", Variant(3)); });
        S::Log("{0} Connected to {1}", {Variant(name)});
        // A failure of the upload skips it; the retry rule and the next entry still follow.
        S::Quietly("ATS upload", [&] { UploadATS(*clock); });
        outcome = std::to_string(Globals::RecordsInBatch) + " record(s) taken" +
                  (SessionState::mUploadComplete ? "" : ", upload incomplete");
        S::Quietly("ATS disconnect", [&] { clock->Disconnect(); });
    } else {
        S::Log("{0} {1}", {Variant(S::NoConnection(cause))});
        S::Quietly("ATS connection report", [&] { Globals::WriteEventLog("No Connection", name + ": " + cause); });
        BlankLine();
    }
    // The release disconnects once more.
    S::Quietly("ATS clock release", [&] { clock.reset(); });
    return outcome;
}

void AtsCommLoop::UploadATS(ATSClockInfo& clock) {
    // The count of the records taken into the punch file: the batch import
    // reports it, and runs only when it is at least 1.
    Globals::RecordsInBatch = 0;
    IMainWindow& window = S::Window();
    auto parser = clock.GetParser();
    if (!parser) {
        // No parser for this model: nothing is read, so nothing is acknowledged and lost.
        const std::string message = "Nothing read from " + clock.Name() + ": no punch parser for terminal type " +
                                    std::to_string(Globals::TerminalType) + "; its punches stay on the clock.";
        S::Log("{0} {1}", {Variant(message)});
        S::Quietly("ATS upload report", [&] { Globals::WriteEventLog("Upload skipped", message); });
        // The pass over this entry is over: no punch file, no "Transfer Complete", and no
        // redial of a modem entry that would read nothing again.
        Globals::FileOpened = false;
        SessionState::mUploadComplete = true;
        S::Quietly("ATS end of call", [&] { window.EndCall(); });
        return;
    }
    // A writer left from an earlier call must not take this call's punches.
    Globals::FileOpened = false;
    Globals::TcdWriter.reset();
    // A stop before the upload began: nothing is read, so no punch file is made and withdrawn for it.
    if (S::StopRequested()) {
        S::Quietly("ATS end of call", [&] { window.EndCall(); });
        return;
    }
    try {
        window.OpenFile();
    } catch (const std::exception& error) {
        StepErrors::Trace("ATS punch file", error);
    }
    if (!Globals::FileOpened || !Globals::TcdWriter) {
        // Nothing is acknowledged without a file to take it: the punches stay on the clock.
        const std::string message = "The punch file for " + clock.Name() + " could not be opened; nothing was read.";
        S::Log("{0} {1}", {Variant(message)});
        S::Quietly("ATS upload report", [&] { Globals::WriteEventLog("Upload skipped", message); });
        Globals::FileOpened = false;
        S::Quietly("ATS end of call", [&] { window.EndCall(); });
        return;
    }
    // As the opening registered it: the end of the call clears the clock's name.
    const std::string clockName = Globals::ClockName;
    const std::string file = Globals::TcdFileName;
    OpenUploadLine();
    try {
        ReadPackets(clock, *parser);
        EndUploadLine();
    } catch (const std::exception& error) {
        EndUploadLine();
        S::Log("{0} Error while reading the clock: {1}", {Variant(std::string(error.what()))});
        S::Quietly("ATS upload report", [&] { Globals::WriteEventLog("Upload Error", error.what()); });
    }
    if (SessionState::mUploadComplete) UpdateHours(clock);
    // A call that put no record in the file (the clock had none, or every
    // packet went to BADPUNCH.TXT) leaves no file and no batch: the file is
    // taken out of the import before the end of the call closes it, then
    // removed. A stop between the two leaves an empty file nothing imports.
    const bool nothingFiled = Globals::RecordsInBatch == 0;
    if (nothingFiled) S::Quietly("ATS withdraw punch file", [&] { Transfer::DeferPunchFile(clockName, file); });
    // Always: the punches the clock dropped are in the file.
    S::Quietly("ATS end of call", [&] { window.EndCall(); });
    if (nothingFiled) RemoveEmptyPunchFile(clock.Name(), file);
}

void AtsCommLoop::RemoveEmptyPunchFile(const std::string& name, const std::string& file) {
    S::Quietly("ATS remove punch file", [&] { Transfer::RemoveEmptyPunchFile(file); });
    S::Quietly("ATS debug log", [&] {
        DebugLog::WriteClockDebugLog(name, "The call gave no punch for the punch file: " + file + " removed");
    });
}

void AtsCommLoop::ReadPackets(ATSClockInfo& clock, IATSPacketParser& parser) {
    // The packet acknowledged last: the clock sends it again when the
    // acknowledgement was lost on the line. A packet has no number and its
    // stamp stops at the minute, so where no acknowledgement can be lost the
    // same bytes again are a real punch of their own.
    const bool resendsPossible = AcknowledgementsCanBeLost();
    std::string lastKept;
    for (int32_t read = 0; !SessionState::mStopReading; ++read) {
        if (read >= MaxPacketsPerCall) {
            const std::string message = "Read stopped after " + std::to_string(MaxPacketsPerCall) + " packets from " +
                                        clock.Name() + "; the rest stays on the clock for the next call.";
            EndUploadLine();
            S::Log("{0} {1}", {Variant(message)});
            S::Quietly("ATS upload report", [&] { Globals::WriteEventLog("Upload cut short", message); });
            return;
        }
        const std::string packet = clock.ReadPacket();
        if (packet.empty() && S::StopRequested()) {
            EndUploadLine();
            S::Log("{0} Read ended by the stop; the rest stays on the clock.");
            return;
        }
        if (packet.empty()) {
            EndUploadLine();
            S::Log("{0} Poll Failed");
            S::Quietly("ATS upload report", [] { Globals::WriteEventLog("Poll Failed", ""); });
            return;
        }
        if (packet == ProtocolChar::EOT()) {
            EndUploadLine();
            S::Log("{0} End of transmission");
            SessionState::mUploadComplete = true;
            return;
        }
        if (resendsPossible && packet == lastKept) {
            S::Quietly("ATS debug log", [&] {
                DebugLog::WriteClockDebugLog(clock.Name(), "Packet already kept, its ACK was lost; acknowledged again: " +
                                                               packet);
            });
            clock.Answer(true);
            continue;
        }
        // The clock lets go of the packet at its acknowledgement: it is sent
        // only once the punch is kept, with nothing in between that yields.
        const S::Kept kept = Keep(clock.Name(), packet, parser);
        clock.Answer(kept != S::Kept::Nowhere);
        // A dot for a packet taken; one kept aside has its own line.
        if (kept == S::Kept::Stored) WriteDot();
        if (kept == S::Kept::Nowhere) {
            // The next punch would fare no better: the rest stays on the clock too.
            EndUploadLine();
            S::Log("{0} Read stopped: a punch of {1} could be kept nowhere; it stays on the clock.",
                   {Variant(clock.Name())});
            return;
        }
        lastKept = packet;
    }
}

AtsSessionSteps::Kept AtsCommLoop::Keep(const std::string& name, const std::string& packet,
                                        IATSPacketParser& parser) {
    std::shared_ptr<TCDPacket> punch;
    try {
        punch = parser.Parse(packet);
    } catch (const std::exception& error) {
        // Its own line, not after the dots of "Uploading Packets".
        EndUploadLine();
        return S::KeepOrLeave(name, packet, error.what(), "Bad ATS Packet");
    }
    // Not a punch: nothing to keep.
    if (!punch) return S::Kept::Stored;
    return StorePunch(name, packet, *punch);
}

AtsSessionSteps::Kept AtsCommLoop::StorePunch(const std::string& name, const std::string& packet,
                                              const TCDPacket& punch) {
    // All records of the punch are made before any is written, then written as
    // one unit, so a punch that fails is kept whole in BADPUNCH.TXT and not also
    // half in the punch file.
    const std::shared_ptr<ITcdWriter> file = Globals::TcdWriter;
    const int32_t counted = Globals::RecordsInBatch;
    auto staged = std::make_shared<StagedRecords>();
    try {
        if (!file) throw classlib::RuntimeError(91, "No punch file is open.");
        Globals::TcdWriter = staged;
        Transfer::ConvertTcdPacket(punch);
        Globals::TcdWriter = file;
        file->WriteRecords(staged->records);
    } catch (const std::exception& error) {
        Globals::TcdWriter = file;
        Globals::RecordsInBatch = counted;
        EndUploadLine();
        return S::KeepOrLeave(name, packet, error.what());
    }
    try {
        file->SyncToDisk();
    } catch (const std::exception& error) {
        // The records are in the file and the import reads them; kept anywhere
        // else or left on the clock they would be stored twice. Only a power
        // cut before the file reaches the disk could lose them: the read stops
        // here, so that no more punches wait on a disk that fails.
        const std::string message = "The punch file of " + name + " could not be written to the disk (" +
                                    error.what() + "); the read stops, the rest stays on the clock.";
        EndUploadLine();
        S::Log("{0} {1}", {Variant(message)});
        S::Quietly("ATS upload report", [&] { Globals::WriteEventLog("Punch file not synced", message + " " + packet); });
        SessionState::mStopReading = true;
    }
    return S::Kept::Stored;
}

void AtsCommLoop::UpdateHours(ATSClockInfo& clock) {
    try {
        if (!ParameterOverride().ATSUpdate()) return;
        if (clock.GetClockType() != "ESeries") return;
        ATSUpdater updater;
        updater.SendDataToClock(clock);
    } catch (const std::exception& error) {
        S::HoursNotUpdated(error.what());
    }
}

}  // namespace qv
