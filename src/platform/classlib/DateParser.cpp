/*
 * Reads a date, a time or both from free text. The text is first cut into tokens; a time at either
 * end is then taken out, and what remains must read wholly as a numeric date or as one with a
 * month name. Day and time are joined as seconds at the end. The time has to go first, because
 * both date readers refuse a colon. Failure travels up as an empty optional, and only ParseDate
 * turns it into an exception.
 */
#include "platform/classlib/DateParser.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {

namespace {

// The digit count is kept beside the value because it decides what may be a year: "08" is a short
// year to be windowed, "2008" is taken as it stands.
struct Token {
    enum class Kind { Number, Word, Sep } kind = Kind::Sep;
    int64_t number = 0;
    int digits = 0;
    std::string word;  // lower case
    char sep = 0;
};

// Blanks leave no token, so "8:30am" and "8:30 AM" give the same list. On false the list may be
// partly filled and must not be used.
bool Tokenize(std::string_view text, std::vector<Token>& tokens) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (std::isdigit(c)) {
            Token t;
            t.kind = Token::Kind::Number;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                // Nine digits at most keep the value below 1,000,000,000, so the sum cannot
                // overflow and later casts to int fit.
                if (++t.digits > 9) return false;
                t.number = t.number * 10 + (text[i++] - '0');
            }
            tokens.push_back(t);
        } else if (std::isalpha(c)) {
            Token t;
            t.kind = Token::Kind::Word;
            while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
                t.word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
            tokens.push_back(t);
        } else if (c == '/' || c == '-' || c == ':' || c == ',' || c == '.') {
            // A point becomes a token here, but no time takes it in and both date readers refuse
            // it, so "2.5" is no date.
            Token t;
            t.kind = Token::Kind::Sep;
            t.sep = static_cast<char>(c);
            tokens.push_back(t);
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// An index past the end answers false here and in IsNumber, which lets the callers look ahead
// without checking the size.
bool IsSep(const std::vector<Token>& t, size_t i, char c) {
    return i < t.size() && t[i].kind == Token::Kind::Sep && t[i].sep == c;
}
bool IsNumber(const std::vector<Token>& t, size_t i) {
    return i < t.size() && t[i].kind == Token::Kind::Number;
}

// 0 for "am", 12 for "pm", -1 for any other word.
int Meridiem(const std::vector<Token>& t, size_t i) {
    if (i >= t.size() || t[i].kind != Token::Kind::Word) return -1;
    const std::string& w = t[i].word;
    if (w == "am" || w == "a") return 0;
    if (w == "pm" || w == "p") return 12;
    return -1;
}

// The tokens from begin up to, but not including, end make up the time; seconds counts from
// midnight, 0 to 86399.
struct TimeMatch {
    size_t begin = 0, end = 0;
    int64_t seconds = 0;
};

// A time starting at token i: h:nn[:ss][ am/pm] or h am/pm.
std::optional<TimeMatch> MatchTime(const std::vector<Token>& t, size_t i) {
    if (!IsNumber(t, i)) return std::nullopt;
    int64_t h = t[i].number, n = 0, s = 0;
    size_t j = i + 1;
    const bool colon = IsSep(t, j, ':');
    if (colon) {
        if (!IsNumber(t, j + 1)) return std::nullopt;
        n = t[j + 1].number;
        j += 2;
        if (IsSep(t, j, ':')) {
            if (!IsNumber(t, j + 1)) return std::nullopt;
            s = t[j + 1].number;
            j += 2;
        }
    }
    const int meridiem = Meridiem(t, j);
    // A word that is no AM/PM mark is left for the date, as "jan" in "8:30 Jan 2". Without a colon
    // the mark is required, or each bare number would pass as an hour.
    if (meridiem >= 0)
        ++j;
    else if (!colon)
        return std::nullopt;
    if (t[i].digits > 2 || n > 59 || s > 59) return std::nullopt;
    if (meridiem >= 0) {
        if (h > 12) return std::nullopt;
        // The remainder maps 12 to 0 before the half day is added: 12 am is hour 0, 12 pm is 12, 9
        // pm is 21.
        h = h % 12 + meridiem;
    } else if (h > 23) {
        return std::nullopt;
    }
    return TimeMatch{i, j, h * 3600 + n * 60 + s};
}

// Expects the lower-case words Tokenize makes. Takes the full name, its first three letters or
// "sept", and gives 0 for anything else, such as "janu".
int MonthFromName(const std::string& word) {
    static const char* const kNames[] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        const std::string name = kNames[m];
        if (word == name || word == name.substr(0, 3) || (m == 8 && word == "sept")) return m + 1;
    }
    return 0;
}

int64_t WindowYear(const Token& t) {
    if (t.digits > 2) return t.number;
    return t.number < 30 ? 2000 + t.number : 1900 + t.number;
}

// No day exceeds 31, so a larger number, or one written with three or more digits, can only be
// meant as a year.
bool YearLike(const Token& t) {
    return t.digits > 2 || t.number > 31;
}

bool ValidDate(int64_t y, int64_t m, int64_t d) {
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    // Day 0 of the following month is the last day of this one: for February 2008 that is 29.
    // December asks for month 13, which relies on DateSerial carrying over into the next year.
    return d <= Day(DateSerial(static_cast<int>(y), static_cast<int>(m) + 1, 0));
}

