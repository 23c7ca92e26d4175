/*
 * Sends program files, the manager passcode and the time to a clock through one communicator.
 * Everything goes through SendCommand, which keeps the counts and notes a stop, and the model
 * classes build their own commands on it. Init must come first, because SendCommand uses the
 * communicator without a null test. The counts and the stop flag add up over the object's life;
 * nothing here resets them.
 */
#include "ats/ATSProgrammerCommon.h"

#include <filesystem>
#include <sstream>

#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/status.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "records/TransferFiles.h"

namespace qv {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool HoldsFrameCharacter(const std::string& text) { return text.find_first_of("\x01\x02\x03\x04\x05") != std::string::npos; }

}  // namespace

void ATSProgrammerCommon::Init(std::shared_ptr<ATSCommunicator> communicator) {
    if (!communicator) throw classlib::RuntimeError(13, "The programmer needs an ATS communicator.");
    communicator_ = std::move(communicator);
}

void ATSProgrammerCommon::SendCommand(const std::string& command, bool unlock) {
    // A command held back by a stop is counted neither as sent nor as refused.
    if (!unlock && AtsSessionSteps::StopRequested()) {
        stopped_ = true;
        return;
    }
    // Counted before the answer is known, so refused commands are included: ten commands with two
    // refused give 10 and 2.
    ++sent_;
    if (!communicator_->ATSSendCmd(command)) ++refused_;
}

void ATSProgrammerCommon::Progress(const std::string& text) {
    if (progress_) {
        progress_(text);
    } else {
        status::Instance().DisplayString(text);
    }
}

bool ATSProgrammerCommon::SendFile(const std::string& name, const std::string& progress) {
    const std::filesystem::path path =
        classlib::Paths::ResolveExisting(std::filesystem::path(Globals::ProgramDirectory) / name);
    if (!classlib::Paths::FileExists(path)) return false;
    std::istringstream lines(Transfer::ReadAllText(path));
    std::string line;
    int block = 1;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A stop ends the file between two lines: the rest is not sent.
        if (AtsSessionSteps::StopRequested()) {
            stopped_ = true;
            break;
        }
        // std::getline leaves the "\r" of a CR LF ending, and Trim removes only blanks. Left in
        // place, it would make an empty line look like a command.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.empty() || line.starts_with("/*")) continue;
        if (HoldsFrameCharacter(line)) {
            const std::string message = name + " line " + std::to_string(number) +
                                        " holds a frame control character; it was not sent.";
            Progress(message);
            Globals::WriteEventLog("Program line not sent", message);
            continue;
        }
        Progress(progress + classlib::Format(classlib::Variant(block++), "000"));
        SendCommand(line);
    }
    return true;
}

void ATSProgrammerCommon::SendProgram() {
    // False means just that the file is missing; a stop part-way still returns true and shows no
    // message.
    if (!SendFile(StandardFile(), "Sending Block ")) {
        MessageBox::Show("Program File Not Found\r\nClock Program NOT updated", MessageBox::OKOnly);
        return;
    }
    // The result is ignored because the custom file is optional.
    SendFile(CustomFile(), "Sending Custom Block ");
}

std::string ATSProgrammerCommon::ManagerRecord(const std::string& passcode) {
    // Left-pads with zeros to twelve: "1234" becomes "000000001234". A passcode longer than twelve
    // loses its first characters.
    const std::string padded = std::string(12, '0') + passcode;
    return "LEC01" + padded.substr(padded.size() - 12) + std::string(12, ' ') + "00000030000";
}

void ATSProgrammerCommon::SendPasscode(const std::string& passcode) {
    Progress("Setting Manager Code...");
    SendCommand("LEE01" + ProtocolChar::RS());
    // The log cannot tell this record from an employee's: keep the code out of it.
    communicator_->SetLogTextForNextCommand("LEC01" + std::string(12, '*') + std::string(12, ' ') + "00000030000" +
                                            ProtocolChar::RS());
    SendCommand(ManagerRecord(passcode) + ProtocolChar::RS());
}

void ATSProgrammerCommon::SetCurrentTime(int32_t offsetHours) {
    SetTime(classlib::DateAdd("h", offsetHours, classlib::Now()));
}

void ATSProgrammerCommon::SetTime(classlib::OleDate time) {
    Progress("Setting Date And Time...");
    // "nn" stands for minutes, as "mm" is the month: 15 March 2024, 08:05:09 gives
    // "T00240315080509".
    SendCommand("T00" + classlib::Format(classlib::Variant(time), "yymmddhhnnss") + ProtocolChar::RS());
}

}  // namespace qv
