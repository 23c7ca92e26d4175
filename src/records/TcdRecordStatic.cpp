#include "records/TcdRecordStatic.h"

#include <array>
#include <optional>

#include "core/TextNumberReader.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {

using classlib::OleDate;
using classlib::Variant;

constexpr size_t kFieldCount = 14;

// The keypad digit of each character; 0 drops the character.
constexpr std::array<char, 256> MakeKeypad() {
    std::array<char, 256> table{};
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = c;
    const char* const groups[] = {"ABC2", "DEF3", "GHI4", "JKL5", "MNO6",
                                  "PRS7", "TUV8", "WXY9", "QZ.1", "- 0"};
    for (const char* group : groups) {
        size_t last = 0;
        while (group[last + 1]) ++last;
        for (size_t i = 0; i < last; ++i) table[static_cast<unsigned char>(group[i])] = group[last];
    }
    return table;
}
constexpr std::array<char, 256> kKeypad = MakeKeypad();

// The number a text begins with, rounded half to even; beyond 32 bits is error 6.
int32_t WholeNumber(std::string_view text) {
    return classlib::CLng(Variant(classlib::Val(text)));
}

// A run of minDigits to maxDigits digits at pos.
bool ReadDigits(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value) {
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos - start >= minDigits && (pos == text.size() || text[pos] < '0' || text[pos] > '9');
}

bool ReadChar(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The forms the program writes itself, "yyyy/m/d" and "HH:nn[:ss]", are read
// here without the general date parser, which gives the same values for them;
// this keeps reading a punch file fast.
std::optional<OleDate> ReadWrittenDate(std::string_view text) {
    size_t pos = 0;
    int year, month, day;
    if (!ReadDigits(text, pos, 4, 4, year) || !ReadChar(text, pos, '/') ||
        !ReadDigits(text, pos, 1, 2, month) || !ReadChar(text, pos, '/') ||
        !ReadDigits(text, pos, 1, 2, day) || pos != text.size())
        return std::nullopt;
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const OleDate date = classlib::DateSerial(year, month, day);
    if (classlib::Day(date) != day) return std::nullopt;  // 30 February and the like: the parser decides
    return date;
}

std::optional<OleDate> ReadWrittenTime(std::string_view text) {
    size_t pos = 0;
    int hour, minute, second = 0;
    if (!ReadDigits(text, pos, 1, 2, hour) || !ReadChar(text, pos, ':') ||
        !ReadDigits(text, pos, 2, 2, minute))
        return std::nullopt;
    if (pos < text.size() && (!ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, 2, second)))
        return std::nullopt;
    if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return classlib::TimeSerial(hour, minute, second);
}

// The date rule of the record: a text that reads as a date, a time or both.
std::optional<OleDate> ReadDateOrTime(std::string_view text) {
    if (auto date = ReadWrittenDate(text)) return date;
    if (auto time = ReadWrittenTime(text)) return time;
    // Digits and blanks alone are never a date; the packed forms are.
    if (text.find_first_not_of("0123456789 ") == std::string_view::npos) return std::nullopt;
    return classlib::TryParseDate(text);
}

// A date or time text, else yymmdd with carry; any other text is null.
Variant ReadDateField(std::string_view text) {
    if (auto date = ReadDateOrTime(text)) return Variant(*date);
    if (text.size() != 6) return Variant::Null();
    TextNumberReader reader = NewTextNumberReader(std::string(text), 2);
    const int32_t year = reader.Read();
    const int32_t month = reader.Read();
    const int32_t day = reader.Read();
    return Variant(classlib::DateSerial(year, month, day));
}

// A date or time text, else hhmm with carry; any other text is null.
Variant ReadTimeField(std::string_view text) {
    if (auto date = ReadDateOrTime(text)) return Variant(*date);
    if (text.size() != 4) return Variant::Null();
    TextNumberReader reader = NewTextNumberReader(std::string(text), 2);
    const int32_t hour = reader.Read();
    const int32_t minute = reader.Read();
    return Variant(classlib::TimeSerial(hour, minute, 0));
}

}  // namespace

TcdRecord TcdRecordStatic::Parse(std::string_view line) {
    std::string unquoted;
    std::string_view rest = line;
    if (line.find('"') != std::string_view::npos) {
        unquoted.reserve(line.size());
        for (char c : line)
            if (c != '"') unquoted += c;
        rest = unquoted;
    }

    std::array<std::string_view, kFieldCount> fields;
    size_t count = 0;
    for (size_t start = 0; count < kFieldCount;) {
        const size_t comma = rest.find(',', start);
        fields[count++] = rest.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    auto field = [&](size_t index) {
        if (index >= count) throw classlib::RuntimeError(9);
        return fields[index];
    };

    const int32_t sequenceNumber = WholeNumber(field(1));
    const int32_t badgeId = WholeNumber(ConvertLettersToNumbers(field(2)));
    const Variant department(ConvertLettersToNumbers(field(3)));
    const Variant dateIn = ReadDateField(field(8));
    const Variant timeIn = ReadTimeField(field(9));
    const Variant dateOut = ReadDateField(field(10));
    const Variant timeout = ReadTimeField(field(11));
    const Variant amount{std::string(field(12))};
    const std::string_view punchClass = field(13);
    return NewTcdRecord(field(0), sequenceNumber, badgeId, department, field(4), field(5), field(6), field(7),
                        dateIn, timeIn, dateOut, timeout, amount, punchClass, false);
}

std::string TcdRecordStatic::ConvertLettersToNumbers(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (const char digit = kKeypad[static_cast<unsigned char>(c)]) digits += digit;
    return digits;
}

}  // namespace qv
