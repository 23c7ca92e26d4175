/*
 * Converts text between 8-bit Windows-1252 and Qt's UTF-16, one unit at a time. Outside 0x80 to
 * 0x9F a byte and its code unit have the same number, so one table serves both directions, read by
 * index one way and searched the other.
 */
#include "core/QtText.h"

#include <array>

namespace qv {

namespace {

// 0x80 to 0x9F; the five unassigned codes map to the C1 controls.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString ToQString(std::string_view text) {
    // Written in place: the display converts every line it shows.
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (const char c : text) {
        // Unsigned, because a signed char would make 0x80 negative and miss the table; as 128 it
        // picks kHigh[0], 0x20AC.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
    }
    return result;
}

std::string FromQString(const QString& text) {
    std::string result;
    result.reserve(static_cast<size_t>(text.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            result += static_cast<char>(u);
            continue;
        }
        // Stays when the table has no match. A character that takes two UTF-16 units becomes two
        // question marks.
        char out = '?';
        for (size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] == u) out = static_cast<char>(0x80 + i);
        result += out;
    }
    return result;
}

}  // namespace qv
