/*
 * Runs a host session that polls terminals 1 to the terminal count in turn over one serial port
 * and stores the punches they send. LANLoopATS opens the port and the clock database, then on each
 * pass starts a new day if the date has changed, makes sure the port is open and polls the
 * terminals. A punch goes from PollTerminal to StorePunch, and the Kept result decides both the
 * answer to the terminal and whether polling goes on. Resends carries the last stored line of each
 * terminal between polls, so a repeated line is acknowledged without a second row. The loops watch
 * SessionState::mStopSession, and fatal errors end the session through EndButton_Click.
 */
#include "ats/AtsLanLoop.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "ats/ATSFrames.h"
#include "ats/ATSUpdater.h"
#include "ats/AtsCommLoop.h"
#include "ats/AtsSessionSteps.h"
#include "ats/IATSPacketParser.h"
#include "comm/ProtocolChar.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/DebugLog.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/ParameterOverride.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "records/CommittedLines.h"
#include "records/OpenDatabaseForClock.h"
#include "records/TransferAts.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"
#include "records/TransferImport.h"
#include "records/TransferSchedule.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;
using S = AtsSessionSteps;

namespace {

const std::string kIndent(22, ' ');

void Blank() {
    S::Quietly("ATS window line", [] { S::Window().LogLine("", {}); });
}

// Opens the file for appending and closes it again; false (logged, the
// session ended) when it cannot be written.
bool Touch(const std::function<std::string()>& path, const std::string& what) {
    // The path is passed as a function so that an error while working it out, such as a missing
    // company, is caught and reported here like a failed open.
    try {
        Transfer::AppendText(fs::path(path()), "");
        return true;
    } catch (const std::exception& error) {
        Globals::WriteEventLog("System error " + std::to_string(Transfer::ErrorNumber(error)) + ": " + error.what(),
                               "Couldn't open " + what + " file.");
        S::Log("{0} File open error - check log for details");
        S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
        return false;
    }
}

}  // namespace

// What one session knows about lines already stored, used to tell a repeated punch from a new one.
struct AtsLanLoop::Resends {
    // Null when the clock database cannot keep the lines: every line is then stored.
    std::unique_ptr<CommittedLines> table;
    // Last stored line by terminal number. An empty string means there is nothing to compare with,
    // so the next line is imported.
    std::map<int32_t, std::string> last;
};

// Builds the path of the day's file from month and day: on 5 March the name is 0305000A.TCD. The
// name holds no year.
std::string AtsLanLoop::DailyFile(const std::string& clockName) {
    return (fs::path(Globals::ProgramDirectory) / clockName /
            (classlib::Format(Variant(classlib::Date()), "mmdd") + "000A.TCD"))
        .string();
}

// Opens the port at 9600 baud with odd parity, 7 data bits and 1 stop bit. The cause is written
// only on failure, so a caller that retries still holds the text of the last failed try.
bool AtsLanLoop::OpenPort(std::string& cause) {
    try {
        serial::ISerialPort& port = S::Window().Comm1();
        port.SetSettings("9600,O,7,1");
        port.SetCommPort(Globals::CommPort);
        port.SetInputLen(0);
        port.SetTimeout(0);
        S::Window().SetLogButtonEnabled(false);
        port.SetPortOpen(true);
        // Drops whatever arrived before the first poll, so it is not read as the start of a reply.
        port.SetInBufferCount(0);
        return true;
    } catch (const std::exception& error) {
        cause = error.what();
        return false;
    }
}

// Returns true with an open port, or false when the session is to end. It is called before each
// round of polls because the daily update leaves the port closed.
bool AtsLanLoop::EnsurePortOpen() {
    // Stays false if the state cannot be read, so an unreadable port is treated as closed and
    // opened again.
    bool open = false;
    S::Quietly("ATS LAN port state", [&] { open = S::Window().Comm1().PortOpen(); });
    if (open) return true;
    const std::string port = S::PortName(Globals::CommPort);
    std::string cause;
    for (int attempt = 1; attempt <= kReopenTries && !SessionState::mStopSession; ++attempt) {
        if (OpenPort(cause)) {
            // Success at the first try is not logged: after a daily update, opening the port again
            // is the normal course.
            if (attempt > 1) S::Log("{0} {1} is open again.", {Variant(port)});
            return true;
        }
        S::Log("{0} {1} could not be opened again (try {2} of {3}): {4}",
               {Variant(port), Variant(attempt), Variant(kReopenTries), Variant(cause)});
        S::Quietly("ATS LAN port report", [&] {
            Globals::WriteEventLog("Invalid Com Port", port + " could not be opened again: " + cause);
        });
        if (attempt < kReopenTries) S::Pause(std::chrono::milliseconds(kReopenPauseMs));
    }
    // A stop during the tries is no port failure, so it skips the report that the port stays
    // closed.
    if (SessionState::mStopSession) return false;
    S::Log("{0} Polling stopped: {1} stays closed.", {Variant(port)});
    S::Quietly("ATS LAN port report", [&] {
        Globals::WriteEventLog("Host mode ended", port + " stays closed: " + cause);
    });
    S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
    return false;
}

