/*
 * Refuses a phone number that holds any character outside the dialling set, and quotes it in the
 * error.
 */
#include "core/DialString.h"

#include "platform/classlib/Exception.h"

namespace qv {

bool DialString::IsValid(std::string_view number) {
    return number.find_first_not_of(kDialCharacters) == std::string_view::npos;
}

// An empty number passes. The result refers to the argument, so it must not outlive it.
const std::string& DialString::Check(const std::string& number) {
    if (!IsValid(number)) throw classlib::ArgumentException(Message(number), "phoneNumber");
    return number;
}

std::string DialString::Message(std::string_view number) {
    return "Invalid phone number \"" + std::string(number) +
           "\": only digits, *, #, comma, W, P, T, -, ( ) and blanks may be dialled.";
}

}  // namespace qv
