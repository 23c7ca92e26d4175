#include "platform/sdk/SimulatedRefill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/classlib/Clock.h"

namespace sdk {

bool SimulatedRefill::ReadSetting(std::istream& rest, bool& on) {
    on = false;
    std::string word;
    if (!(rest >> word)) return true;
    if (word != kWord) return false;
    on = true;
    return !(rest >> word);
}

classlib::OleDate SimulatedRefill::FirstDayMoment(int32_t index) {
    return classlib::DateAdd("n", 8 * 60 + index, classlib::Date());
}

classlib::OleDate SimulatedRefill::NextMoment() {
    // Read each time: another simulator of the folder may have made punches since.
    if (!momentFile_.empty()) {
        std::ifstream file(momentFile_);
        double kept = 0;
        if (file >> kept && (!last_ || kept > last_->value)) last_ = classlib::OleDate(kept);
    }
    classlib::OleDate next = FirstDayMoment(0);
    // A whole minute after the last one, so that the file's decimals never drift.
    if (last_) next = std::max(next, classlib::OleDate(std::round(last_->value * 1440 + 1) / 1440));
    last_ = next;
    if (!momentFile_.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.8f\n", next.value);
        // A folder that cannot keep it only costs the next start its place in the sequence.
        std::ofstream(momentFile_, std::ios::trunc) << text;
    }
    return next;
}

bool SimulatedRefill::Due(Device& device, bool empty) {
    const auto now = classlib::TheClock().SteadyNow();
    const bool rested = !device.lastRequest || now - *device.lastRequest >= kRest;
    device.lastRequest = now;
    return device.on && device.punches > 0 && empty && rested;
}

void SimulatedRefill::Touch(Device& device) {
    device.lastRequest = classlib::TheClock().SteadyNow();
}

}  // namespace sdk