void AtsLanLoop::LANLoopATS() {
    StepErrors::NewSession();
    const S::Running running;
    // Cleared before anything yields, so an End pressed while the session starts is kept.
    SessionState::ClearStop();
    S::Quietly("ATS LAN session start", [] {
        SessionState::ClearAbort();
        SessionState::mUploadComplete = false;
        SessionState::mAttempts = 0;
        Globals::FileOpened = false;
        S::Window().ClearDisplay();
    });
    // A copy, so the folder and the company lookup keep the same name for the whole session even
    // if the global changes while the loop yields.
    const std::string clockName = Globals::CompanyClockName;
    // The day's files lie in a folder of that name: it must stay inside the program folder.
    if (!classlib::Paths::IsPlainName(clockName)) {
        S::Log("{0} Host mode cannot start: the clock name \"{1}\" is not a plain folder name.",
               {Variant(clockName)});
        Globals::WriteEventLog("Host mode not started", "Clock name \"" + clockName + "\" is not a plain folder name.");
        S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
        return;
    }
    S::Quietly("ATS LAN history files",
               [&] { S::Window().DeleteHistoryFiles((fs::path(Globals::ProgramDirectory) / clockName).string()); });
    Globals::ClockName = clockName;
    S::Quietly("ATS transfer schedule load", Transfer::LoadTransferSchedule);
    S::Log("{0} Opening Com Port");
    if (std::string cause; !OpenPort(cause)) {
        S::ReportInvalidPort(cause);
        S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
        return;
    }
    S::Quietly("ATS open report", [] {
        std::string description = "Port =" + std::to_string(Globals::CommPort) + " ";
        if (Globals::AutoStartMode != 1)
            description += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        if (!endTime.empty()) description += "End at " + endTime;
        Globals::WriteEventLog("Open Comm ATS LAN Mode", description);
    });

    const bool opened = OpenDatabaseForClock();
    // A database that does not open skips the polling but still runs on to the end of the method,
    // where the port opened above is closed.
    if (!opened) {
        S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
    } else {
        S::Quietly("ATS LAN status", [] {
            S::Window().SetEndButtonEnabled(true);
            S::Window().SetStatusCaption("Polling LAN Terminals");
        });
        // Read once: a count changed during the session has no effect on the loop until the next
        // start.
        const int32_t terminals = Globals::TerminalCount;
        if (terminals < 1) {
            // Nothing to poll: the loop still serves the window, so End is heard.
            const std::string text = "No terminal to poll: the terminal count is " + std::to_string(terminals) +
                                     ". Set it in the setup window and start again.";
            S::Log("{0} {1}", {Variant(text)});
            S::Quietly("ATS LAN report", [&] { Globals::WriteEventLog("Host mode idle", text); });
        }
        // Without the lines a resend may be stored twice, but no punch is ever taken for one.
        Resends resends;
        // The table is handed to resends only when preparing it and reading every terminal's last
        // line have all succeeded. One failure drops the lines already read too; with no table
        // nothing is remembered later, so no line is compared.
        auto table = std::make_unique<CommittedLines>(Transfer::ClockDatabase, kCommittedTable);
        if (StepErrors::Quietly("ATS resend check", [&] {
                table->Prepare();
                for (int32_t n = 1; n <= terminals; ++n) resends.last[n] = table->Last(std::to_string(n));
            })) {
            resends.table = std::move(table);
        } else {
            resends.last.clear();
        }
        S::ScheduleStepper stepper;
        // No day of the month is 0, so the first pass always runs StartDay and sets both file
        // paths before a terminal is polled.
        int lastDay = 0;
        std::string daily, archive;
        while (!SessionState::mStopSession) {
            if (classlib::Day(classlib::Date()) != lastDay) {
                lastDay = classlib::Day(classlib::Date());
                if (!StartDay(clockName, daily, archive)) break;
            }
            if (!EnsurePortOpen()) break;
            for (int32_t n = 1; n <= terminals && !SessionState::mStopSession; ++n)
                PollTerminal(n, daily, archive, resends);
            // With no terminals there is no poll to wait in, and without this pause the loop would
            // spin at full speed.
            if (terminals < 1) S::Pause(std::chrono::milliseconds(250));
            stepper.Turn();
        }
        S::Quietly("ATS LAN close punch files", Transfer::CloseHostPunchFiles);
        S::Quietly("ATS LAN close clock data", Transfer::CloseClockData);
    }
    S::Quietly("ATS LAN close port", [] {
        // Asked first, because the port may already be closed here, for instance when it could not
        // be opened again.
        if (S::Window().Comm1().PortOpen()) S::Window().Comm1().SetPortOpen(false);
    });
    S::Log("{0} Closing Port");
}

