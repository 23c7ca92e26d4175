/*
 * Turns bytes into Base-64 text and back, three bytes against four characters, with a 24-bit group
 * between them. Encoding indexes the alphabet and decoding finds each character's six bits by
 * range tests. Malformed text ends in one FormatException, whichever check finds it.
 */
#include "platform/classlib/Base64.h"

#include "platform/classlib/Exception.h"

namespace classlib {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Invalid() {
    throw FormatException(
        "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding "
        "characters, or an illegal character among the padding characters.");
}

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64::ToBase64String(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        // Places past the end count as zero bits, so "f" gives the group 0x660000.
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes need n + 1 characters: "f" gives indexes 25 and 32, then two '=', which is
        // "Zg==".
        for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[group >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}

std::string Base64::FromBase64String(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    if (clean.size() % 4 != 0) Invalid();
    std::string bytes;
    for (size_t i = 0; i < clean.size(); i += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = clean[i + k];
            int value = Value(c);
            // '=' counts only in the last two places of the last group. Once one was seen, other
            // characters fail, as in "Zm=v".
            if (c == '=' && i + 4 == clean.size() && k >= 2) {
                ++padding;
                value = 0;
            } else if (value < 0 || padding > 0) {
                Invalid();
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // Each '=' drops one of the three bytes.
        for (int k = 0; k < 3 - padding; ++k) bytes += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
    }
    return bytes;
}

}  // namespace classlib
