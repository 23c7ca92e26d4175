#include "ats/AtsLanLoop.h"

#include <filesystem>
#include <functional>

#include "ats/ATSFrames.h"
#include "ats/ATSUpdater.h"
#include "ats/AtsCommLoop.h"
#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MessageBox.h"
#include "core/ParameterOverride.h"
#include "core/SessionState.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "records/OpenDatabaseForClock.h"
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
    S::Quietly([] { S::Window().LogLine("", {}); });
}

// Opens the file for appending and closes it again; false (logged, the
// session ended) when it cannot be written.
bool Touch(const std::function<std::string()>& path, const std::string& what) {
    try {
        Transfer::AppendText(fs::path(path()), "");
        return true;
    } catch (const std::exception& error) {
        Globals::WriteEventLog("System error " + std::to_string(Transfer::ErrorNumber(error)) + ": " + error.what(),
                               "Couldn't open " + what + " file.");
        S::Log("{0} File open error - check log for details");
        S::Quietly([] { S::Window().EndButton_Click(); });
        return false;
    }
}

}  // namespace

std::string AtsLanLoop::DailyFile(const std::string& clockName) {
    return (fs::path(Globals::ProgramDirectory) / clockName /
            (classlib::Format(Variant(classlib::Date()), "mmdd") + "000A.TCD"))
        .string();
}

void AtsLanLoop::LANLoopATS() {
    S::Quietly([] {
        SessionState::mStopReading = false;
        SessionState::mUploadComplete = false;
        SessionState::mAttempts = 0;
        Globals::FileOpened = false;
        S::Window().ClearDisplay();
    });
    const std::string clockName = Globals::CompanyClockName;
    // The day's files lie in a folder of that name: it must stay inside the program folder.
    if (!classlib::Paths::IsPlainName(clockName)) {
        S::Log("{0} Host mode cannot start: the clock name \"{1}\" is not a plain folder name.",
               {Variant(clockName)});
        Globals::WriteEventLog("Host mode not started", "Clock name \"" + clockName + "\" is not a plain folder name.");
        S::Quietly([] { S::Window().EndButton_Click(); });
        return;
    }
    S::Quietly([&] { S::Window().DeleteHistoryFiles((fs::path(Globals::ProgramDirectory) / clockName).string()); });
    Globals::ClockName = clockName;
    S::Quietly(Transfer::LoadTransferSchedule);
    S::Log("{0} Opening Com Port");
    try {
        serial::ISerialPort& port = S::Window().Comm1();
        port.SetSettings("9600,O,7,1");
        port.SetCommPort(Globals::CommPort);
        port.SetInputLen(0);
        port.SetTimeout(0);
        S::Window().SetLogButtonEnabled(false);
        port.SetPortOpen(true);
        port.SetInBufferCount(0);
    } catch (const std::exception&) {
        MessageBox::Show("Select valid Com Port and then restart.", MessageBox::Exclamation, "Invalid Com Port");
        S::Quietly([] { S::Window().EndButton_Click(); });
        return;
    }
    S::Quietly([] {
        std::string description = "Port =" + std::to_string(Globals::CommPort) + " ";
        if (Globals::AutoStartMode != 1)
            description += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        if (!endTime.empty()) description += "End at " + endTime;
        Globals::WriteEventLog("Open Comm ATS LAN Mode", description);
    });

    const bool opened = OpenDatabaseForClock();
    if (!opened) {
        S::Quietly([] { S::Window().EndButton_Click(); });
    } else {
        S::Quietly([] {
            S::Window().SetEndButtonEnabled(true);
            S::Window().SetStatusCaption("Polling LAN Terminals");
        });
        SessionState::mStopSession = false;
        S::ScheduleStepper stepper;
        int lastDay = 0;
        std::string daily, archive;
        while (!SessionState::mStopSession) {
            if (classlib::Day(classlib::Date()) != lastDay) {
                lastDay = classlib::Day(classlib::Date());
                if (!StartDay(clockName, daily, archive)) break;
            }
            for (int32_t n = 1; n <= Globals::TerminalCount; ++n) PollTerminal(n, daily, archive);
            stepper.Turn();
        }
        S::Quietly(Transfer::CloseClockData);
    }
    S::Quietly([] { S::Window().Comm1().SetPortOpen(false); });
    S::Log("{0} Closing Port");
}

bool AtsLanLoop::StartDay(const std::string& clockName, std::string& daily, std::string& archive) {
    S::Quietly([&] { Tools::EnsureFolderExists((fs::path(Globals::ProgramDirectory) / clockName).string()); });
    daily = DailyFile(clockName);
    if (!Touch([&] { return daily; }, "daily archive")) return false;
    const auto archivePath = [&] {
        auto company = CompanyFactory::Instance().GetCompanyByClockName(clockName);
        if (!company) throw classlib::RuntimeError(91, "No company has the clock name '" + clockName + "'.");
        archive = classlib::Paths::FromStored(company->QuorivelDatabaseFilename() + ".arc").string();
        return archive;
    };
    if (!Touch(archivePath, "permanent archive")) return false;
    bool update = true;
    S::Quietly([&] { update = ParameterOverride().ATSUpdate(); });
    if (update) {
        try {
            ATSUpdater updater;
            updater.DailyUpdate();
        } catch (const std::exception& error) {
            S::Log("{0} Hours update failed: {1}", {Variant(std::string(error.what()))});
            Globals::WriteEventLog("Hours Update Failed", error.what());
        }
        // The update's connections closed the port.
        S::Quietly([] { S::Window().Comm1().SetPortOpen(true); });
    }
    return true;
}

void AtsLanLoop::PollTerminal(int32_t terminal, const std::string& daily, const std::string& archive) {
    S::Quietly([&] {
        IMainWindow& window = S::Window();
        events::DoEvents();
        const char unit = ATSFrames::UnitChar(terminal);
        window.CommPut(ATSFrames::Poll(unit, 'P'));
        std::string reply;
        // A unit that never pauses would hold the read for ever.
        for (int step = 0; step < kMaxReadSteps; ++step) {
            Globals::WaitSeconds(Variant(0.25));
            if (window.Comm1().InBufferCount() == 0) break;
            reply += window.CommGet();
        }
        if (reply.size() > 8) {
            const char replyUnit = reply[2];
            if (!AtsCommLoop::CheckATSPacket(reply)) {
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
                } else {
                    window.CommPut(ATSFrames::Reply(unit, true));
                    if (data[0] == 'P') {
                        const std::string line = std::string(1, replyUnit) + data;
                        if (Transfer::ImportClockData(line, daily, archive)) {
                            S::Log("{0} Packet Received...");
                        } else {
                            Blank();
                            S::Log("{0} Received Packet not saved");
                            Transfer::AppendBadPunchLine(line);
                            S::Quietly([&] { window.LogLine(kIndent + "Packet written to Badpunch.txt", {}); });
                            S::Quietly([&] { window.LogLine(kIndent + "Polling Canceled...", {}); });
                            Blank();
                            window.EndButton_Click();
                        }
                    }
                }
            }
        } else if (!reply.empty() && reply[0] != ProtocolChar::EOT()[0]) {
            S::Log("{0} Packet too short: {1}", {Variant(reply)});
            Globals::WriteEventLog("Packet too short", reply);
        }
    });
    S::Quietly([] { Globals::WaitSeconds(Variant(0.25)); });
}

}  // namespace qv
