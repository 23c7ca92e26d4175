/*
 * Turns a number and a digit pattern into text in two passes. The pattern is split into sections,
 * the one that fits the value is parsed into items, and a first pass over the items counts places,
 * scaling and exponent zeros. With those counts the value is scaled and rounded to decimal digits,
 * and a second pass over the same items sets the digits among the literals. Rounding works on
 * decimal text rather than on the binary value.
 */
#include "platform/classlib/NumberPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace classlib {

namespace {

struct Item {
    enum class Kind { Zero, Hash, Point, Comma, Percent, Exponent, Literal } kind;
    std::string text;  // literal text; for Exponent "E+" / "e-" etc.
};

// Splits at semicolons outside quotes and escapes. Quotes and backslashes stay in the sections
// because Parse reads them again, and even an empty pattern gives one section.
std::vector<std::string> Sections(std::string_view pattern) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '\\' && i + 1 < pattern.size()) {
            sections.back() += c;
            ++i;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += pattern[i];
    }
    return sections;
}

std::vector<Item> Parse(std::string_view s) {
    std::vector<Item> items;
    auto literal = [&](std::string_view text) {
        if (items.empty() || items.back().kind != Item::Kind::Literal)
            items.push_back({Item::Kind::Literal, ""});
        items.back().text += text;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '0')
            items.push_back({Item::Kind::Zero, ""});
        else if (c == '#')
            items.push_back({Item::Kind::Hash, ""});
        else if (c == '.')
            items.push_back({Item::Kind::Point, ""});
        else if (c == ',')
            items.push_back({Item::Kind::Comma, ""});
        else if (c == '%')
            items.push_back({Item::Kind::Percent, ""});
        else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // An E is an exponent only with a sign right after it; otherwise it falls through to
            // plain text.
            items.push_back({Item::Kind::Exponent, std::string(s.substr(i, 2))});
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            literal(s.substr(++i, 1));
        } else if (c == '"' || c == '\'') {
            const size_t end = s.find(c, i + 1);
            literal(s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? s.size() : end;
        } else {
            literal(s.substr(i, 1));
        }
    }
    return items;
}

bool IsPlace(const Item& it) {
    return it.kind == Item::Kind::Zero || it.kind == Item::Kind::Hash;
}

}  // namespace

// Prints 15 significant digits and rounds that text: 2.345 to 2 places sees "234500000000000",
// finds a 5 at index 3 and gives 2.35. Zero, NaN and infinity give zero digits.
NumberPattern::Decimal NumberPattern::ToDecimal(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    const double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a)) return {"0", std::string(decimals, '0')};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", a);
    std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 14);
    int point = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // digits before the point
    // The number of leading digits to keep. It is negative when the first digit lies too far right
    // to affect the rounding, as for 0.001 to 1 place (point -2, keep -1), and the result is then
    // zero.
    const int keep = point + decimals;
    if (keep < 0) return {"0", std::string(decimals, '0')};
    if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            // Carries through trailing nines. When the carry runs off the front, a 1 is put there
            // and the point moves right, so 9.996 to 2 places goes from "999" to "1000" and reads
            // 10.00.
            int i = keep - 1;
            for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
            if (i >= 0)
                ++digits[i];
            else
                digits.insert(digits.begin(), '1'), ++point;
        }
    } else {
        digits.append(keep - digits.size(), '0');
    }
    Decimal d;
    if (point > 0) {
        d.integer = digits.substr(0, point);
        d.fraction = digits.substr(point);
    } else {
        d.integer = "0";
        d.fraction = std::string(-point, '0') + digits;
    }
    const size_t nz = d.integer.find_first_not_of('0');
    d.integer = nz == std::string::npos ? "0" : d.integer.substr(nz);
    d.fraction.resize(decimals, '0');
    return d;
}

std::string NumberPattern::GroupThousands(const std::string& digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        if ((n - 1 - i) % 3 == 0 && i + 1 < n) out += ',';
    }
    return out;
}