// Sets the two paths that punches are written to until the next change of day. Both files are
// opened once here, so an unwritable one ends the session before a terminal gives up a punch.
// False means Touch has already reported the error and asked for the end.
bool AtsLanLoop::StartDay(const std::string& clockName, std::string& daily, std::string& archive) {
    S::Quietly("ATS LAN clock folder", [&] { Tools::EnsureFolderExists((fs::path(Globals::ProgramDirectory) / clockName).string()); });
    daily = DailyFile(clockName);
    if (!Touch([&] { return daily; }, "daily archive")) return false;
    const auto archivePath = [&] {
        auto company = CompanyFactory::Instance().GetCompanyByClockName(clockName);
        if (!company) throw classlib::RuntimeError(91, "No company has the clock name '" + clockName + "'.");
        archive = classlib::Paths::FromStored(company->QuorivelDatabaseFilename() + ".arc").string();
        return archive;
    };
    if (!Touch(archivePath, "permanent archive")) return false;
    // If the setting cannot be read, this stays true and the update runs.
    bool update = true;
    S::Quietly("ATS LAN settings", [&] { update = ParameterOverride().ATSUpdate(); });
    if (update) {
        try {
            ATSUpdater updater;
            updater.DailyUpdate();
        } catch (const std::exception& error) {
            // A failed update is only reported; the day still counts as started and polling goes
            // on.
            S::HoursNotUpdated(error.what());
        }
        // The update's connections closed the port: the loop opens it again before the next poll.
    }
    return true;
}

void AtsLanLoop::PollTerminal(int32_t terminal, const std::string& daily, const std::string& archive,
                              Resends& resends) {
    // The returns inside leave only this lambda, so the pause at the end of the method still
    // follows.
    S::Quietly("ATS LAN poll of terminal " + std::to_string(terminal), [&] {
        IMainWindow& window = S::Window();
        events::DoEvents();
        if (SessionState::mStopSession) return;
        const char unit = ATSFrames::UnitChar(terminal);
        window.CommPut(ATSFrames::Poll(unit, 'P'));
        // The reply is gathered in steps of 250 ms and ends at the first step that finds the
        // buffer empty. A frame arriving in two parts takes three steps, 750 ms; a silent terminal
        // costs one step.
        std::string reply;
        // A unit that never pauses would hold the read for ever; End ends it
        // at once, and an unanswered reply stays on the unit.
        for (int step = 0; step < kMaxReadSteps; ++step) {
            S::Pause(std::chrono::milliseconds(250));
            if (SessionState::mStopSession) return;
            if (window.Comm1().InBufferCount() == 0) break;
            reply += window.CommGet();
        }
        // The data starts after 8 characters, so a reply of at least 9 makes both reply[2] and
        // data[0] valid.
        if (reply.size() > 8) {
            const char replyUnit = reply[2];
            // A late reply of the unit polled before runs into this one: the two
            // may still pass the check together, and the punch would be taken for
            // this unit while its own unit, never answered, sends it again.
            const bool oneFrame = reply[0] == ProtocolChar::SOH()[0] && replyUnit == unit &&
                                  reply.find(ProtocolChar::SOH(), 1) == std::string::npos;
            if (!oneFrame || !AtsCommLoop::CheckATSPacket(reply)) {
                window.CommPut(ATSFrames::Reply(unit, false));
                S::Log("{0} CRC Failure: {1}", {Variant(reply)});
                Globals::WriteEventLog("Bad CRC", reply);
            } else {
                events::DoEvents();
                const std::string data = reply.substr(8);
                if (data.find(ProtocolChar::RS()) == std::string::npos) {
                    Blank();
                    S::Log("{0} Invalid packet: {1}", {Variant(data)});
                    Globals::WriteEventLog("Invalid Packet", data);
                } else if (data[0] != 'P') {
                    // Data of another kind than 'P' is acknowledged but not stored.
                    window.CommPut(ATSFrames::Reply(unit, true));
                } else {
                    // The unit lets go of the punch at the acknowledgement: it
                    // is sent only once the punch is kept.
                    const Kept kept =
                        StorePunch(terminal, reply, std::string(1, replyUnit) + data, daily, archive, resends);
                    // A punch kept nowhere gets the negative answer, so the terminal is not told
                    // to let go of it. A punch kept only as a bad punch is acknowledged, but
                    // polling then stops as well.
                    window.CommPut(ATSFrames::Reply(unit, kept != Kept::Nowhere));
                    if (kept != Kept::Stored) StopPolling(kept);
                }
            }
        } else if (!reply.empty() && reply[0] != ProtocolChar::EOT()[0]) {
            S::Log("{0} Packet too short: {1}", {Variant(reply)});
            Globals::WriteEventLog("Packet too short", reply);
        } else if (!reply.empty()) {
            // An EOT instead of a punch shows that the last one is no longer waiting, so an equal
            // line later is a new punch. Silence proves nothing of the kind and leaves the
            // remembered line in place.
            Forget(terminal, resends);
        }
    });
    S::Pause(std::chrono::milliseconds(250));
}

