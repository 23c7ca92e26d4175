/*
 * Sends small frames without delay and shapes socket errors for failure texts.
 */
#include "ats/ATSSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "comm/CSocketMaster.h"

namespace qv {

void ATSSocket::SendAtOnce(CSocketMaster& socket) {
    const int on = 1;
    setsockopt(socket.SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// An empty description gets a text of its own, because ATSTWAAConnection reads an empty cause as
// no error and would wait on.
std::string ATSSocket::Cause(const std::string& description) {
    std::string cause = description.empty() ? "the connection failed" : description;
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    return cause;
}

}  // namespace qv
