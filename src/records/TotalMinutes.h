#pragma once
// Minutes worked over an ordered series of one employee's punch records: each
// "I" pairs with the "O" that follows it; "C" and "E" records carry their own
// in and out. Minutes count minute boundaries (seconds dropped).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class IRecordSet;

class TotalMinutes {
  public:
    // The current row's "Punch Type", "Date In", "Time In", "Date Out" and
    // "Time Out".
    void Add(IRecordSet& record);
    // "I" waits for its out (a waiting in is replaced); "O" closes a waiting
    // in and counts; "C" and "E" drop a waiting in and count their own pair;
    // other types (compared exactly) change nothing. A needed side that is
    // empty raises classlib::RuntimeError 94 after the pending state has
    // changed; a total beyond 32 bits raises 6.
    void Add(const std::string& punchType, const classlib::Variant& dateIn, const classlib::Variant& timeIn,
             const classlib::Variant& dateOut, const classlib::Variant& timeOut);
    void Reset();
    // The minutes counted so far.
    int32_t Minutes() const { return total_; }

    // Date plus time of day; nothing when either part is Null or Empty.
    static std::optional<classlib::OleDate> Moment(const classlib::Variant& date,
                                                   const classlib::Variant& time);
    // Minute boundaries from one moment to the other; negative when to lies before from.
    static int64_t MinutesBetween(classlib::OleDate from, classlib::OleDate to);

  private:
    void Count(classlib::OleDate from, classlib::OleDate to);

    int32_t total_ = 0;
    // An "I" waits for its out.
    bool inPending_ = false;
    classlib::OleDate pendingIn_;
};

}  // namespace qv
