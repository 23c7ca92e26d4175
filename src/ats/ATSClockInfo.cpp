#include "ats/ATSClockInfo.h"

#include "ats/ATSCommunicatorFactory.h"
#include "ats/ATSParserFactory.h"
#include "comm/ProtocolChar.h"
#include "core/ClockEntry.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"

namespace qv {

ATSClockInfo::~ATSClockInfo() {
    if (!communicator_) return;
    try {
        Disconnect();
    } catch (...) {
        // A line already gone is no reason to fail a release.
    }
}

void ATSClockInfo::Init(const std::shared_ptr<const ClockEntry>& clock) {
    communicator_ = ATSCommunicatorFactory::Create(clock);
    clock_ = clock;
    name_ = clock->Name();
    id_ = clock->LocationId();
}

void ATSClockInfo::SendMessage(const std::string& text) { communicator_->ATSSendCmd(text + ProtocolChar::RS()); }

void ATSClockInfo::DisplayMessage(const std::string& text, const std::optional<classlib::Variant>& second) {
    std::string command = "D00" + text;
    if (second) command += ProtocolChar::RS() + classlib::CStr(*second);
    SendMessage(command);
}

bool ATSClockInfo::Connect() { return communicator_->Connect(); }

void ATSClockInfo::Disconnect() {
    Globals::WaitSeconds(classlib::Variant(1));
    communicator_->Disconnect();
}

void ATSClockInfo::LockClock() { communicator_->LockATSClock(); }

void ATSClockInfo::UnlockClock() { communicator_->UnlockATSClock(); }

std::string ATSClockInfo::GetPacket() { return communicator_->GetPacket(true); }

std::shared_ptr<IATSPacketParser> ATSClockInfo::GetParser() const {
    return ATSParserFactory::Create(clock_->ClockType());
}

std::string ATSClockInfo::GetClockType() { return communicator_->GetClockType(); }

}  // namespace qv
