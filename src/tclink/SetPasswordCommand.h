#pragma once
// Sets the clock's password: empty, or at most 4 digits.
#include <string>

#include "tclink/SettingCommand.h"

namespace tclink {

class SetPasswordCommand : public SettingCommand {
  public:
    // Argument errors name the rule, never the password.
    explicit SetPasswordCommand(const std::string& password);

    const std::string& Password() const { return password_; }
    std::string CreateMessage() const override;

  private:
    std::string password_;
};

}  // namespace tclink
