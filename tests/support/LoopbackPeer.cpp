#include "tests/support/LoopbackPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "comm/CSocketMaster.h"
#include "platform/classlib/Variant.h"

namespace qv::test {

LoopbackPeer::LoopbackPeer() = default;

LoopbackPeer::~LoopbackPeer() = default;

int32_t LoopbackPeer::Listen(std::function<void(const std::string&)> onData) {
    onData_ = std::move(onData);
    listener_ = std::make_unique<CSocketMaster>();
    listener_->ConnectionRequestEvent.Connect([this](int32_t requestId) {
        socket_ = std::make_unique<CSocketMaster>();
        socket_->DataArrivalEvent.Connect([this](int32_t) {
            std::string bytes;
            socket_->GetData(bytes);
            onData_(bytes);
        });
        socket_->Accept(requestId);
        // No Nagle delay: the host waits in virtual time, far shorter than a delayed acknowledgement.
        const int on = 1;
        setsockopt(socket_->SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        listener_->CloseSck();
    });
    listener_->Bind(classlib::Variant(0), std::string("127.0.0.1"));
    listener_->Listen();
    return listener_->LocalPort();
}

void LoopbackPeer::Send(const std::string& bytes) {
    if (socket_) socket_->SendData(bytes);
}

}  // namespace qv::test
