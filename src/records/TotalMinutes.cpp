/*
 * Adds up worked minutes from punches given one at a time. A row either leaves an in waiting,
 * closes the waiting one or brings its own pair, and Count adds the difference to the total. The
 * waiting in lives on between calls, so rows must come in order and Reset must separate one series
 * from the next.
 */
#include "records/TotalMinutes.h"

#include <limits>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "records/IRecordSet.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

OleDate Required(const std::optional<OleDate>& moment) {
    if (!moment) throw classlib::RuntimeError(94);
    return *moment;
}

}  // namespace

void TotalMinutes::Add(IRecordSet& record) {
    const Variant type = record.Field(Variant("Punch Type"));
    // A Null or Empty type becomes empty text, which matches no branch and counts nothing.
    Add(type.IsNull() || type.IsEmpty() ? std::string() : classlib::CStr(type),
        record.Field(Variant("Date In")), record.Field(Variant("Time In")), record.Field(Variant("Date Out")),
        record.Field(Variant("Time Out")));
}

void TotalMinutes::Add(const std::string& punchType, const Variant& dateIn, const Variant& timeIn,
                       const Variant& dateOut, const Variant& timeOut) {
    if (punchType == "I") {
        inPending_ = true;
        pendingIn_ = Required(Moment(dateIn, timeIn));
    } else if (punchType == "O") {
        // Without a waiting in, the out is ignored before its date and time are looked at, so
        // empty ones do not raise here.
        if (!inPending_) return;
        inPending_ = false;
        Count(pendingIn_, Required(Moment(dateOut, timeOut)));
    } else if (punchType == "C" || punchType == "E") {
        inPending_ = false;
        Count(Required(Moment(dateIn, timeIn)), Required(Moment(dateOut, timeOut)));
    }
}

void TotalMinutes::Count(OleDate from, OleDate to) {
    // The sum is made in 64 bits so that the range can be tested before narrowing; a refused sum
    // leaves total_ as it was.
    const int64_t sum = static_cast<int64_t>(total_) + MinutesBetween(from, to);
    if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min()) {
        throw classlib::RuntimeError(6);
    }
    total_ = static_cast<int32_t>(sum);
}

void TotalMinutes::Reset() {
    total_ = 0;
    inPending_ = false;
    pendingIn_ = OleDate();
}

std::optional<OleDate> TotalMinutes::Moment(const Variant& date, const Variant& time) {
    auto empty = [](const Variant& v) { return v.IsNull() || v.IsEmpty(); };
    if (empty(date) || empty(time)) return std::nullopt;
    return classlib::FromLinearSeconds(classlib::ToLinearSeconds(classlib::CDate(date)) +
                                       classlib::ToLinearSeconds(classlib::CDate(time)));
}

int64_t TotalMinutes::MinutesBetween(OleDate from, OleDate to) {
    // "n" is the interval for minutes, as "m" means months; 08:00:59 to 09:00:00 gives 60.
    return classlib::DateDiff("n", from, to);
}

}  // namespace qv
