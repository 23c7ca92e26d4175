/*
 * Builds the text request that adds a staff member to a clock, refusing in the constructor the
 * arguments that its comma-separated, bracketed form could not carry.
 */
#include "tclink/AddStaffCommand.h"

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"

namespace tclink {

namespace {

// Hands the staff number back so that the constructor's initializer list can check all three
// arguments in one call; a bad one throws before any object exists.
int32_t Checked(int32_t staffNumber, const std::string& name, int32_t staffPassword) {
    if (staffNumber < 1 || staffNumber > 9999)
        throw classlib::ArgumentException(classlib::CompositeFormat("StaffNumber must be between {0} and {1}.", 1, 9999));
    if (name.size() > 10)
        throw classlib::ArgumentException(classlib::CompositeFormat("Name cannot exceed {0} characters.", 10));
    // The name goes out unescaped: these would shift or end the request's fields.
    if (name.find_first_of(",()\r\n") != std::string::npos)
        throw classlib::ArgumentException("Name cannot contain commas, brackets or line breaks.");
    // Zero is allowed and stands for no password: CreateMessage leaves that field empty.
    if (staffPassword < 0 || staffPassword > 9999)
        throw classlib::ArgumentException(
            classlib::CompositeFormat("StaffPassword must be between {0} and {1}.", 0, 9999));
    return staffNumber;
}

}  // namespace

AddStaffCommand::AddStaffCommand(int32_t staffNumber, const std::string& name, int32_t staffPassword)
    : staffNumber_(Checked(staffNumber, name, staffPassword)), name_(name), staffPassword_(staffPassword) {}

std::string AddStaffCommand::CreateMessage() const {
    // Number 7, Ann and password 42 end in "7,Ann,42)"; password 0 gives "7,Ann,)", keeping the
    // comma.
    return classlib::CompositeFormat("({0},ygadd,{1},{2},{3})", ClockID(), staffNumber_, name_,
                                     staffPassword_ > 0 ? std::to_string(staffPassword_) : std::string());
}

}  // namespace tclink
