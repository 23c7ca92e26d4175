/*
 * Keeps a badge together with an accumulator of minutes and turns both into the text record that a
 * clock is sent. Clones share the accumulator, so time added through one object shows in the
 * records of the others.
 */
#include "ats/ATSEmployee.h"

#include "ats/ATSClockInfo.h"
#include "core/Globals.h"
#include "platform/classlib/VbFormat.h"

namespace qv {

void ATSEmployee::Init(std::string badge, std::string department) {
    badgeId_ = std::move(badge);
    department_ = std::move(department);
}

void ATSEmployee::InitClone(std::string badge, std::string department, std::shared_ptr<TotalMinutes> minutes) {
    Init(std::move(badge), std::move(department));
    // Replaces the accumulator the object was created with. It must not be null, since Minutes and
    // Record use it unchecked.
    minutes_ = std::move(minutes);
}

std::shared_ptr<ATSEmployee> ATSEmployee::Clone() const {
    auto clone = std::make_shared<ATSEmployee>();
    clone->InitClone(badgeId_, department_, minutes_);
    return clone;
}

void ATSEmployee::AddTime(const std::string& punchType, const classlib::Variant& dateIn,
                          const classlib::Variant& timeIn, const classlib::Variant& dateOut,
                          const classlib::Variant& timeOut) {
    minutes_->Add(punchType, dateIn, timeIn, dateOut, timeOut);
}

std::string ATSEmployee::Record() const {
    const int32_t total = minutes_->Minutes();
    // Only a shorter badge is padded: for a longer one the unsigned subtraction would wrap to a
    // huge count.
    const std::string badge =
        badgeId_.size() < kBadgeWidth ? std::string(kBadgeWidth - badgeId_.size(), '0') + badgeId_ : badgeId_;
    // The total is split into hours and minutes: 2345 minutes give 39 and 5, so the record ends in
    // "3905".
    return "LEC01" + badge + std::string(12, ' ') + "000" + "000" + (isManager_ ? "3" : "1") +
           classlib::Format(classlib::Variant(total / 60), "00") + classlib::Format(classlib::Variant(total % 60), "00");
}

void ATSEmployee::sendrecord(ATSClockInfo& clock) const {
    if (badgeId_.size() > kBadgeWidth) {
        Globals::WriteEventLog("Badge too long", "Badge " + badgeId_ + " has more than 12 characters; not sent to " +
                                                     clock.Name());
        return;
    }
    clock.SendMessage(Record());
}

}  // namespace qv
