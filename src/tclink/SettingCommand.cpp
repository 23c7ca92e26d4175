/*
 * Sends the derived command's message, then has AnvizUtils check the clock's answer.
 */
#include "tclink/SettingCommand.h"

#include "tclink/AnvizUtils.h"

namespace tclink {

void SettingCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    AnvizUtils::Require(cnn).Send(CreateMessage());
    AnvizUtils::Shared().VerifyAcknowledgement(cnn);
}

}  // namespace tclink
