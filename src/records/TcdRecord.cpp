/*
 * Turns loosely typed punch values into a record's fields and the fields into one comma-separated
 * line. The converting setters test or convert a value before they assign it, so an error leaves
 * the old field in place. NewTcdRecord trims the texts and sends the rest through those setters;
 * AppendTcdString then writes the fields in a fixed order, and ToTcdString is that method on an
 * empty string. The helpers at the top hold no state, so each result depends only on the arguments
 * and the record.
 */
#include "records/TcdRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/classlib/Convert.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {

using classlib::OleDate;
using classlib::Variant;

// Counted in bytes, as std::string::size does. SetJobNumber is the one place that applies it.
constexpr size_t kMaxJobNumberLength = 13;
constexpr int32_t kMaxDepartment = 999999999;

// The HResult is set before the throw because throw copies the object.
[[noreturn]] void RaiseArgumentError(const char* message) {
    classlib::ArgumentException error(message, "");
    error.SetHResult(5);
    throw error;
}

// The numeric rule: numbers, and texts that read wholly as a number.
std::optional<double> NumericValue(const Variant& value) {
    // A text that is not a number gives null, not an error; number has no start value and is read
    // only after a successful parse.
    if (value.IsText()) {
        double number;
        if (classlib::TryParseNumber(value.AsString(), number)) return number;
        return std::nullopt;
    }
    if (value.IsNumberKind()) return classlib::CDbl(value);
    return std::nullopt;
}

// A plain number is not taken as a day count: it gives null, like any other kind that is neither
// date nor text.
std::optional<OleDate> DateOf(const Variant& value) {
    if (value.IsDate()) return value.AsDate();
    if (value.IsText()) return classlib::TryParseDate(value.AsString());
    return std::nullopt;
}

// Only the space character is cut; tabs stay. For "  AB " first is 2 and the last non-space is 3,
// so two characters remain. The result points into the caller's text and must be copied before
// that text goes away.
std::string_view TrimSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void AppendNumber(std::string& out, int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Holds for 0 to 99 only: 7 gives "07".
void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// "yyyy/m/d"
void AppendDate(std::string& out, OleDate date) {
    // Month and day get no leading zero: the fifth of March 2009 is "2009/3/5".
    AppendNumber(out, classlib::Year(date));
    out += '/';
    AppendNumber(out, classlib::Month(date));
    out += '/';
    AppendNumber(out, classlib::Day(date));
}

// "HH:nn" or "HH:nn:ss"; seconds are dropped, not rounded into the minute.
void AppendTime(std::string& out, OleDate time, bool withSeconds) {
    // A day fraction is seldom exact in binary, so it is rounded to whole seconds before the
    // divisions; otherwise a time a hair below 12:24 would print as 12:23. At 44640 seconds, 44640
    // / 3600 is 12 and 744 % 60 is 24.
    const int64_t seconds = std::llround(classlib::ToLinearSeconds(classlib::TimeValue(time)));
    AppendTwoDigits(out, static_cast<int>(seconds / 3600));
    out += ':';
    AppendTwoDigits(out, static_cast<int>(seconds / 60 % 60));
    if (withSeconds) {
        out += ':';
        AppendTwoDigits(out, static_cast<int>(seconds % 60));
    }
}

bool SameSecond(const std::optional<OleDate>& a, const std::optional<OleDate>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both are null or both are set here, so testing one is enough. The values count days; times
    // 86400 they count seconds, and a gap under half a second is equal.
    return !a || std::llround((a->value - b->value) * 86400.0) == 0;
}

}  // namespace

void TcdRecord::SetDepartment(const Variant& value) {
    const std::optional<double> number = NumericValue(value);
    if (!number) {
        department_.reset();
        return;
    }
    // 2.5 becomes 2 and 3.5 becomes 4. Rounding precedes the range checks, so -0.5 is accepted as
    // 0 while -0.6 becomes -1 and raises.
    const double whole = classlib::RoundHalfEven(*number);
    // Written as a negated range so that NaN fails too. It must precede the cast, which is
    // undefined for a double outside int32_t. 3000000000 stops here with error 6; 1000000000
    // passes and gets the argument error below.
    if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()))
        throw classlib::RuntimeError(6);
    if (whole < 0 || whole > kMaxDepartment)
        RaiseArgumentError("Department must be between 0 and 999999999.");
    department_ = static_cast<int32_t>(whole);
}

void TcdRecord::SetJobNumber(std::string value) {
    if (value.size() > kMaxJobNumberLength) RaiseArgumentError("JobNumber cannot exceed 13 characters.");
    jobNumber_ = std::move(value);
}

void TcdRecord::SetPunchType(std::string_view value) {
    // With nothing but "P"s the search gives npos, and min turns that into the full length, since
    // remove_prefix may not go past the end. "PPI" becomes "I" and "PP" becomes empty.
    if (value != "P") value.remove_prefix(std::min(value.find_first_not_of('P'), value.size()));
    punchType_.assign(value);
}

