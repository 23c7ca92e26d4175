/*
 * Builds poll list entries and works out their first call time from a daily dial time.
 * NewClockEntry creates an entry and Init fills it, while the connection methods pass on
 * process-wide settings.
 */
#include "core/ClockEntry.h"

#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;

namespace {

// The hour and minute of value on day zero; raises when value is no time.
OleDate HourAndMinute(const classlib::Variant& value) {
    const OleDate time = classlib::CDate(value);
    // Seconds and any date are dropped: 14:35:50 becomes 14:35:00 on day zero.
    return classlib::TimeSerial(classlib::Hour(time), classlib::Minute(time), 0);
}

}  // namespace

void ClockEntry::SetTimeOfDay(const classlib::Variant& value) {
    // The conversion runs first, so a value that raises leaves the old dial time in place. The
    // call time is not recalculated.
    timeOfDay_ = HourAndMinute(value);
}

std::string ClockEntry::UniqueID() const {
    return std::to_string(locationId_) + "_" + address_;
}

int32_t ClockEntry::ConnectionType() const {
    return Globals::ConnectionType;
}

int32_t ClockEntry::ClockType() const {
    return Globals::TerminalType;
}

int32_t ClockEntry::ComPort() const {
    return Globals::CommPort;
}

void ClockEntry::Init(std::string name, std::string address, const classlib::Variant& timeOfDay, bool active,
                      int32_t locationId) {
    name_ = std::move(name);
    address_ = std::move(address);
    timeOfDay_ = timeOfDay;
    active_ = active;
    locationId_ = locationId;
    OleDate dialTime;
    try {
        dialTime = HourAndMinute(timeOfDay);
    } catch (const classlib::Exception&) {
        // No time of day: the entry is called from midnight on.
    }
    // Dates count whole days and times are fractions of a day, so adding 0.25 to today gives 06:00
    // today, even if that has already passed.
    callTime_ = OleDate(classlib::Date().value + dialTime.value);
}

std::shared_ptr<ClockEntry> NewClockEntry(std::string name, std::string address,
                                          const classlib::Variant& timeOfDay, bool active,
                                          int32_t locationId) {
    auto entry = std::make_shared<ClockEntry>();
    entry->Init(std::move(name), std::move(address), timeOfDay, active, locationId);
    return entry;
}

}  // namespace qv
