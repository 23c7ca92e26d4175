#include "anviz_handpunch/Comm1TcConnection.h"

#include "platform/events/MessageLoop.h"

namespace qv {

std::string Comm1TcConnection::Receive() {
    std::string text = window_.Comm1().Input();
    if (text.empty()) events::DoEvents();
    return text;
}

}  // namespace qv
