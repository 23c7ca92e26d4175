/*
 * Reads the site's rules, lines a schedule's day rows up with the weekdays from today on, and
 * derives one start and one end per weekday. The constructor applies the rules file, so the file
 * must be in place before the object is made; Init then loads the rows and computes the windows
 * that the zone texts are cut from. Windows are kept as minutes from their own day's midnight and
 * may fall outside 0 to 1439; the previous and next zones carry those parts.
 */
#include "fingerprint/ScheduleRule.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/Company.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Strings;
using classlib::Variant;

namespace {

constexpr int kDay = 1440;
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Sums are made in 64 bits and narrowed here, so a huge adjustment raises error 6 (overflow)
// instead of wrapping round.
int32_t Checked(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw classlib::RuntimeError(6);
    return static_cast<int32_t>(value);
}

// "HHmm" of the time of day of a window's minutes.
std::string HHmm(int minutes) {
    // The second modulo is for negative minutes, whose remainder is negative in C++: -30 becomes
    // 1410, "2330", and 1800 becomes 360, "0600".
    const int inDay = ((minutes % kDay) + kDay) % kDay;
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", inDay / 60, inDay % 60);
    return text;
}

// The day of a window's minutes relative to its own day (-1, 0, +1, ...).
int DayOf(int minutes) { return minutes >= 0 ? minutes / kDay : -((-minutes + kDay - 1) / kDay); }

bool IsTrue(const Variant& value) { return classlib::CBool(value); }

}  // namespace

ScheduleRule::ScheduleRule() { ReadRules(); }

