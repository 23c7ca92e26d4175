#pragma once
// Adds a staff member: number 1 to 9999, a name of at most 10 characters and
// a password 0 to 9999 (0 sends an empty field).
#include <cstdint>
#include <string>

#include "tclink/SettingCommand.h"

namespace tclink {

class AddStaffCommand : public SettingCommand {
  public:
    // Argument errors, checked in this order; nothing is stored on failure.
    AddStaffCommand(int32_t staffNumber, const std::string& name = "", int32_t staffPassword = 0);

    int32_t StaffNumber() const { return staffNumber_; }
    const std::string& Name() const { return name_; }
    int32_t StaffPassword() const { return staffPassword_; }
    std::string CreateMessage() const override;

  private:
    int32_t staffNumber_;
    std::string name_;
    int32_t staffPassword_;
};

}  // namespace tclink
