/*
 * Builds new strings from views without changing its arguments, and converts integers to and from
 * bytes. Trimming looks for the first or last character outside a given set and copies what
 * remains. Case changes and the case-blind comparison share two ASCII-only mappings, so the locale
 * plays no part. The byte conversions work on unsigned values, which fixes the byte order whatever
 * the host's is.
 */
#include "platform/classlib/Strings.h"

namespace classlib {

namespace {
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string Strings::TrimStart(std::string_view text, std::string_view chars) {
    const size_t b = text.find_first_not_of(chars);
    // npos means the text was empty or held nothing but trimmed characters; substr(npos) would
    // throw.
    return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string Strings::TrimEnd(std::string_view text, std::string_view chars) {
    const size_t e = text.find_last_not_of(chars);
    return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string Strings::Trim(std::string_view text, std::string_view chars) {
    return TrimEnd(TrimStart(text, chars), chars);
}

std::string Strings::UCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = Upper(c);
    return s;
}

std::string Strings::LCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = Lower(c);
    return s;
}

bool Strings::EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Equal lengths are what lets the loop index b with a's positions.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::array<uint8_t, 4> Strings::Int32ToBytes(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

int32_t Strings::BytesToInt32(const uint8_t* bytes) {
    // Each upper byte is widened before its shift, since 0x80 shifted by 24 would not fit a signed
    // int.
    const uint32_t u =
        bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    return static_cast<int32_t>(u);
}

std::vector<std::string> Strings::Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
        parts.emplace_back(text.substr(start, at - start));
    }
    // The rest after the last separator is added even when empty, so "a," gives "a" and "".
    parts.emplace_back(text.substr(start));
    return parts;
}

}  // namespace classlib
