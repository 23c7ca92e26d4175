/*
 * Asks for the number of new punches and keeps it from the one-line reply.
 */
#include "tclink/GetNewPunchCountCommand.h"

#include "platform/classlib/CompositeFormat.h"
#include "tclink/AnvizUtils.h"
#include "tclink/ReplyFields.h"

namespace tclink {

std::string GetNewPunchCountCommand::CreateMessage() const {
    return classlib::CompositeFormat("({0},kqnewcount)", ClockID());
}

void GetNewPunchCountCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    cnn_ = cnn;
    AnvizUtils::Require(cnn).Send(CreateMessage());
    // "(1,5)" gives 5. If reading or converting fails, the earlier count stays.
    punchCount_ = ReplyFields(AnvizUtils::Shared().GetPacket(cnn)).Long(1);
}

}  // namespace tclink
