/*
 * Turns a value into text by a VB pattern, in three stages. Format first tries the whole pattern
 * as a named format, then asks whether it holds any date letter, and otherwise hands it to
 * NumberPattern. A date pattern is cut into tokens by Tokenize; FormatDate walks them, settles
 * what depends on neighbours or on the whole pattern (minute or month, 12 or 24 hours), and lets
 * DateToken write each run of letters. Composite runs such as ddddd go back through FormatDate
 * with a longer pattern.
 */
#include "platform/classlib/VbFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/NumberPattern.h"
#include "platform/classlib/VbDate.h"

namespace classlib {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only s is lowered, so word must be given in lower case. i must not be past the end of s, or the
// unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view s, size_t i, std::string_view word) {
    return s.size() - i >= word.size() && Lower(s.substr(i, word.size())) == word;
}

// letter and count are set for Letters only, text for the other two kinds.
struct Token {
    // A run of one letter ("mm" is 'm' x2), a marker, or literal text.
    enum class Kind { Letters, AmPm, Literal } kind;
    char letter = 0;
    int count = 0;
    std::string text;  // literal text, or the marker as written
};

// Splits a pattern from left to right: "hh:mm" becomes h x2, the literal ":", m x2. Characters
// that start no marker, letter run, escape or quote are literal text, so no pattern is rejected.
std::vector<Token> Tokenize(std::string_view p) {
    std::vector<Token> tokens;
    // Joins neighbouring literal pieces into one token, so an escaped, a quoted and a plain
    // character in a row end up together.
    auto literal = [&](std::string_view text) {
        if (tokens.empty() || tokens.back().kind != Token::Kind::Literal)
            tokens.push_back({Token::Kind::Literal, 0, 0, ""});
        tokens.back().text += text;
    };
    for (size_t i = 0; i < p.size();) {
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
        if (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p")) {
            const size_t len = StartsWithNoCase(p, i, "am/pm") ? 5 : 3;
            tokens.push_back({Token::Kind::AmPm, 0, 0, std::string(p.substr(i, len))});
            i += len;
        } else if (StartsWithNoCase(p, i, "ampm")) {
            // Stored in capitals however it was written; AmPmText knows this marker by that exact
            // text.
            tokens.push_back({Token::Kind::AmPm, 0, 0, "AMPM"});
            i += 4;
        } else if (std::string_view("dmyhnswqct").find(lc) != std::string_view::npos) {
            size_t j = i;
            while (j < p.size() && std::tolower(static_cast<unsigned char>(p[j])) == lc) ++j;
            int count = static_cast<int>(j - i);
            // Longest runs a letter has; a longer run is split.
            const int most = lc == 'd'                ? 6
                             : lc == 'm'              ? 4
                             : lc == 'y'              ? 4
                             : lc == 't'              ? 5
                             : lc == 'c' || lc == 'q' ? 1
                                                      : 2;
            // "yyy" is taken as yy, and the third y is left for the next round as a day of the
            // year: 5 March 2009 gives "09" and then "64".
            if (lc == 'y' && count == 3) count = 2;
            count = std::min(count, most);
            tokens.push_back({Token::Kind::Letters, lc, count, ""});
            // Moves on by the shortened count, not to j, so the rest of a long run starts a new
            // token: "hhh" is hh followed by h.
            i += count;
        } else if (p[i] == '\\' && i + 1 < p.size()) {
            // A backslash at the very end has nothing to escape and falls to the last branch,
            // which prints it.
            literal(p.substr(i + 1, 1));
            i += 2;
        } else if (p[i] == '"') {
            // A quote that is never closed takes the rest of the pattern as literal text.
            const size_t end = p.find('"', i + 1);
            literal(p.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? p.size() : end + 1;
        } else {
            literal(p.substr(i, 1));
            ++i;
        }
    }
    return tokens;
}

// Null is allowed and means that the token has no neighbour on that side.
bool IsHour(const Token* t) {
    return t && t->kind == Token::Kind::Letters && t->letter == 'h';
}
bool IsSecond(const Token* t) {
    return t && t->kind == Token::Kind::Letters && t->letter == 's';
}

std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Declared ahead because DateToken and FormatDate call each other. The patterns DateToken passes
// back hold no composite run, so the recursion stops after one level.
std::string FormatDate(OleDate d, std::string_view pattern);

std::string DateToken(OleDate d, const Token& t, bool minute, bool twelveHour) {
    const int n = t.count;
    switch (t.letter) {
        case 'c':
            return CStr(d);
        case 'd':
            if (n == 1) return std::to_string(Day(d));
            if (n == 2) return Two(Day(d));
            if (n == 3) return WeekdayName(Weekday(d), true);
            if (n == 4) return WeekdayName(Weekday(d));
            return FormatDate(d, n == 5 ? "m/d/yyyy" : "dddd, mmmm d, yyyy");
        case 'm':
            if (minute) return n == 1 ? std::to_string(Minute(d)) : Two(Minute(d));
            if (n == 1) return std::to_string(Month(d));
            if (n == 2) return Two(Month(d));
            if (n == 3) return MonthName(Month(d), true);
            return MonthName(Month(d));
        case 'y':
            // The first of January is day 1, hence the + 1: 5 March 2009 is 63 days later and
            // gives 64.
            if (n == 1) return std::to_string(DateDiff("d", DateSerial(Year(d), 1, 1), d) + 1);
            if (n == 2) return Two(Year(d) % 100);
            return std::to_string(Year(d));
        case 'h': {
            int h = Hour(d);
            // Hours 0 and 12 both show as 12; 17 shows as 5.
            if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
            return n == 1 ? std::to_string(h) : Two(h);
        }
        case 'n':
            return n == 1 ? std::to_string(Minute(d)) : Two(Minute(d));
        case 's':
            return n == 1 ? std::to_string(Second(d)) : Two(Second(d));
        case 'w':
            if (n == 1) return std::to_string(Weekday(d));
            // One more than the Sundays passed since 1 January, so that day is in week 1 even when
            // the week is short: in 2009, week 2 starts on Sunday 4 January.
            return std::to_string(DateDiff("ww", DateSerial(Year(d), 1, 1), d) + 1);
        case 'q':
            return std::to_string((Month(d) - 1) / 3 + 1);
        case 't':
            // The inner pattern carries its own AM/PM marker, so ttttt shows 12-hour time whatever
            // the outer pattern uses. Fewer than five are printed as plain letters.
            return n == 5 ? FormatDate(d, "h:nn:ss AM/PM") : std::string(n, 't');
    }
    return "";
}

std::string AmPmText(OleDate d, const std::string& marker) {
    const bool pm = Hour(d) >= 12;
    if (marker == "AMPM") return pm ? "PM" : "AM";
    // The first letter alone sets the case of the result; the length then tells "am/pm" (5) from
    // "a/p" (3).
    const bool lower = std::islower(static_cast<unsigned char>(marker[0]));
    std::string text = marker.size() == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
    return lower ? Lower(text) : text;
}

std::string FormatDate(OleDate d, std::string_view pattern) {
    const std::vector<Token> tokens = Tokenize(pattern);
    bool twelveHour = false;
    // Needs a pass of its own, because the marker usually stands after the hours it changes.
    for (const Token& t : tokens) twelveHour = twelveHour || t.kind == Token::Kind::AmPm;
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Kind::Literal) {
            out += t.text;
        } else if (t.kind == Token::Kind::AmPm) {
            out += AmPmText(d, t.text);
        } else {
            bool minute = false;
            if (t.letter == 'm' && t.count <= 2) {
                const Token* before = nullptr;
                const Token* after = nullptr;
                // Looks for the nearest token on each side that is not literal. In "hh yyyy mm"
                // that is yyyy, so mm stays the month; in "hh:mm" the colon is skipped and mm is
                // the minute.
                for (size_t j = i; j-- > 0;)
                    if (tokens[j].kind != Token::Kind::Literal) {
                        before = &tokens[j];
                        break;
                    }
                for (size_t j = i + 1; j < tokens.size(); ++j)
                    if (tokens[j].kind != Token::Kind::Literal) {
                        after = &tokens[j];
                        break;
                    }
                minute = IsHour(before) || IsSecond(after);
            }
            out += DateToken(d, t, minute, twelveHour);
        }
    }
    return out;
}

