/*
 * Turns a raw ZON 2.x punch line into quoted TCD fields and tells the two forms apart. format
 * splits the line, rewrites punch type, dates and times in place by position, and joins the fields
 * again in quotes. The converters change a field only when it has the exact raw length and raise
 * on bad digits or ranges. The two checks count quotes and commas and do not look at the values.
 */
#include "records/Zon2xToTcdFormatter.h"

#include <algorithm>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {

// Positions count from 0 in the raw line, which has no clock number in front.
constexpr size_t kPunchType = 6;
constexpr size_t kDateIn = 7;
constexpr size_t kTimeIn = 8;
constexpr size_t kDateOut = 9;
constexpr size_t kTimeOut = 10;

// True for empty text too; the callers check the length first.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs two digits at this position; callers test that before using the result.
int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Error 9 stands in for reading past the end when the line has too few fields.
std::string& FieldAt(std::vector<std::string>& fields, size_t index) {
    if (index >= fields.size()) throw classlib::RuntimeError(9);
    return fields[index];
}

// yymmdd becomes mm/dd/yy when it is a real day.
void ConvertDate(std::string& field) {
    if (field.size() != 6) return;
    // A non-digit gives year -1 and so month 0, which fails the range test below without any digit
    // being read.
    const int year = AllDigits(field) ? TwoDigits(field, 0) : -1;
    const int month = year < 0 ? 0 : TwoDigits(field, 2);
    const int day = year < 0 ? 0 : TwoDigits(field, 4);
    bool valid = month >= 1 && month <= 12 && day >= 1;
    if (valid) {
        const classlib::OleDate first = classlib::DateSerial(year, month, 1);
        // Day 0 of the next month is the last day of this one, with the year taken from the date
        // built above. For 090229 that is 28, so 29 is refused.
        valid = day <= classlib::Day(classlib::DateSerial(classlib::Year(first), month + 1, 0));
    }
    if (!valid)
        throw classlib::RuntimeError(Zon2xToTcdFormatter::kInvalidValueError, "Invalid date value(s).");
    field = field.substr(2, 2) + "/" + field.substr(4, 2) + "/" + field.substr(0, 2);
}

// hhmm becomes hh:mm when it is a time of day.
void ConvertTime(std::string& field) {
    // An empty time, as on the unused side of a punch, passes through unchanged.
    if (field.size() != 4) return;
    if (!AllDigits(field) || TwoDigits(field, 0) > 23 || TwoDigits(field, 2) > 59) {
        throw classlib::RuntimeError(Zon2xToTcdFormatter::kInvalidValueError, "Invalid time value(s).");
    }
    field = field.substr(0, 2) + ":" + field.substr(2, 2);
}

}  // namespace

std::vector<std::string> Zon2xToTcdFormatter::Fields(std::string_view line) {
    // Starts with one field, so an empty line gives one empty field and n commas give n + 1
    // fields.
    std::vector<std::string> fields(1);
    for (char c : line) {
        // Quotes carry no meaning here: a comma between quotes still splits, and blanks inside a
        // field are lost too.
        if (c == '"' || c == ' ') continue;
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Zon2xToTcdFormatter::format(std::string_view line) const {
    std::vector<std::string> fields = Fields(line);
    // A reference into the vector, so the erase below changes the field that is joined later; the
    // vector must not grow in between.
    std::string& punchType = FieldAt(fields, kPunchType);
    if (punchType == "PC" || punchType == "PI" || punchType == "PE" || punchType == "PO")
        punchType.erase(0, 1);
    ConvertDate(FieldAt(fields, kDateIn));
    ConvertTime(FieldAt(fields, kTimeIn));
    ConvertDate(FieldAt(fields, kDateOut));
    // The highest position read, 10, is what makes 11 fields the minimum. Fields beyond it are
    // copied as they are.
    ConvertTime(FieldAt(fields, kTimeOut));

    std::string out = "\"";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += "\",\"";
        out += fields[i];
    }
    return out + "\"";
}

bool Zon2xToTcdFormatter::AlreadyFormatted(std::string_view line) const {
    if (std::count(line.begin(), line.end(), '"') != 2 * kFieldCount) return false;
    if (std::count(line.begin(), line.end(), ',') != kFieldCount - 1) return false;
    size_t start = 0;
    // The <= lets a trailing comma yield a last empty part, which is then refused.
    while (start <= line.size()) {
        size_t end = line.find(',', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view part = line.substr(start, end - start);
        if (part.empty() || part.front() != '"' || part.back() != '"') return false;
        start = end + 1;
    }
    return true;
}

bool Zon2xToTcdFormatter::Formattable(std::string_view line) const {
    // A formatted line has 12 commas as well, so this alone does not tell a raw line from a
    // finished one.
    return std::count(line.begin(), line.end(), ',') == kFieldCount - 1;
}

}  // namespace qv
