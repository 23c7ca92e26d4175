#pragma once
// Text helpers of the class library and the VB runtime. Text is 8-bit
// Windows-1252; case changes touch the ASCII letters only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace classlib {

class Strings {
  public:
    // Removes any of the given characters from the start, the end or both.
    static std::string TrimStart(std::string_view text, std::string_view chars);
    static std::string TrimEnd(std::string_view text, std::string_view chars);
    static std::string Trim(std::string_view text, std::string_view chars);
    // VB Trim, LTrim, RTrim: spaces only.
    static std::string Trim(std::string_view text) { return Trim(text, " "); }
    static std::string LTrim(std::string_view text) { return TrimStart(text, " "); }
    static std::string RTrim(std::string_view text) { return TrimEnd(text, " "); }

    // VB's Split: the parts between separators; an empty text gives one empty part.
    static std::vector<std::string> Split(std::string_view text, char separator);

    static std::string UCase(std::string_view text);
    static std::string LCase(std::string_view text);
    static bool EqualsIgnoreCase(std::string_view a, std::string_view b);

    // A 32-bit integer and its four bytes, least significant first.
    static std::array<uint8_t, 4> Int32ToBytes(int32_t value);
    static int32_t BytesToInt32(const uint8_t* bytes);
};

}  // namespace classlib
