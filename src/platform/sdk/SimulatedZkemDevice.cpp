/*
 * Keeps the state of one simulated fingerprint clock and plays the part of the people at it:
 * enrolling a finger or giving a card updates the user table and appends a matching supervisor
 * record. Each record is stamped with the device's own time, the clock service's wall time plus an
 * offset, so a clock that runs wrong also logs wrong times.
 */
#include "platform/sdk/SimulatedZkemDevice.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"

namespace sdk {

SimulatedZkemDevice::SimulatedZkemDevice() {
    // A clock as it leaves the factory.
    options = {{"~WCFO", "0"}, {"~PIN2Width", "5"}, {"~ExtendFmt", "0"}, {"EnableCommEndBeep", "1"}};
}

namespace {
ZkSupervisorRecord NowRecord(const SimulatedZkemDevice& device) {
    // Read once, so that all six fields belong to the same instant.
    const classlib::OleDate now = classlib::FromTimePoint(device.DeviceTime());
    ZkSupervisorRecord record;
    record.sup = 1;
    record.year = classlib::Year(now);
    record.month = classlib::Month(now);
    record.day = classlib::Day(now);
    record.hour = classlib::Hour(now);
    record.minute = classlib::Minute(now);
    record.second = classlib::Second(now);
    return record;
}
}  // namespace

void SimulatedZkemDevice::Enroll(int32_t badge, int32_t finger, const std::string& templateText) {
    // Makes the user when the badge is new; an existing user keeps its name, card and other
    // templates.
    ZkUser& user = users[badge];
    user.badge = badge;
    user.templates[finger] = templateText;
    ZkSupervisorRecord record = NowRecord(*this);
    record.eventId = 6;
    record.param1 = badge;
    record.param3 = finger;
    supervisor.push_back(record);
}

void SimulatedZkemDevice::ChangeCard(int32_t badge, int32_t card, bool replaced) {
    ZkUser& user = users[badge];
    user.badge = badge;
    user.card = card;
    ZkSupervisorRecord record = NowRecord(*this);
    record.eventId = replaced ? 30 : 7;
    record.param1 = badge;
    supervisor.push_back(record);
}

std::chrono::system_clock::time_point SimulatedZkemDevice::DeviceTime() const {
    return classlib::TheClock().WallNow() + clockOffset;
}

std::string SimulatedZkemDevice::Zone(int32_t index) const {
    const auto it = zones.find(index);
    return it == zones.end() ? std::string() : it->second;
}

}  // namespace sdk
