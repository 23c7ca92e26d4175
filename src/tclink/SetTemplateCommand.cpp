/*
 * Runs the two-step upload: request, ready reply, then template data and a closing line.
 */
#include "tclink/SetTemplateCommand.h"

#include "platform/classlib/CompositeFormat.h"
#include "tclink/AnvizUtils.h"

namespace tclink {

std::string SetTemplateCommand::CreateMessage() const {
    // Execute calls this before its first Send, so a missing record fails with nothing sent, and
    // Execute can later use info_ unchecked.
    if (!info_) throw classlib::RuntimeError(91);
    return classlib::CompositeFormat("({0},sendtemplet,{1},{2})", ClockID(), info_->BadgeID, info_->Number);
}

void SetTemplateCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    ITCConnection& link = AnvizUtils::Require(cnn);
    link.Send(CreateMessage());
    const AnvizUtils& utils = AnvizUtils::Shared();
    if (utils.GetPacket(cnn) != "(cmd,sendtemplet,ready)") return;
    link.Send(info_->Data);
    utils.GetPacket(cnn);
    isSuccessful_ = true;
}

}  // namespace tclink
