#pragma once
// A command whose reply is only an acknowledgement: send the request, read
// one line, and raise TcLinkException when it ends in ",err)".
#include <memory>
#include <string>

#include "tclink/ITCConnection.h"
#include "tclink/TcCommand.h"

namespace tclink {

class SettingCommand : public TcCommand {
  public:
    // Built fresh from the current members on each call.
    virtual std::string CreateMessage() const = 0;
    void Execute(const std::shared_ptr<ITCConnection>& cnn);
};

}  // namespace tclink
