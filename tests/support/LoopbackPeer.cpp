/*
 * Accepts one caller on a loopback listener and passes what it sends to onData_, logging each
 * arrival first. A timer started in Listen looks at both sockets and sends held answers once they
 * are due; without a delay, Send writes straight to the socket. socket_ is null until the first
 * caller comes and is not reset here afterwards.
 */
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
        arrivals_.Connected();
        if (socket_) {
            // Seen, not served: a connect reaches the peer.
            CSocketMaster later;
            later.Accept(requestId);
            later.CloseSck();
            return;
        }
        socket_ = std::make_unique<CSocketMaster>();
        // Connected before Accept, so that the handler is in place for the first bytes.
        socket_->DataArrivalEvent.Connect([this](int32_t) {
            const auto at = std::chrono::steady_clock::now();
            std::string bytes;
            socket_->GetData(bytes);
            arrivals_.Note(at, bytes);
            arrivals_.Look(socket_->SocketHandle());
            onData_(bytes);
        });
        socket_->Accept(requestId);
        // No Nagle delay: the host waits in virtual time, far shorter than a delayed acknowledgement.
        const int on = 1;
        setsockopt(socket_->SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    // Looks each millisecond at the caller's connection, and for callers.
    looking_.Elapsed.Connect([this] {
        arrivals_.LookForCallers(listener_->SocketHandle());
        if (socket_) {
            arrivals_.Look(socket_->SocketHandle());
            // The front is the answer given first; with a delay of 50 ms, one given at 100 ms goes
            // out on the first tick from 150 ms on.
            while (!delayed_.empty() && delayed_.front().first <= std::chrono::steady_clock::now()) {
                socket_->SendData(delayed_.front().second);
                delayed_.pop_front();
            }
        }
    });
    looking_.Start();
    // Port 0 lets the system pick a free port, so LocalPort is asked only after the bind.
    listener_->Bind(classlib::Variant(0), std::string("127.0.0.1"));
    listener_->Listen();
    return listener_->LocalPort();
}

void LoopbackPeer::Send(const std::string& bytes) {
    if (!socket_) return;
    if (sendDelay_.count() > 0) {
        delayed_.push_back({std::chrono::steady_clock::now() + sendDelay_, bytes});
    } else {
        socket_->SendData(bytes);
    }
}

}  // namespace qv::test