void ScheduleRule::ReadRules() {
    const auto path = std::filesystem::path(Globals::GetWorkingDirectory()) / kRulesFile;
    std::error_code error;
    // A missing or empty file is no error: the defaults stay, under which every window runs from
    // 00:00 to 00:00.
    if (!std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw classlib::RuntimeError(75);
    std::string line;
    while (std::getline(in, line)) {
        std::string text = Strings::Trim(Strings::TrimEnd(line, "\r"));
        // Everything from the first semicolon on is a remark, so a line that starts with one
        // becomes empty and is skipped.
        const size_t comment = text.find(';');
        if (comment != std::string::npos) text = Strings::Trim(text.substr(0, comment));
        if (text.empty()) continue;
        // Only the text between the first and a second "=" is the value. A line without "=" is
        // ignored.
        const std::vector<std::string> parts = Strings::Split(text, '=');
        if (parts.size() < 2) continue;
        const std::string key = Strings::Trim(Strings::LCase(parts[0]));
        if (key.empty()) continue;
        ApplyRule(key, Strings::Trim(parts[1]));
    }
}

void ScheduleRule::ApplyRule(const std::string& key, const std::string& value) {
    // Marks the rule as given even when its value is empty, because "starttime=" means "use the
    // schedule's own time" while no such line at all means 00:00.
    const auto time = [&](TimeRule& rule) {
        rule.given = true;
        if (value.empty()) {
            rule.minutes.reset();
        } else {
            const classlib::OleDate t = Globals::TimeOfDayOf(Variant(value));
            rule.minutes = classlib::Hour(t) * 60 + classlib::Minute(t);
        }
    };
    // Any other word leaves the setting as it was.
    const auto allow = [&](int32_t& setting) {
        const std::string word = Strings::LCase(value);
        if (word == "deny" || word == "denied") setting = 0;
        if (word == "allow" || word == "allowed") setting = 1;
    };
    if (key == "usestarttrim") {
        useStartTrim_ = Globals::ParseBoolean(value);
    } else if (key == "useendtrim") {
        useEndTrim_ = Globals::ParseBoolean(value);
    } else if (key == "adjuststart") {
        startAdjustment_ = Globals::ToLongOrZero(Variant(value), true);
    } else if (key == "adjustend") {
        endAdjustment_ = Globals::ToLongOrZero(Variant(value), true);
    } else if (key == "starttime") {
        time(startTime_);
    } else if (key == "endtime") {
        time(endTime_);
    } else if (key == "startmissing") {
        time(startMissing_);
    } else if (key == "endmissing") {
        time(endMissing_);
    } else if (key == "unscheduled") {
        allow(unscheduled_);
    } else if (key == "noschedule") {
        allow(noSchedule_);
    }
}

int32_t ScheduleRule::GetOffset(classlib::OleDate payPeriodStart, const std::string& begin, bool recurring,
                                int32_t count) {
    // Also keeps the modulo below from dividing by zero.
    if (count == 0) return 0;
    const classlib::OleDate today = classlib::Date();
    int64_t offset = -1;
    int named = 0;
    for (int k = 0; k < 7; ++k)
        if (begin == kDayNames[k]) named = k + 1;
    if (named == 0 && classlib::IsDate(Variant(begin))) {
        offset = classlib::DateDiff("d", classlib::CDate(Variant(begin)), today);
    } else if (named != 0) {
        // On a Friday (6) with a schedule beginning on Wednesday (4), (6 + 7 - 4) % 7 = 2 days
        // have passed. Day names match only in the exact spelling of the table; other text that is
        // no date falls back to the pay period start.
        offset = (classlib::Weekday(today) + 7 - named) % 7;
    } else {
        offset = classlib::DateDiff("d", payPeriodStart, today);
    }
    if (recurring) offset %= count;
    // A start date in the future gives a negative offset: 5 days ahead in a 7-row schedule becomes
    // 2. One addition is enough after the modulo, but a schedule that does not recur can stay
    // below 0.
    if (offset < 0) offset += count;
    return Checked(offset);
}

void ScheduleRule::Init(dao::Recordset& schedule, dao::Database& database) {
    const Variant id = schedule.Field("ID");
    auto rows = database.OpenRecordset("SELECT * FROM ScheduleItemT WHERE (([ScheduleID])=?) ORDER BY [Sequence];",
                                       dao::RecordsetType::Dynaset, {id});
    if (!rows->Eof()) {
        // A DAO dynaset counts only the rows visited so far, so the last one is visited before the
        // count is read.
        rows->MoveLast();
        const int32_t count = rows->RecordCount();
        const bool recurring = IsTrue(schedule.Field("RecurringFlag"));
        const classlib::OleDate payStart =
            Globals::CurrentCompany ? Globals::CurrentCompany->PayPeriodStart() : classlib::OleDate();
        const int32_t offset = GetOffset(payStart, classlib::CStr(schedule.Field("Begin")), recurring, count);

        // Today's row; a recurring schedule without it gets one pass, not an endless one.
        rows->MoveFirst();
        int32_t passes = 0;
        while (!rows->Eof() && classlib::CLng(rows->Field("Sequence")) != offset) {
            rows->MoveNext();
            if (rows->Eof() && recurring) {
                if (++passes > 1) {
                    Globals::WriteEventLog("Schedule Lockout",
                                           "Schedule " + classlib::CStr(id) + " has no day row for sequence " +
                                               std::to_string(offset) + "; its week is taken as having no rows.");
                    // The rows stand at their end here, so the loop below leaves all seven items
                    // unset, which counts as 00:00 and not as unscheduled.
                    break;
                }
                rows->MoveFirst();
            }
        }
        const int today = classlib::Weekday(classlib::Date());
        for (int n = 0; n < 7; ++n) {
            ScheduleItem item;
            if (!rows->Eof()) {
                item.Init(*rows);
                rows->MoveNext();
                if (rows->Eof() && recurring) rows->MoveFirst();
            }
            // Slots go by weekday, Sunday being 0, while rows go from today: on a Friday n = 0
            // fills slot 5 and n = 2 wraps to slot 0.
            items_[(today - 1 + n) % 7] = item;
        }
    }
    if (IsTrue(schedule.Field("RoundingFlag"))) {
        if (!schedule.Field("RoundInMins").IsNull()) roundIn_ = classlib::CLng(schedule.Field("RoundInMins"));
        if (!schedule.Field("RoundOutMins").IsNull()) roundOut_ = classlib::CLng(schedule.Field("RoundOutMins"));
    }
    ComputeWindows();
}

void ScheduleRule::ComputeWindows() {
    for (int i = 0; i < 7; ++i) {
        const ScheduleItem& item = items_[i];
        // Only a loaded row with both times null is an unscheduled day. The time rules do not
        // apply to it; it is open until 23:59 or closed, as the "unscheduled" rule says.
        if (!item.HasStartTime() && !item.HasEndTime()) {
            starts_[i] = 0;
            ends_[i] = unscheduled_ == 1 ? kDay - 1 : 0;
            continue;
        }
        // A fixed time wins over the schedule, and a rule never given counts as 00:00. The row's
        // own time is used only when the rule was given empty.
        if (!startTime_.IsNone()) {
            starts_[i] = startTime_.Minutes();
        } else if (item.HasStartTime()) {
            // Trimming opens the window earlier: 08:00 with an adjustment of -5 and a round-in of
            // 7 is 480 - 12 = 468, or 07:48.
            const int32_t adjustment = Checked(int64_t{startAdjustment_} - (useStartTrim_ ? roundIn_ : 0));
            starts_[i] = Checked(int64_t{item.StartTime()} + adjustment);
        } else {
            starts_[i] = startMissing_.Minutes();
        }
        if (!endTime_.IsNone()) {
            ends_[i] = endTime_.Minutes();
        } else if (item.HasEndTime()) {
            int end = item.EndTime();
            // An end before the row's own start belongs to the next morning: 22:00 to 06:00 gives
            // 360 + 1440 = 1800.
            if (end < item.StartTime()) end += kDay;
            const int32_t adjustment = Checked(int64_t{endAdjustment_} + (useEndTrim_ ? roundOut_ : 0));
            ends_[i] = Checked(int64_t{end} + adjustment);
        } else {
            ends_[i] = endMissing_.Minutes();
        }
    }
}

bool ScheduleRule::NeedsNextZone() const {
    for (int end : ends_)
        if (end >= kDay) return true;
    return false;
}

bool ScheduleRule::NeedsPreviousZone() const {
    for (int start : starts_)
        if (start < 0) return true;
    return false;
}

std::string ScheduleRule::GetTimeZone() const {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // A zone block cannot leave its day, so a start on the evening before is cut to 00:00 and
        // an end on the next morning to 23:59.
        text += DayOf(starts_[i]) == -1 ? "0000" : HHmm(starts_[i]);
        text += DayOf(ends_[i]) == 1 ? "2359" : HHmm(ends_[i]);
    }
    return text;
}

std::string ScheduleRule::GetPreviousZone() const {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // The evening part belongs to the day before the window's own: a Monday start of -30 puts
        // "23302359" into Sunday's block. Saturday looks at Sunday's start.
        const int next = starts_[(i + 1) % 7];
        text += DayOf(next) == -1 ? HHmm(next) + "2359" : "00000000";
    }
    return text;
}

std::string ScheduleRule::GetNextZone() const {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // Adding 6 modulo 7 steps back one day, so Sunday takes Saturday's end. A Monday end of
        // 1800 puts "00000600" into Tuesday's block.
        const int previous = ends_[(i + 6) % 7];
        text += DayOf(previous) == 1 ? "0000" + HHmm(previous) : "00000000";
    }
    return text;
}

std::string ScheduleRule::EmpTimeZone() const {
    std::array<std::string, 3> parts;
    size_t filled = 0;
    // Numbers are packed to the left but both colons stay: -1, 3, 4 gives "3:4:". A number never
    // set is 0 and is written, so an unneeded zone must be set to -1.
    for (int32_t number : {tzPrevious_, tzId_, tzNext_})
        if (number != -1) parts[filled++] = std::to_string(number);
    return parts[0] + ":" + parts[1] + ":" + parts[2];
}

}  // namespace qv
