/*
 * Fills a simulated fingerprint clock through chained calls. Each call edits the device obtained
 * from the control at once, so there is no final build step and a test may add more later. Punches
 * are appended through the device, while users and templates are stored by badge.
 */
#include "tests/support/ZkemDeviceBuilder.h"

#include "platform/classlib/VbDate.h"

namespace qv::test {

// Splits the date into calendar fields: 45292.5 becomes 2024, 1, 1 and 12:00:00. The badge is kept
// as text here, though users are keyed by number.
sdk::ZkAttendance ZkPunch(int32_t badge, int32_t inOut, classlib::OleDate when, int32_t workCode) {
    sdk::ZkAttendance punch;
    punch.badge = std::to_string(badge);
    punch.inOut = inOut;
    punch.verifyMode = 1;
    punch.year = classlib::Year(when);
    punch.month = classlib::Month(when);
    punch.day = classlib::Day(when);
    punch.hour = classlib::Hour(when);
    punch.minute = classlib::Minute(when);
    punch.second = classlib::Second(when);
    punch.workCode = workCode;
    return punch;
}

ZkemDeviceBuilder::ZkemDeviceBuilder(sdk::SimulatedZkem& control, const std::string& key)
    : device_(control.AddDevice(key)) {}

ZkemDeviceBuilder& ZkemDeviceBuilder::Tft(bool tft) {
    device_->tft = tft;
    return *this;
}

ZkemDeviceBuilder& ZkemDeviceBuilder::Punch(int32_t badge, int32_t inOut, classlib::OleDate when,
                                            int32_t workCode) {
    device_->AddPunch(ZkPunch(badge, inOut, when, workCode));
    return *this;
}

ZkemDeviceBuilder& ZkemDeviceBuilder::User(int32_t badge, const std::string& name, const std::string& password,
                                           int32_t privilege, int32_t card) {
    // Creates the user or updates an existing one. Omitted arguments overwrite too, so a second
    // call without a password blanks it; templates are untouched.
    sdk::ZkUser& user = device_->users[badge];
    user.badge = badge;
    user.name = name;
    user.password = password;
    user.privilege = privilege;
    user.card = card;
    return *this;
}

ZkemDeviceBuilder& ZkemDeviceBuilder::Template(int32_t badge, int32_t finger, const std::string& text) {
    // Sets the badge because indexing may have just created the user, so Template can come before
    // User. The same finger again replaces its text.
    device_->users[badge].badge = badge;
    device_->users[badge].templates[finger] = text;
    return *this;
}

}  // namespace qv::test
