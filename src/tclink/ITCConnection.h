#pragma once
// The link to a TC100/TC200 clock that the library's caller supplies: the
// library only writes requests and polls for received text through it.
#include <string>

#include "tclink/TcLinkObject.h"

namespace tclink {

class ITCConnection : public TcLinkObject {
  public:
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    // Writes the text exactly as given.
    virtual void Send(const std::string& data) = 0;
    // Whatever arrived since the previous call, possibly empty; never waits.
    virtual std::string Receive() = 0;
};

}  // namespace tclink
