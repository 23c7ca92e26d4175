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

}  // namespace qv
