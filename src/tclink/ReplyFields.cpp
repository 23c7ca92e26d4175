/*
 * Splits a reply line once, at construction, and converts fields on request. Every conversion
 * fetches its field through Text, so a missing field raises the same error 9 everywhere.
 */
#include "tclink/ReplyFields.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace tclink {

namespace {

// Two-digit parts as VB's Left, Mid and Right take them, each an Integer.
int16_t Part(const std::string& text, size_t which) {
    // Gives "24", "03" and "15" for "240315". The last part counts from the end, so shorter text
    // overlaps: "93015" gives 93, 01 and 15.
    std::string part;
    if (which == 0) part = text.substr(0, 2);
    else if (which == 1) part = text.size() > 2 ? text.substr(2, 2) : std::string();
    else part = text.size() > 2 ? text.substr(text.size() - 2) : text;
    return classlib::CInt(classlib::Variant(std::move(part)));
}

}  // namespace

// For example, "(1,a,,b)" becomes the fields 1, a, an empty one and b.
ReplyFields::ReplyFields(std::string_view line) : fields_(classlib::Strings::Split(classlib::Strings::Trim(line, "()"), ',')) {}

const std::string& ReplyFields::Text(size_t index) const {
    if (index >= fields_.size()) throw classlib::RuntimeError(9);
    return fields_[index];
}

int32_t ReplyFields::Long(size_t index) const {
    return classlib::CLng(classlib::Variant(Text(index)));
}

uint8_t ReplyFields::Byte(size_t index) const {
    // Rounds before the range check, halves going to the even number: 255.4 is accepted as 255,
    // while 255.5 becomes 256 and raises error 6.
    double value = classlib::RoundHalfEven(classlib::CDbl(classlib::Variant(Text(index))));
    if (value < 0 || value > 255) throw classlib::RuntimeError(6);
    return static_cast<uint8_t>(value);
}

classlib::OleDate ReplyFields::DateAndTime(size_t dateIndex, size_t timeIndex) const {
    const std::string& date = Text(dateIndex);
    const int year = Part(date, 0), month = Part(date, 1), day = Part(date, 2);
    const std::string& time = Text(timeIndex);
    const int hour = Part(time, 0), minute = Part(time, 1), second = Part(time, 2);
    return classlib::DateTimeSerial(year, month, day, hour, minute, second);
}

}  // namespace tclink
