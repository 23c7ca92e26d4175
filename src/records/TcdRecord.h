#pragma once
// One punch in the common form every clock family produces: fourteen fields in
// the order of the TCD line. Dates hold a whole day, times a time of day on day
// zero (OLE Automation scale); a null field is an empty optional.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace qv {

class TcdRecord {
  public:
    const std::string& ClockNumber() const { return clockNumber_; }
    void SetClockNumber(std::string value) { clockNumber_ = std::move(value); }
    int32_t SequenceNumber() const { return sequenceNumber_; }
    void SetSequenceNumber(int32_t value) { sequenceNumber_ = value; }
    int32_t BadgeId() const { return badgeId_; }
    void SetBadgeId(int32_t value) { badgeId_ = value; }

    const std::optional<int32_t>& Department() const { return department_; }
    // A number or numeric text, rounded half to even; anything else gives null.
    // Outside 0..999999999 raises classlib::ArgumentException "Department must be
    // between 0 and 999999999." (HResult 5, no argument name); beyond 32 bits
    // classlib::RuntimeError 6. The field stays as it was on either error.
    void SetDepartment(const classlib::Variant& value);

    const std::string& JobNumber() const { return jobNumber_; }
    // More than 13 characters raises classlib::ArgumentException "JobNumber cannot
    // exceed 13 characters." (HResult 5, no argument name); the field stays.
    void SetJobNumber(std::string value);
    const std::string& Level4() const { return level4_; }
    void SetLevel4(std::string value) { level4_ = std::move(value); }
    const std::string& Level5() const { return level5_; }
    void SetLevel5(std::string value) { level5_ = std::move(value); }

    const std::string& PunchType() const { return punchType_; }
    // Leading "P"s are dropped ("PI" is "I"), except that "P" alone stays "P".
    void SetPunchType(std::string_view value);

    // Date setters keep the calendar date of a date or of a text that reads as a
    // date and/or time; time setters keep its time of day. Anything else is null.
    const std::optional<classlib::OleDate>& DateIn() const { return dateIn_; }
    void SetDateIn(const classlib::Variant& value) { dateIn_ = DatePart(value); }
    const std::optional<classlib::OleDate>& TimeIn() const { return timeIn_; }
    void SetTimeIn(const classlib::Variant& value) { timeIn_ = TimePart(value); }
    const std::optional<classlib::OleDate>& DateOut() const { return dateOut_; }
    void SetDateOut(const classlib::Variant& value) { dateOut_ = DatePart(value); }
    const std::optional<classlib::OleDate>& Timeout() const { return timeout_; }
    void SetTimeout(const classlib::Variant& value) { timeout_ = TimePart(value); }

    const std::optional<float>& Amount() const { return amount_; }
    // A number or numeric text in single precision; anything else gives null.
    // Beyond the single range raises classlib::RuntimeError 6, field unchanged.
    void SetAmount(const classlib::Variant& value);

    const std::string& PunchClass() const { return punchClass_; }
    void SetPunchClass(std::string value) { punchClass_ = std::move(value); }

    // All fourteen fields equal (texts exactly, dates and times to the second);
    // the seconds flag is not compared.
    bool Equals(const TcdRecord& other) const;
    // A missing record raises classlib::RuntimeError 91.
    bool Equals(const TcdRecord* other) const;

    // The TCD line without a line end: the fields joined by ",", each one in
    // double quotes when quoting is 1, bare otherwise. Nothing is escaped.
    std::string ToTcdString(int32_t quoting) const;
    // The same, appended to out (saves an allocation per line).
    void AppendTcdString(std::string& out, int32_t quoting) const;

  private:
    friend TcdRecord NewTcdRecord(std::string_view, int32_t, int32_t, const classlib::Variant&,
                                  std::string_view, std::string_view, std::string_view, std::string_view,
                                  const classlib::Variant&, const classlib::Variant&,
                                  const classlib::Variant&, const classlib::Variant&,
                                  const classlib::Variant&, std::string_view, bool);

    static std::optional<classlib::OleDate> DatePart(const classlib::Variant& value);
    static std::optional<classlib::OleDate> TimePart(const classlib::Variant& value);

    std::string clockNumber_;
    int32_t sequenceNumber_ = 0;
    int32_t badgeId_ = 0;
    std::optional<int32_t> department_;
    std::string jobNumber_;
    std::string level4_;
    std::string level5_;
    std::string punchType_;
    std::optional<classlib::OleDate> dateIn_;
    std::optional<classlib::OleDate> timeIn_;
    std::optional<classlib::OleDate> dateOut_;
    std::optional<classlib::OleDate> timeout_;
    std::optional<float> amount_;
    std::string punchClass_;
    // Only NewTcdRecord sets it: times are then written with seconds.
    bool includeSeconds_ = false;
};

// A record filled in the field order: the texts lose their leading and trailing
// spaces; the department, punch type, dates, times and amount go through their
// setters, so a department or amount error reaches the caller. The job number is
// stored without the 13-character check.
TcdRecord NewTcdRecord(std::string_view clockNumber, int32_t sequenceNumber, int32_t badgeId,
                       const classlib::Variant& department, std::string_view jobNumber,
                       std::string_view level4, std::string_view level5, std::string_view punchType,
                       const classlib::Variant& dateIn = classlib::Variant::Null(),
                       const classlib::Variant& timeIn = classlib::Variant::Null(),
                       const classlib::Variant& dateOut = classlib::Variant::Null(),
                       const classlib::Variant& timeout = classlib::Variant::Null(),
                       const classlib::Variant& amount = classlib::Variant::Null(),
                       std::string_view punchClass = "", bool includeSeconds = false);

}  // namespace qv
