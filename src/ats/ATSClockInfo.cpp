/*
 * Carries one clock through a session by passing command texts to its communicator and packets
 * back. Init has to come first, because the calls that reach the clock use the communicator
 * without testing for it. Display texts and the update marker go through SendMessage, which adds
 * the closing RS and drops the result, so a refused command does not stop an hours update; only an
 * exception does. SendEmployees sends the unlock on its normal, stopped and failed ways out.
 */
#include "ats/ATSClockInfo.h"

#include "ats/ATSCommunicatorFactory.h"
#include "ats/ATSEmployeeList.h"
#include "ats/ATSParserFactory.h"
#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/StepErrors.h"
#include "core/ClockEntry.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "records/TransferFiles.h"
#include "platform/classlib/Convert.h"

namespace qv {

ATSClockInfo::~ATSClockInfo() {
    // Without a successful Init there is no communicator, and Disconnect would use a null pointer.
    if (!communicator_) return;
    // An exception leaving a destructor ends the program, so both handlers are needed. The release
    // also repeats the wait of Disconnect, even after an earlier disconnect.
    try {
        Disconnect();
    } catch (const std::exception& error) {
        // A line already gone is no reason to fail a release.
        StepErrors::Trace("ATS clock release", error);
    } catch (...) {
        StepErrors::Trace("ATS clock release", std::string("unknown error"));
    }
}

void ATSClockInfo::Init(const std::shared_ptr<const ClockEntry>& clock) {
    // Made first: if creation raises, for instance on a null clock, the name, id and entry keep
    // their old values.
    communicator_ = ATSCommunicatorFactory::Create(clock);
    clock_ = clock;
    name_ = clock->Name();
    id_ = clock->LocationId();
}

void ATSClockInfo::SendEmployees(const ATSEmployeeList& list) {
    const ATSEmployeeList::Employees employees = list.GetEmployees(name_);
    if (employees.empty()) return;
    try {
        LockClock();
        DisplayMessage(Tools::CenterText("Receiving Update", 20) + Tools::CenterText("Please Wait...", 20));
        SendMessage("LEE01");
        // Counts finished employees and also tells the two endings apart: with 10 employees and a
        // stop seen before the fourth, it stays at 3 and the report says "3 of 10".
        size_t sent = 0;
        // A stop ends the update between two employees; the clock is still unlocked.
        for (; sent < employees.size() && !AtsSessionSteps::StopRequested(); ++sent) employees[sent]->sendrecord(*this);
        if (sent < employees.size()) {
            const std::string text = "Hours update of " + name_ + " ended by the stop: " + std::to_string(sent) +
                                     " of " + std::to_string(employees.size()) + " employees sent.";
            AtsSessionSteps::Log("{0} {1}", {classlib::Variant(text)});
            AtsSessionSteps::Quietly("ATS hours report", [&] { Globals::WriteEventLog("Hours Update Stopped", text); });
        } else {
            DisplayMessage(Tools::CenterText("Update Completed", 20), classlib::Variant(1));
        }
        UnlockClock();
    } catch (const std::exception& error) {
        Globals::WriteEventLog("Error in SendEmployees", "Clock Location: " + name_ + "; ID: " + std::to_string(id_));
        Globals::WriteEventLog("Error Text",
                               "Error: " + std::to_string(Transfer::ErrorNumber(error)) + " - " + error.what());
        // The unlock needs its own handler, since an error raised inside the outer one would pass
        // to the caller.
        try {
            UnlockClock();
        } catch (const std::exception& unlockError) {
            // The line that failed may fail the unlock too.
            StepErrors::Trace("ATS unlock after a failed update", unlockError);
        }
    }
}

void ATSClockInfo::SendMessage(const std::string& text) { communicator_->ATSSendCmd(text + ProtocolChar::RS()); }

void ATSClockInfo::DisplayMessage(const std::string& text, const std::optional<classlib::Variant>& second) {
    std::string command = "D00" + text;
    // For "HI" and 3 this gives D00HI, RS, 3; SendMessage then adds the last RS, so none may be
    // added here.
    if (second) command += ProtocolChar::RS() + classlib::CStr(*second);
    SendMessage(command);
}

bool ATSClockInfo::Connect() { return communicator_->Connect(); }

// May be asked before Init, and then gives empty text.
std::string ATSClockInfo::ConnectFailure() const { return communicator_ ? communicator_->ConnectFailure() : ""; }

void ATSClockInfo::Disconnect() {
    AtsSessionSteps::WaitOnClock(1);
    communicator_->Disconnect();
}

void ATSClockInfo::LockClock() { communicator_->LockATSClock(); }

void ATSClockInfo::UnlockClock() { communicator_->UnlockATSClock(); }

std::string ATSClockInfo::ReadPacket() { return communicator_->ReadPacket(); }

void ATSClockInfo::Answer(bool kept) { communicator_->AnswerPacket(kept); }

std::shared_ptr<IATSPacketParser> ATSClockInfo::GetParser() const {
    return ATSParserFactory::Create(clock_->ClockType());
}

std::string ATSClockInfo::GetClockType() { return communicator_->GetClockType(); }

}  // namespace qv