// One date letter outside quotes and escapes is enough. A word in a digit pattern must therefore
// be quoted: a bare "0 units" counts as a date pattern because of its n, t and s.
bool IsDatePattern(std::string_view pattern) {
    for (const Token& t : Tokenize(pattern))
        if (t.kind != Token::Kind::Literal) return true;
    return false;
}

struct Named {
    const char* name;
    const char* pattern;
    bool date;
};

// Names are compared with the lowered pattern, so they must be in lower case here.
const Named kNamed[] = {
    {"long date", "dddd, mmmm d, yyyy", true},
    {"medium date", "dd-mmm-yy", true},
    {"short date", "m/d/yyyy", true},
    {"long time", "h:nn:ss AM/PM", true},
    {"medium time", "hh:nn AM/PM", true},
    {"short time", "hh:nn", true},
    {"currency", "$#,##0.00;($#,##0.00)", false},
    {"fixed", "0.00", false},
    {"standard", "#,##0.00", false},
    {"percent", "0.00%", false},
    {"scientific", "0.00E+00", false},
};

}  // namespace

std::string Format(const Variant& value, std::string_view pattern) {
    if (value.IsNull()) return "";
    // Stands outside the try block, so an error from CStr reaches the caller even for text.
    if (pattern.empty()) return CStr(value);
    const std::string name = Lower(pattern);
    try {
        if (name == "general date") return CStr(CDate(value));
        // Has to come before the date letter test: "Currency" and "Fixed" contain c, n and d and
        // would be taken for date patterns.
        for (const Named& n : kNamed)
            if (name == n.name)
                return n.date ? FormatDate(CDate(value), n.pattern)
                              : NumberPattern::Format(CDbl(value), n.pattern, true);
        if (name == "general number") return CStr(CDbl(value));
        if (name == "yes/no") return CDbl(value) != 0 ? "Yes" : "No";
        if (name == "true/false") return CDbl(value) != 0 ? "True" : "False";
        if (name == "on/off") return CDbl(value) != 0 ? "On" : "Off";

        if (IsDatePattern(pattern)) {
            // Numbers, and text that reads as a number, are used as serial dates: 0.5 under
            // "hh:nn" gives "12:00". Dates and other text go through CDate.
            const bool numeric = value.IsText() ? IsNumeric(value) : !value.IsDate();
            return FormatDate(numeric ? OleDate(CDbl(value)) : CDate(value), pattern);
        }
        if (value.IsText() && !IsNumeric(value)) return value.AsString();
        // A date under a digit pattern is shown as its serial number: 2 January 2008 under "0" is
        // "39449".
        return NumberPattern::Format(value.IsDate() ? value.AsDate().value : CDbl(value), pattern, true);
    } catch (const RuntimeError&) {
        // Like the runtime: a text that does not convert is shown as it is.
        if (value.IsText()) return value.AsString();
        // A value that is not text has no written form to fall back on, so its error goes to the
        // caller.
        throw;
    }
}

}  // namespace classlib