// Stores one punch and reports where it ended up. Say terminal 3 sends a line that is stored, but
// the acknowledgement is lost: the next poll brings the same line, it equals the remembered one,
// and Stored is returned without a second import.
AtsLanLoop::Kept AtsLanLoop::StorePunch(int32_t terminal, const std::string& frame, const std::string& line,
                                         const std::string& daily, const std::string& archive, Resends& resends) {
    std::string& last = resends.last[terminal];
    if (!last.empty() && line == last) {
        // Stored already; the acknowledgement was lost on the line or the program stopped before it.
        S::Quietly("ATS debug log", [&] {
            DebugLog::WriteClockDebugLog(Globals::ClockName,
                                         "Punch already stored, its ACK was lost; acknowledged again: " + line);
        });
        return Kept::Stored;
    }
    // A function key that is no digit gives no row: it would be acknowledged
    // and kept nowhere. (The other keys the import does not know are no punch.)
    try {
        // Called only for the exception it throws; the digit itself is not used.
        IATSPacketParser::ReadDigit(frame, 14);
    } catch (const std::exception& error) {
        Blank();
        S::Log("{0} Invalid packet: {1}", {Variant(line)});
        return S::KeepOrLeave("Terminal " + std::to_string(terminal), line, error.what(), "Bad ATS Packet");
    }
    std::string cause = "Received Packet not saved";
    bool stored = false;
    bool remembered = false;
    try {
        // Handed to the import to record the line in the table. The flag shows afterwards whether
        // the import really called it.
        const auto along = [&] {
            resends.table->Committed(std::to_string(terminal), line);
            remembered = true;
        };
        stored = Transfer::ImportClockData(line, daily, archive,
                                           resends.table ? std::function<void()>(along) : std::function<void()>());
    } catch (const std::exception& error) {
        cause += std::string(": ") + error.what();
    }
    // The line is remembered in memory only after the import has reported success. Set any
    // earlier, a failed import would make the resend look stored, and the punch would be
    // acknowledged and lost.
    if (stored) {
        // A line that gives no row is not remembered, and neither is its resend stored.
        if (remembered) last = line;
        S::Log("{0} Packet Received...");
        return Kept::Stored;
    }
    Blank();
    S::Log("{0} Received Packet not saved");
    return S::KeepOrLeave("Terminal " + std::to_string(terminal), line, cause);
}

// Ends the session after a punch that could not be stored normally. The wait is needed only for
// InBadPunch, where a positive acknowledgement has just been sent.
void AtsLanLoop::StopPolling(Kept kept) {
    if (kept == Kept::InBadPunch) {
        // The acknowledgement must leave the port before End closes it, or the
        // unit sends the punch again next time.
        S::Quietly("ATS LAN acknowledgement", [] {
            serial::ISerialPort& port = S::Window().Comm1();
            events::WaitUntilThroughStop([&] { return port.OutBufferCount() == 0; }, std::chrono::seconds(1));
        });
        // An empty buffer does not mean the last characters have left the line, so a fixed pause
        // follows.
        S::Pause(std::chrono::milliseconds(kAckLeavesMs));
        S::Quietly("ATS window line", [] { S::Window().LogLine(kIndent + "Packet written to Badpunch.txt", {}); });
    }
    S::Quietly("ATS window line", [] { S::Window().LogLine(kIndent + "Polling Canceled...", {}); });
    Blank();
    S::Quietly("ATS end", [] { S::Window().EndButton_Click(); });
}

void AtsLanLoop::Forget(int32_t terminal, Resends& resends) {
    auto found = resends.last.find(terminal);
    // Terminals with nothing remembered return here, so an idle terminal answering EOT at each
    // poll does not cause a table write every time.
    if (found == resends.last.end() || found->second.empty()) return;
    found->second.clear();
    if (resends.table) S::Quietly("ATS resend check", [&] { resends.table->Forget(std::to_string(terminal)); });
}

}  // namespace qv
