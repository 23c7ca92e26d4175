/*
 * Fits the time zones that schedules need into the numbered zones a clock can hold, then writes
 * the new zones in use and each user's assignment. Load drives it all: it records the clock's
 * zones, numbers the rules' zones through GetZoneID, marks those of the clock's users, and writes.
 * A zone is identified by its text, and number 0 means none was free. Nothing is cleared between
 * loads, so a second Load on the same object that meets the same schedule throws on the repeated
 * key.
 */
#include "fingerprint/ZKTimeZoneFactory.h"

#include <set>

#include "core/Company.h"
#include "core/Globals.h"
#include "fingerprint/Kx7Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

ZKTimeZone* ZKTimeZoneFactory::FindZone(const std::string& text) {
    for (auto& [key, zone] : zones_)
        if (key == text) return &zone;
    return nullptr;
}

// Numbers count from 1 and taken_ from 0: with 1 and 2 taken, it sets taken_[2] and returns 3. The
// number is reserved at once, even if the zone is never written; 0 means all are taken.
int32_t ZKTimeZoneFactory::NextFreeZoneID() {
    for (int32_t n = 1; n <= kZoneCount; ++n) {
        if (!taken_[n - 1]) {
            taken_[n - 1] = true;
            return n;
        }
    }
    return 0;
}

// A zone is stored even when its number is 0, so a repeated request finds it and zonesNotNumbered_
// counts each text once.
int32_t ZKTimeZoneFactory::GetZoneID(const std::string& text) {
    if (ZKTimeZone* known = FindZone(text)) return known->ZoneID();
    const int32_t number = NextFreeZoneID();
    if (number == 0) ++zonesNotNumbered_;
    ZKTimeZone zone;
    zone.BuildFromTimeZoneStr(text, number, true);
    zones_.emplace_back(text, zone);
    return number;
}

// Goes from user number to card ID to schedule to rule, and gives null if either lookup misses.
// The card ID is compared as text, so "007" does not match user 7.
const ScheduleRule* ZKTimeZoneFactory::RuleOfUser(int32_t user) const {
    const auto schedule = employeeSchedules_.find(std::to_string(user));
    if (schedule == employeeSchedules_.end()) return nullptr;
    const auto rule = rules_.find(classlib::CStr(schedule->second));
    return rule == rules_.end() ? nullptr : rule->second.get();
}

void ZKTimeZoneFactory::Load(Kx7Clock& clock) {
    // 1. The zones the clock holds, the first number of each text.
    for (int32_t n = 1; n <= kZoneCount; ++n) {
        try {
            const std::string text = clock.ReadTimeZone(n);
            // Empty and repeated zones do not mark their number as taken, so GetZoneID can give it
            // to a new zone.
            if (text.empty() || FindZone(text)) continue;
            ZKTimeZone zone;
            zone.BuildFromTimeZoneStr(text, n, false);
            zones_.emplace_back(text, zone);
            taken_[n - 1] = true;
        } catch (const std::exception&) {
        }
    }
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const std::string path = Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb";
    {
        auto database = dao::Database::Open(path);
        auto schedules = database->OpenRecordset("SELECT SchedulesT.* FROM SchedulesT;", dao::RecordsetType::Dynaset);
        for (; !schedules->Eof(); schedules->MoveNext()) {
            auto rule = std::make_unique<ScheduleRule>();
            rule->Init(*schedules, *database);
            // Here -1 means that the rule needs no such zone, while 0 means that it needs one and
            // no number was left. Step 6 depends on the difference.
            rule->SetTZPrevious(rule->NeedsPreviousZone() ? GetZoneID(rule->GetPreviousZone()) : -1);
            rule->SetTZNext(rule->NeedsNextZone() ? GetZoneID(rule->GetNextZone()) : -1);
            rule->SetTZID(GetZoneID(rule->GetTimeZone()));
            const std::string key = classlib::CStr(schedules->Field("ID"));
            // A repeated ID stops the load here, before anything has been written to the clock.
            if (!rules_.emplace(key, std::move(rule)).second) throw classlib::RuntimeError(457);
        }
    }
    // 2. The schedules of the active employees.
    {
        auto database = dao::Database::Open(path);
        auto employees = database->OpenRecordset(
            "SELECT [Employee Table].[Card ID], [Employee Table].[SchedNo] FROM [Employee Table] "
            "WHERE (([Employee Table].Active) <> 0);",
            dao::RecordsetType::Dynaset);
        for (; !employees->Eof(); employees->MoveNext()) {
            const Variant schedule = employees->Field("SchedNo");
            // An employee without a schedule gets no entry, so RuleOfUser returns null for them.
            if (schedule.IsNull()) continue;
            if (!employeeSchedules_.emplace(classlib::CStr(employees->Field("Card ID")), schedule).second)
                throw classlib::RuntimeError(457);
        }
    }
    // 3, 4. The users of the clock and the zones they use.
    const std::vector<int32_t> users = clock.ReadUserList();
    const auto mark = [&](const std::string& text) {
        if (ZKTimeZone* zone = FindZone(text)) zone->SetIsActive(true);
    };
    // Only users on this clock mark zones, so a schedule none of them follows is not written,
    // though it may hold a number.
    for (int32_t user : users) {
        const ScheduleRule* rule = RuleOfUser(user);
        if (!rule) continue;
        if (rule->NeedsPreviousZone()) mark(rule->GetPreviousZone());
        if (rule->NeedsNextZone()) mark(rule->GetNextZone());
        mark(rule->GetTimeZone());
    }
    // 5. New zones in use; one without a number is not written.
    for (const auto& [text, zone] : zones_)
        if (zone.IsActive() && zone.NeedsSaved() && zone.ZoneID() != 0) clock.SetTimeZone(zone.ZoneID(), zone.GetTZString());
    if (zonesNotNumbered_ > 0)
        Globals::WriteEventLog("Time Zones Full",
                               classlib::CompositeFormat("Clock: {0}, all {1} time zones are taken; {2} schedule "
                                                         "zones not written, their users keep their zones.",
                                                         clock.Name(), kZoneCount, zonesNotNumbered_));
    // 6. Every user's zones; users of an unnumbered zone are left as they are.
    std::map<std::string, std::string> userZones;
    std::set<std::string> keep;
    for (int32_t user : users) {
        const std::string key = std::to_string(user);
        const ScheduleRule* rule = RuleOfUser(user);
        // One missing number keeps the user out of the update altogether; -1 passes, as that zone
        // is not needed.
        if (rule && (rule->TZID() == 0 || rule->TZPrevious() == 0 || rule->TZNext() == 0)) {
            keep.insert(key);
        } else {
            userZones[key] = rule ? rule->EmpTimeZone() : "::";
        }
    }
    // Each user is in exactly one of the two sets. This follows the zone writes, so new zones are
    // sent before users are assigned to them.
    clock.UpdateEmployeeTimeZones(userZones, keep);
}

}  // namespace qv