void TcdRecord::SetAmount(const Variant& value) {
    const std::optional<double> number = NumericValue(value);
    if (!number) {
        amount_.reset();
        return;
    }
    // Checked while still a double, because casting a value beyond the float range is undefined.
    if (std::fabs(*number) > std::numeric_limits<float>::max()) throw classlib::RuntimeError(6);
    amount_ = static_cast<float>(*number);
}

// One value can feed both this and TimePart: from "2009/10/20 12:24" this keeps the day and
// TimePart the 12:24.
std::optional<OleDate> TcdRecord::DatePart(const Variant& value) {
    const std::optional<OleDate> date = DateOf(value);
    if (!date) return std::nullopt;
    return classlib::DateValue(*date);
}

std::optional<OleDate> TcdRecord::TimePart(const Variant& value) {
    const std::optional<OleDate> date = DateOf(value);
    if (!date) return std::nullopt;
    return classlib::TimeValue(*date);
}

bool TcdRecord::Equals(const TcdRecord& other) const {
    return clockNumber_ == other.clockNumber_ && sequenceNumber_ == other.sequenceNumber_ &&
           badgeId_ == other.badgeId_ && department_ == other.department_ && jobNumber_ == other.jobNumber_ &&
           level4_ == other.level4_ && level5_ == other.level5_ && punchType_ == other.punchType_ &&
           SameSecond(dateIn_, other.dateIn_) && SameSecond(timeIn_, other.timeIn_) &&
           SameSecond(dateOut_, other.dateOut_) && SameSecond(timeout_, other.timeout_) &&
           amount_ == other.amount_ && punchClass_ == other.punchClass_;
}

bool TcdRecord::Equals(const TcdRecord* other) const {
    if (!other) throw classlib::RuntimeError(91);
    return Equals(*other);
}

std::string TcdRecord::ToTcdString(int32_t quoting) const {
    std::string line;
    AppendTcdString(line, quoting);
    return line;
}

void TcdRecord::AppendTcdString(std::string& out, int32_t quoting) const {
    const bool quoted = quoting == 1;
    // Room for a usual line; a longer one still grows the string. Text already in out is kept,
    // which lets WriteRecords gather many lines in one string.
    out.reserve(out.size() + 128);
    // Each field opens with its separator (none before the first) and its quote.
    auto open = [&](bool first) {
        if (!first) out += ',';
        if (quoted) out += '"';
    };
    auto close = [&] {
        if (quoted) out += '"';
    };
    auto text = [&](const std::string& value, bool first = false) {
        open(first);
        out += value;
        close();
    };
    // A null still writes its separator and quotes, so the fields after it keep their positions.
    auto date = [&](const std::optional<OleDate>& value) {
        open(false);
        if (value) AppendDate(out, *value);
        close();
    };
    auto time = [&](const std::optional<OleDate>& value) {
        open(false);
        if (value) AppendTime(out, *value, includeSeconds_);
        close();
    };

    // The order of these calls is the line's format, and NewTcdRecord takes its arguments in the
    // same order. Only this first call omits the comma.
    text(clockNumber_, true);
    open(false);
    AppendNumber(out, sequenceNumber_);
    close();
    open(false);
    AppendNumber(out, badgeId_);
    close();
    open(false);
    // Null and 0 differ in the line: null leaves the field empty, 0 writes "0".
    if (department_) AppendNumber(out, *department_);
    close();
    text(jobNumber_);
    text(level4_);
    text(level5_);
    text(punchType_);
    date(dateIn_);
    time(timeIn_);
    date(dateOut_);
    time(timeout_);
    open(false);
    if (amount_) out += classlib::CStrSingle(*amount_);
    close();
    text(punchClass_);
}

TcdRecord NewTcdRecord(std::string_view clockNumber, int32_t sequenceNumber, int32_t badgeId,
                       const Variant& department, std::string_view jobNumber, std::string_view level4,
                       std::string_view level5, std::string_view punchType, const Variant& dateIn,
                       const Variant& timeIn, const Variant& dateOut, const Variant& timeout,
                       const Variant& amount, std::string_view punchClass, bool includeSeconds) {
    // If a setter raises, this local record is dropped and the caller gets none, never a
    // half-filled one.
    TcdRecord record;
    record.clockNumber_ = TrimSpaces(clockNumber);
    record.sequenceNumber_ = sequenceNumber;
    record.badgeId_ = badgeId;
    record.SetDepartment(department);
    // The factory keeps a longer job number: the setter's check is not made here.
    record.jobNumber_ = TrimSpaces(jobNumber);
    record.level4_ = TrimSpaces(level4);
    record.level5_ = TrimSpaces(level5);
    // Trimmed first, because a leading space would stop the removal of "P": " PI" would stay as it
    // is.
    record.SetPunchType(TrimSpaces(punchType));
    record.SetDateIn(dateIn);
    record.SetTimeIn(timeIn);
    record.SetDateOut(dateOut);
    record.SetTimeout(timeout);
    record.SetAmount(amount);
    record.punchClass_ = TrimSpaces(punchClass);
    record.includeSeconds_ = includeSeconds;
    return record;
}

}  // namespace qv
