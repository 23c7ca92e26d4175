#pragma once
// One clock of the poll list: where to reach it, its daily dial time and
// whether it is selected for polling.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class ClockEntry {
  public:
    // The location name; the key of the poll list.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Telephone number or IP address (or address and port).
    const std::string& Address() const { return address_; }
    void SetAddress(std::string address) { address_ = std::move(address); }
    // The daily dial time, normally a time of day. Setting it keeps only the
    // hour and minute; a value with no hour raises the conversion's error.
    const classlib::Variant& TimeOfDay() const { return timeOfDay_; }
    void SetTimeOfDay(const classlib::Variant& value);
    int32_t LocationId() const { return locationId_; }
    void SetLocationId(int32_t id) { locationId_ = id; }
    // Selected for polling.
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    // Key of the call group; empty until set.
    const std::string& GroupKey() const { return groupKey_; }
    void SetGroupKey(std::string key) { groupKey_ = std::move(key); }
    // The next date and time to call.
    classlib::OleDate CallTime() const { return callTime_; }
    void SetCallTime(classlib::OleDate time) { callTime_ = time; }

    // LocationId, "_" and Address: 3_192.168.1.10.
    std::string UniqueID() const;
    // The process-wide settings: every entry reports the same.
    int32_t ConnectionType() const;
    int32_t ClockType() const;
    int32_t ComPort() const;

    // Stores the values, the dial time exactly as given, and makes CallTime
    // today at the dial time's hour and minute (today at 00:00 when the dial
    // time is no time).
    void Init(std::string name, std::string address, const classlib::Variant& timeOfDay, bool active,
              int32_t locationId);

  private:
    std::string name_;
    std::string address_;
    classlib::Variant timeOfDay_;
    int32_t locationId_ = 0;
    bool active_ = false;
    std::string groupKey_;
    classlib::OleDate callTime_;
};

std::shared_ptr<ClockEntry> NewClockEntry(std::string name, std::string address,
                                          const classlib::Variant& timeOfDay, bool active,
                                          int32_t locationId);

}  // namespace qv
