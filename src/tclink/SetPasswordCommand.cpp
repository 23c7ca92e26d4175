/*
 * Checks a password before it is stored, then builds the request from it.
 */
#include "tclink/SetPasswordCommand.h"

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"

namespace tclink {

namespace {

// Returns its argument so that it can run in the initializer list: a refused password never yields
// an object. Empty text passes both checks.
const std::string& Checked(const std::string& password) {
    if (password.size() > 4) throw classlib::ArgumentException("Password cannot exceed 4 digits.");
    if (password.find_first_not_of("0123456789") != std::string::npos)
        throw classlib::ArgumentException("Password must be digits.");
    return password;
}

}  // namespace

SetPasswordCommand::SetPasswordCommand(const std::string& password) : password_(Checked(password)) {}

std::string SetPasswordCommand::CreateMessage() const {
    return classlib::CompositeFormat("({0},setpassword,{1})", ClockID(), password_);
}

}  // namespace tclink