std::string NumberPattern::Format(double value, std::string_view pattern, bool keepBarePoint) {
    const std::vector<std::string> sections = Sections(pattern);
    std::string section = sections[0];
    bool sign = value < 0;
    // A section for negatives takes the place of the minus sign, so -5 with "0;(0)" gives "(5)";
    // an empty one is passed over and the first section is used with the sign. The third section
    // is picked by the value before rounding, so 0.001 does not use it.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty())
        section = sections[1], sign = false;
    else if (value == 0 && sections.size() >= 3 && !sections[2].empty())
        section = sections[2];
    const std::vector<Item> items = Parse(section);

    // Shape of the pattern.
    int intPlaces = 0, intZeros = 0, maxDec = 0, minDec = 0, expZeros = 0;
    bool point = false, thousands = false, seenZero = false;
    int scale = 0, percent = 0;
    const Item* exponent = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (exponent) {
            if (it.kind == Item::Kind::Zero) ++expZeros;
        } else if (IsPlace(it) && !point) {
            ++intPlaces;
            seenZero = seenZero || it.kind == Item::Kind::Zero;
            // Every place from the leftmost 0 on must print a digit, so "#0##" asks for three and
            // 5 becomes "005".
            if (seenZero) ++intZeros;
        } else if (IsPlace(it)) {
            ++maxDec;
            if (it.kind == Item::Kind::Zero) minDec = maxDec;
        } else if (it.kind == Item::Kind::Point) {
            point = true;
        } else if (it.kind == Item::Kind::Comma && !point) {
            // Only the direct neighbours count: "#,##0" groups, while "0," divides by 1000 and
            // shows 12345 as 12.
            const bool placeBefore = i > 0 && IsPlace(items[i - 1]);
            const bool placeAfter = i + 1 < items.size() && IsPlace(items[i + 1]);
            if (placeBefore && placeAfter)
                thousands = true;
            else if (placeBefore)
                ++scale;
        } else if (it.kind == Item::Kind::Percent) {
            ++percent;
        } else if (it.kind == Item::Kind::Exponent) {
            exponent = &it;
        }
    }

    double a = std::fabs(value) * std::pow(100.0, percent) / std::pow(1000.0, scale);
    int exp = 0;
    if (exponent && a != 0) {
        // Picks the exponent that leaves as many integer digits as the pattern has places, at
        // least one: 12345 with "00.0E+0" becomes 12.345 and exponent 3. Rounding can still add a
        // digit, as 9.99 to 10.0, and the check below then raises the exponent by one.
        exp = static_cast<int>(std::floor(std::log10(a))) - (std::max(intPlaces, 1) - 1);
        if (ToDecimal(a / std::pow(10.0, exp), maxDec).integer.size() >
            static_cast<size_t>(std::max(intPlaces, 1)))
            ++exp;
        a /= std::pow(10.0, exp);
    }
    Decimal d = ToDecimal(a, maxDec);
    while (static_cast<int>(d.fraction.size()) > minDec && d.fraction.back() == '0') d.fraction.pop_back();
    // A lone zero is dropped when no 0 place asks for it, so 0.5 with "#.##" prints ".5".
    std::string digits = d.integer == "0" && intZeros == 0 ? "" : d.integer;
    if (static_cast<int>(digits.size()) < intZeros) digits.insert(0, intZeros - digits.size(), '0');
    // Grouping comes after the padding so that the added zeros are grouped too: 5 with "0,000"
    // gives "0,005".
    if (thousands) digits = GroupThousands(digits);
    // A result that shows only zeros gets no minus: -0.001 with "0.00" prints "0.00".
    if (d.integer == "0" && d.fraction.find_first_not_of('0') == std::string::npos) sign = false;

    std::string out = sign ? "-" : "";
    int place = 0;  // integer places met so far
    size_t frac = 0;
    bool inExponent = false;
    for (const Item& it : items) {
        if (inExponent) {
            if (IsPlace(it)) continue;
        } else if (IsPlace(it) && place < intPlaces) {
            // Places are matched to digits from the right, and the first place also takes the
            // digits that have no place of their own: 1234 with "00" writes "123" and then "4".
            // Literals can so sit between digits, as 5551234 with "000-0000" gives "555-1234".
            const int fromRight = intPlaces - 1 - place++;
            const int len = static_cast<int>(digits.size());
            // The commas are already in the digits, so the whole text is written at the first
            // place and the other integer places write nothing.
            if (thousands) {
                if (fromRight == intPlaces - 1) out += digits;
            } else if (fromRight == intPlaces - 1) {
                out += digits.substr(0, std::max(0, len - fromRight));
            } else if (fromRight < len) {
                out += digits[len - 1 - fromRight];
            }
            continue;
        } else if (IsPlace(it)) {
            if (frac < d.fraction.size()) out += d.fraction[frac++];
            continue;
        }
        switch (it.kind) {
            case Item::Kind::Point:
                if (keepBarePoint || !d.fraction.empty()) out += '.';
                break;
            case Item::Kind::Percent:
                out += '%';
                break;
            case Item::Kind::Literal:
                out += it.text;
                break;
            case Item::Kind::Exponent: {
                inExponent = true;
                out += it.text[0];
                if (exp < 0)
                    out += '-';
                else if (it.text[1] == '+')
                    out += '+';
                std::string e = std::to_string(std::abs(exp));
                if (static_cast<int>(e.size()) < expZeros) e.insert(0, expZeros - e.size(), '0');
                out += e;
                break;
            }
            default:
                break;
        }
    }
    return out;
}

}  // namespace classlib
