#pragma once
// One employee of the hours update: badge, home department, manager flag and
// the minutes worked this week; writes its "LEC01" record.
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"
#include "records/TotalMinutes.h"

namespace qv {

class ATSClockInfo;

class ATSEmployee {
  public:
    // Badges of more than 12 characters do not fit the record.
    static constexpr size_t kBadgeWidth = 12;

    // The same badge, department and minutes (one shared accumulator); not a manager.
    std::shared_ptr<ATSEmployee> Clone() const;
    const std::string& Department() const { return department_; }
    const std::string& BadgeId() const { return badgeId_; }
    bool IsManager() const { return isManager_; }
    void SetIsManager(bool value) { isManager_ = value; }
    // One punch row ("Punch Type", "Date In", "Time In", "Date Out", "Time Out") to the minutes.
    void AddTime(const std::string& punchType, const classlib::Variant& dateIn, const classlib::Variant& timeIn,
                 const classlib::Variant& dateOut, const classlib::Variant& timeOut);
    int32_t Minutes() const { return minutes_->Minutes(); }
    void Init(std::string badge, std::string department);
    void InitClone(std::string badge, std::string department, std::shared_ptr<TotalMinutes> minutes);

    // "LEC01", the badge right-aligned in 12 with "0", 12 blanks, "000",
    // "000", class "3" (manager) or "1", hours and minutes ("00").
    std::string Record() const;
    // Sends Record through the clock. A badge longer than 12 characters would
    // shift the record: it is not sent, and the event log says so.
    void sendrecord(ATSClockInfo& clock) const;

  private:
    std::string badgeId_;
    std::string department_;
    bool isManager_ = false;
    std::shared_ptr<TotalMinutes> minutes_ = std::make_shared<TotalMinutes>();
};

}  // namespace qv
