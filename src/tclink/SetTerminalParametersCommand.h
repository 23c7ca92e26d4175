/*
 * Turns a shared ParameterInfo into a setting request; SettingCommand sends it and checks the
 * reply.
 */
#pragma once
// Sends the clock its switches as two-digit flags.
#include <memory>
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"
#include "tclink/ParameterInfo.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SetTerminalParametersCommand : public SettingCommand {
  public:
    explicit SetTerminalParametersCommand(std::shared_ptr<ParameterInfo> info) : info_(std::move(info)) {}

    const std::shared_ptr<ParameterInfo>& Info() const { return info_; }
    std::string CreateMessage() const override {
        if (!info_) throw classlib::RuntimeError(91);
        // D2 pads with a zero: English and real-time communication give 1 + 8 = 9, sent as 09. All
        // three switches give 73, so two digits suffice.
        return classlib::CompositeFormat("({0},anviz,{1:D2})", ClockID(), info_->ToFlags());
    }

  private:
    std::shared_ptr<ParameterInfo> info_;
};

}  // namespace tclink
