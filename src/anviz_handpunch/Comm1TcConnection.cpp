#include "anviz_handpunch/Comm1TcConnection.h"

#include "platform/events/MessageLoop.h"

namespace qv {

void Comm1TcConnection::Send(const std::string& data) {
    if (beforeSend_) beforeSend_();
    window_.Comm1().Output(data);
}

std::string Comm1TcConnection::Receive() {
    std::string text = window_.Comm1().Input();
    if (text.empty()) events::DoEvents();
    return text;
}

}  // namespace qv
