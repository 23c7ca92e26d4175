#pragma once
// A command whose one-line reply is parsed into a new record, which becomes
// Info even when the parse fails part-way. The acknowledgement rule does not
// apply to query replies.
#include <memory>
#include <string>

#include "tclink/AnvizUtils.h"
#include "tclink/ITCConnection.h"
#include "tclink/TcCommand.h"

namespace tclink {

template <class Record>
class QueryCommand : public TcCommand {
  public:
    virtual std::string CreateMessage() const = 0;

    void Execute(const std::shared_ptr<ITCConnection>& cnn) {
        AnvizUtils::Require(cnn).Send(CreateMessage());
        const std::string reply = AnvizUtils::Shared().GetPacket(cnn);
        info_ = std::make_shared<Record>();
        info_->Parse(reply);
    }

    // The record of the last Execute; none before the first.
    const std::shared_ptr<Record>& Info() const { return info_; }

  private:
    std::shared_ptr<Record> info_;
};

}  // namespace tclink
