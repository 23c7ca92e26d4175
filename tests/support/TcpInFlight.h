#pragma once
// Loopback TCP bytes still on their way. On a loaded machine the kernel's
// network work waits for a processor like any other, so the bytes of a
// write may reach their reader well after the write returned. Until the
// reader's side has them, the writer's socket holds them unacknowledged
// (SIOCOUTQ); the reader acknowledges at once with TCP_QUICKACK set.
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

namespace tcp_in_flight {

inline bool IsTcp(int fd) {
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    length = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && (domain == AF_INET || domain == AF_INET6);
}

// Bytes written and not yet acknowledged, while the other end still takes
// them in: a connection reset or refused keeps its count, but no byte of it
// is on its way any more.
inline int Unacknowledged(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT))
        return 0;
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

struct Ends {
    sockaddr_storage local{};
    sockaddr_storage remote{};
};

inline bool EndsOf(int fd, Ends& ends) {
    socklen_t length = sizeof ends.local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &length) != 0) return false;
    length = sizeof ends.remote;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.remote), &length) == 0;
}

inline bool Same(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// Calls `found` with each TCP socket of this process until it returns true.
template <class Found>
void EachTcpSocket(Found found) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd == ::dirfd(dir)) continue;
        if (IsTcp(static_cast<int>(fd)) && found(static_cast<int>(fd))) break;
    }
    ::closedir(dir);
}

}  // namespace tcp_in_flight

// The socket of this process at the other end of `fd`'s connection, or -1.
// `hint`, a socket found before, is tried first.
inline int CounterpartOf(int fd, int hint = -1) {
    using namespace tcp_in_flight;
    Ends ends;
    if (!EndsOf(fd, ends)) return -1;
    const auto isCounterpart = [&](int other) {
        Ends theirs;
        return other != fd && EndsOf(other, theirs) && Same(theirs.local, ends.remote) && Same(theirs.remote, ends.local);
    };
    if (hint >= 0 && IsTcp(hint) && isCounterpart(hint)) return hint;
    int counterpart = -1;
    EachTcpSocket([&](int other) {
        if (!isCounterpart(other)) return false;
        counterpart = other;
        return true;
    });
    return counterpart;
}

// Whether bytes written to `fd` from `counterpart` (CounterpartOf) are on their way.
inline bool BytesOnTheWay(int counterpart) {
    return counterpart >= 0 && tcp_in_flight::Unacknowledged(counterpart) > 0;
}

// Has the reader of `fd` acknowledge what it gets at once, not after the
// delayed acknowledgement's 40 ms: its writer's count clears as the bytes come.
inline void AcknowledgeAtOnce(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

namespace tcp_in_flight {

// An end of a connection as /proc/net/tcp shows it: the address as the
// kernel holds it, the port in host order.
using End = std::pair<uint32_t, uint16_t>;

inline bool Ours(const std::set<End>& ours, const End& end) {
    return ours.count(end) > 0 || ours.count({0, end.second}) > 0;
}

// Whether a socket of this process is still connecting, or holds bytes or a
// close its reader has not acknowledged.
inline bool Carries(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    switch (info.tcpi_state) {
    case TCP_SYN_SENT:
    case TCP_SYN_RECV:
        return true;
    case TCP_ESTABLISHED:
    case TCP_CLOSE_WAIT:
    case TCP_FIN_WAIT1:
    case TCP_LAST_ACK:
    case TCP_CLOSING: {
        int bytes = 0;
        return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 && bytes > 0;
    }
    default:
        return false;
    }
}

// Whether the machine has closed TCP sockets whose end the kernel still
// carries out (/proc/net/sockstat, cheap beside a walk of every connection).
inline bool AnyOrphans() {
    std::ifstream stat("/proc/net/sockstat");
    std::string word;
    while (stat >> word)
        if (word == "orphan") {
            long orphans = 0;
            stat >> orphans;
            return orphans > 0;
        }
    return true;
}

// Whether the kernel still carries a close or bytes not yet acknowledged on
// a connection to or from `ours` that no socket of this process holds any
// more: one it closed, or its peer's.
inline bool ClosedConnectionCarries(const std::set<End>& ours) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        unsigned long tx = 0;
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %8lX", &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state, &tx) != 6)
            continue;
        enum : unsigned { kFinWait1 = 4, kLastAck = 9, kClosing = 11 };
        if (tx == 0 || (state != kFinWait1 && state != kLastAck && state != kClosing)) continue;
        if (Ours(ours, {localAddress, static_cast<uint16_t>(localPort)}) ||
            Ours(ours, {remoteAddress, static_cast<uint16_t>(remotePort)}))
            return true;
    }
    return false;
}

}  // namespace tcp_in_flight

// Whether the kernel still carries anything on a connection of this
// process: a connect, bytes or a close on its way, also on a socket it has
// closed. Every socket of it acknowledges at once from here on, both ends of
// a connection within this process among them. The sockets are listed, and
// closed ones looked for, once a millisecond of real time at most.
inline bool AnyTcpBytesOnTheWay() {
    using Clock = std::chrono::steady_clock;
    static thread_local std::vector<int> sockets;
    static thread_local Clock::time_point listed{};
    static thread_local bool closedCarries = false;
    if (Clock::now() - listed > std::chrono::milliseconds(1)) {
        sockets.clear();
        std::set<tcp_in_flight::End> ours;
        tcp_in_flight::EachTcpSocket([&](int fd) {
            sockets.push_back(fd);
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.ss_family == AF_INET) {
                const auto& in = reinterpret_cast<const sockaddr_in&>(address);
                ours.insert({in.sin_addr.s_addr, ntohs(in.sin_port)});
            }
            return false;
        });
        closedCarries = tcp_in_flight::AnyOrphans() && tcp_in_flight::ClosedConnectionCarries(ours);
        // From the end of the look: a slow look is not repeated at every call.
        listed = Clock::now();
    }
    const auto any = [&] { return std::any_of(sockets.begin(), sockets.end(), tcp_in_flight::Carries); };
    if (closedCarries) return true;
    if (!any()) return false;
    for (const int fd : sockets) AcknowledgeAtOnce(fd);
    return any();
}

}  // namespace qv::test
