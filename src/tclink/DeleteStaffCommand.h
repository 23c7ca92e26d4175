#pragma once
// Deletes one staff member; the number is not checked.
#include <cstdint>
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class DeleteStaffCommand : public SettingCommand {
  public:
    explicit DeleteStaffCommand(int32_t staffNumber) : staffNumber_(staffNumber) {}

    int32_t StaffNumber() const { return staffNumber_; }
    std::string CreateMessage() const override {
        return classlib::CompositeFormat("({0},ygdel,{1})", ClockID(), staffNumber_);
    }

  private:
    int32_t staffNumber_;
};

}  // namespace tclink