// Gives whole days since 30 December 1899. "13/1/2008" fails as month 13 and is read as 13
// January; "13/13/2008" fails both ways. The swap cannot alter a named month, since a day that
// month lacks is 0 or above 28 and so is no month either.
std::optional<int64_t> MakeDate(int64_t y, int64_t m, int64_t d) {
    if (!ValidDate(y, m, d)) {
        // Like the runtime, read day/month when month/day cannot be a date.
        if (!ValidDate(y, d, m)) return std::nullopt;
        std::swap(m, d);
    }
    return static_cast<int64_t>(
        DateSerial(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)).value);
}

// Numbers separated by one kind of separator, "/" or "-".
std::optional<int64_t> NumericDate(const std::vector<Token>& t) {
    std::vector<Token> nums;
    char sep = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i % 2 == 0) {
            if (t[i].kind != Token::Kind::Number) return std::nullopt;
            nums.push_back(t[i]);
        } else {
            if (t[i].kind != Token::Kind::Sep || (t[i].sep != '/' && t[i].sep != '-')) return std::nullopt;
            // Mixed separators are refused, as in "1/2-2008".
            if (sep && t[i].sep != sep) return std::nullopt;
            sep = t[i].sep;
        }
    }
    // An even count means that the text ends in a separator, as "1/2/" does.
    if (t.size() % 2 == 0) return std::nullopt;
    if (nums.size() == 3) {
        // A leading year is used without windowing, so "45/1/2" asks for year 45, which ValidDate
        // refuses.
        if (YearLike(nums[0])) return MakeDate(nums[0].number, nums[1].number, nums[2].number);
        return MakeDate(WindowYear(nums[2]), nums[0].number, nums[1].number);
    }
    if (nums.size() == 2) {
        // With two numbers a year on either side means the first of that month: "2/1900" is 1
        // February 1900. Otherwise they are month and day in the clock's year, so "2/29" reads
        // only in a leap year.
        if (YearLike(nums[1])) return MakeDate(WindowYear(nums[1]), nums[0].number, 1);
        if (nums[0].digits > 2) return MakeDate(nums[0].number, nums[1].number, 1);
        return MakeDate(Year(Now()), nums[0].number, nums[1].number);
    }
    return std::nullopt;
}

// A month name with a day and/or a year, separated by blanks, ",", "-" or "/".
std::optional<int64_t> NamedDate(const std::vector<Token>& t) {
    // The order of the parts is free, but a second word, even another month, refuses the text.
    int month = 0;
    std::vector<Token> nums;
    for (const Token& tok : t) {
        if (tok.kind == Token::Kind::Word) {
            if (month) return std::nullopt;
            month = MonthFromName(tok.word);
            if (!month) return std::nullopt;
        } else if (tok.kind == Token::Kind::Number) {
            nums.push_back(tok);
        } else if (tok.sep == ':' || tok.sep == '.') {
            return std::nullopt;
        }
    }
    if (!month || nums.empty() || nums.size() > 2) return std::nullopt;
    if (nums.size() == 1) {
        if (YearLike(nums[0])) return MakeDate(WindowYear(nums[0]), month, 1);
        return MakeDate(Year(Now()), month, nums[0].number);
    }
    // The year is taken from the front only when the first number alone looks like one, as in
    // "2008 Jan 2". Otherwise it comes last, so "2 Jan 08" is 2008.
    if (YearLike(nums[0]) && !YearLike(nums[1])) return MakeDate(WindowYear(nums[0]), month, nums[1].number);
    return MakeDate(WindowYear(nums[1]), month, nums[0].number);
}

}  // namespace

std::optional<OleDate> TryParseDate(std::string_view text) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens) || tokens.empty()) return std::nullopt;

    // The time stands at the start or at the end.
    std::optional<TimeMatch> time;
    // Going left to right finds "8:10:05" whole before "10:05" is tried. In "1/2/2008 8:30 9:30"
    // the first time touches neither end, so the second is taken, and the leftover colon then
    // makes the date fail.
    for (size_t i = 0; i < tokens.size() && !time; ++i) {
        auto m = MatchTime(tokens, i);
        if (m && (m->begin == 0 || m->end == tokens.size())) time = m;
    }
    std::vector<Token> dateTokens;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (!time || i < time->begin || i >= time->end) dateTokens.push_back(tokens[i]);
    // A comma may stand between the date and the time.
    if (time && !dateTokens.empty()) {
        // NumericDate accepts no comma, so "1/2/2008, 8:30" would fail if it stayed.
        if (time->begin == 0 && IsSep(dateTokens, 0, ','))
            dateTokens.erase(dateTokens.begin());
        else if (IsSep(dateTokens, dateTokens.size() - 1, ','))
            dateTokens.pop_back();
    }

    int64_t day = 0;
    if (!dateTokens.empty()) {
        // At most one of the two can succeed: NumericDate refuses words and NamedDate needs one.
        auto d = NumericDate(dateTokens);
        if (!d) d = NamedDate(dateTokens);
        if (!d) return std::nullopt;
        day = *d;
    } else if (!time) {
        return std::nullopt;
    }
    // Before day zero a time cannot simply be added to the day value: 6 AM on 29 December 1899 is
    // -1.25, not -0.75. The sum is therefore made in seconds, here -86400 + 21600 = -64800, and
    // FromLinearSeconds makes the date of it.
    return FromLinearSeconds(static_cast<double>(day * 86400 + (time ? time->seconds : 0)));
}

bool TryParseDate(std::string_view text, OleDate& result) {
    auto d = TryParseDate(text);
    // On failure the caller's value stays as it was.
    if (d) result = *d;
    return d.has_value();
}

OleDate ParseDate(std::string_view text) {
    auto d = TryParseDate(text);
    if (!d) throw FormatException("String was not recognized as a valid DateTime.");
    return *d;
}

}  // namespace classlib
