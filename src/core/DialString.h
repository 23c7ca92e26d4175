#pragma once
// The one check of a phone number before it goes into a modem command
// ("AT&Z0=", "ATDT"): only dial characters may pass, so that a poll-list
// entry or a typed number cannot add commands of its own.
#include <string>
#include <string_view>

namespace qv {

class DialString {
  public:
    // Digits, "*", "#", ",", "W", "P", "T" (either case), "-", "(", ")" and blanks.
    static constexpr std::string_view kDialCharacters = "0123456789*#,WwPpTt-() ";

    // True when every character is a dial character (the empty text too).
    static bool IsValid(std::string_view number);
    // Returns the number when it is valid; otherwise raises
    // classlib::ArgumentException with Message(number) and the argument name "phoneNumber".
    static const std::string& Check(const std::string& number);
    // "Invalid phone number \"...\": only digits, *, #, comma, W, P, T, -, ( ) and blanks may be dialled."
    static std::string Message(std::string_view number);
};

}  // namespace qv
