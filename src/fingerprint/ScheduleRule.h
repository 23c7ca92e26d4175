#pragma once
// One employee schedule turned into the week of allowed-punch windows from
// today on, after the site's "ScheduleLockoutRules.txt" (windows opened
// earlier or closed later, fixed times, days without times), and into the
// clock's 56-character zone texts: the main zone, and the zones of the
// evening before and the morning after for windows that cross midnight.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fingerprint/ScheduleItem.h"
#include "platform/classlib/Variant.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class ScheduleRule {
  public:
    static constexpr const char* kRulesFile = "ScheduleLockoutRules.txt";

    // Reads the rules file of the working folder.
    ScheduleRule();

    int32_t TZPrevious() const { return tzPrevious_; }
    void SetTZPrevious(int32_t value) { tzPrevious_ = value; }
    int32_t TZID() const { return tzId_; }
    void SetTZID(int32_t value) { tzId_ = value; }
    int32_t TZNext() const { return tzNext_; }
    void SetTZNext(int32_t value) { tzNext_ = value; }
    // "{0}:{1}:{2}" of the zone numbers that are not -1, from the left.
    std::string EmpTimeZone() const;
    bool NeedsNextZone() const;
    bool NeedsPreviousZone() const;

    // Loads the schedule's day rows for the seven days from today and
    // computes the windows. Database errors reach the caller.
    void Init(dao::Recordset& schedule, dao::Database& database);
    std::string GetTimeZone() const;
    std::string GetPreviousZone() const;
    std::string GetNextZone() const;
    // Index of today's row in the schedule's day sequence.
    static int32_t GetOffset(classlib::OleDate payPeriodStart, const std::string& begin, bool recurring,
                             int32_t count);

    // The window of weekday 0 (Sunday) to 6, minutes from that day's midnight
    // (below 0: the evening before; 1440 and above: the next morning).
    int Start(int weekday) const { return starts_[weekday]; }
    int End(int weekday) const { return ends_[weekday]; }

  private:
    // A time rule: unset (never given: 00:00), none (given empty) or a time.
    struct TimeRule {
        bool given = false;
        std::optional<int> minutes;
        bool IsNone() const { return given && !minutes; }
        int Minutes() const { return minutes.value_or(0); }
    };

    void ReadRules();
    void ApplyRule(const std::string& key, const std::string& value);
    void ComputeWindows();

    std::array<ScheduleItem, 7> items_;
    int32_t roundIn_ = 0;
    int32_t roundOut_ = 0;
    int32_t tzPrevious_ = 0;
    int32_t tzId_ = 0;
    int32_t tzNext_ = 0;
    bool useStartTrim_ = false;
    bool useEndTrim_ = false;
    int32_t startAdjustment_ = 0;
    int32_t endAdjustment_ = 0;
    TimeRule startTime_;
    TimeRule endTime_;
    TimeRule startMissing_;
    TimeRule endMissing_;
    int32_t unscheduled_ = 0;
    int32_t noSchedule_ = 0;
    std::array<int, 7> starts_{};
    std::array<int, 7> ends_{};
};

}  // namespace qv
