#pragma once
// Turns the schedules of the current company's clock database into a
// fingerprint clock's time zones (numbers 1 to 50): zones the clock already
// holds with the same text are reused, new zones are written only when a user
// of the clock needs them, and every user gets the text naming his zones.
// With all 50 numbers taken a new zone is not written and the users who
// would need it keep what the clock gives them.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fingerprint/ScheduleRule.h"
#include "fingerprint/ZKTimeZone.h"

namespace qv {

class Kx7Clock;

class ZKTimeZoneFactory {
  public:
    static constexpr int32_t kZoneCount = 50;

    // Database errors reach the caller; zones and users not yet written stay.
    void Load(Kx7Clock& clock);

  private:
    int32_t GetZoneID(const std::string& text);
    int32_t NextFreeZoneID();
    ZKTimeZone* FindZone(const std::string& text);
    const ScheduleRule* RuleOfUser(int32_t user) const;

    // In the order added, by text.
    std::vector<std::pair<std::string, ZKTimeZone>> zones_;
    std::map<std::string, std::unique_ptr<ScheduleRule>> rules_;
    std::array<bool, kZoneCount> taken_{};
    std::map<std::string, classlib::Variant> employeeSchedules_;
    int32_t zonesNotNumbered_ = 0;
};

}  // namespace qv
