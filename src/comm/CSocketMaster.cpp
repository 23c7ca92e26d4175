/*
 * Gives a TCP or UDP socket the states, events and error numbers of a Winsock-style control on top
 * of non-blocking Linux sockets. A SocketNotifier reports readiness to OnReady, which picks the
 * step for the current state: finish a connect, take a connection, read, or go on sending. TCP
 * input gathers in recvBuffer_ until GetData takes it, while UDP is read straight from the kernel.
 * state_ decides which calls are allowed and, through UpdateNotifier, which readiness is watched.
 * Event handlers may destroy the socket, so a step that touches members after raising an event
 * first checks a copy of alive_.
 */
#include "comm/CSocketMaster.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "comm/IPAddressStatic.h"
#include "comm/modSocketMaster.h"
#include "core/MessageBox.h"
#include "core/ParameterOverride.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"

namespace qv {

namespace {

// LittleEndian and FromWire copy values with memcpy and swap nothing, so a big-endian host would
// send and read numbers with their bytes reversed.
static_assert(std::endian::native == std::endian::little,
              "the wire forms are the host's little-endian bytes");

using Kind = events::SocketNotifier::Kind;

constexpr int32_t kWrongState = 40006;
constexpr int32_t kBadArgument = 40014;
constexpr int32_t kUnsupportedVariant = 40018;
constexpr int32_t kInvalidOperation = 40020;
constexpr int32_t kMessageTooLong = 10040;
constexpr int32_t kAddressFamily = 10047;
constexpr int32_t kCannotAssign = 10049;
constexpr int32_t kTimedOut = 10060;
constexpr int32_t kDefaultConnectTimeoutMs = 10000;
// Largest UDP payload over IPv4; Linux has no option that reports it.
constexpr int32_t kUdpMaxMessage = 65507;

constexpr const char* kWrongStateText =
    "Wrong protocol or connection state for the requested transaction or request";
constexpr const char* kBadArgumentText =
    "The argument passed to a function was not in the correct format or in the specified range.";

[[noreturn]] void Throw(int32_t number, const std::string& description, const std::string& source) {
    throw classlib::RuntimeError(number, description, source);
}

[[noreturn]] void ThrowCode(int32_t code, const std::string& source) {
    Throw(code, modSocketMaster::GetErrorDescription(code), source);
}

// Reads errno itself, so it has to follow the failed call directly; another system call in between
// could replace the code.
[[noreturn]] void ThrowErrno(const std::string& source) {
    ThrowCode(modSocketMaster::ErrorFromErrno(errno), source);
}

[[noreturn]] void ThrowInvalidOperation(const std::string& source) {
    Throw(kInvalidOperation, "Invalid operation at current state", source);
}

int32_t CheckedPort(int32_t port, const std::string& source) {
    if (port < 0 || port > 65535) Throw(kBadArgument, kBadArgumentText, source);
    return port;
}

// A port argument of any kind: numeric, within lowest..65535.
int32_t PortArgument(const classlib::Variant& value, int32_t lowest, const std::string& source) {
    if (!classlib::IsNumeric(value)) Throw(kUnsupportedVariant, "Unsupported variant type.", source);
    // Fractions are rounded half to even before the range check, so 80.5 becomes 80 and 81.5
    // becomes 82. The check is made on the double, because casting a value too large for int32_t
    // would be undefined.
    const double port = classlib::RoundHalfEven(classlib::CDbl(value));
    if (port < lowest || port > 65535) Throw(kBadArgument, kBadArgumentText, source);
    return static_cast<int32_t>(port);
}

// Addresses are kept in network byte order, as sockaddr_in holds them.
bool ParseDotted(const std::string& text, uint32_t& address) {
    std::shared_ptr<const IPAddress> parsed;
    // On failure the address is left as it was, which BindInternal and the senders rely on when
    // they go on to a look-up with the same variable.
    if (!IPAddressStatic::TryParse(text, parsed)) return false;
    const auto bytes = parsed->GetAddressBytes();
    std::memcpy(&address, bytes.data(), sizeof address);
    return true;
}

std::string Dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{address};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// The first IPv4 address of a host name; 0 or the lookup's error code.
int32_t LookupHostNow(const std::string& name, uint32_t& address) {
    addrinfo hints{};
    // Restricting the look-up to IPv4 is what makes the cast of ai_addr to sockaddr_in below
    // valid.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (status != 0) return modSocketMaster::ErrorFromLookup(status, errno);
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return 0;
}

// A name server may take many seconds to answer, or never, and the look-up
// cannot be interrupted: it runs on a helper thread of its own, and an answer
// that comes after its asker gave up goes nowhere.
constexpr auto kLookupLimit = std::chrono::seconds(10);

// The result passed from the helper thread to the window thread. code and address are plain
// fields: the helper writes them before it stores done with release, and a reader may touch them
// only after it has loaded done as true with acquire.
struct PendingLookup {
    std::atomic<bool> done{false};
    int32_t code = 0;
    uint32_t address = 0;
};

std::shared_ptr<PendingLookup> StartLookup(const std::string& name) {
    // Shared between the helper and the asker, so an answer that arrives after the asker has gone
    // still writes to live memory.
    auto lookup = std::make_shared<PendingLookup>();
    try {
        std::thread([lookup, name] {
            lookup->code = LookupHostNow(name, lookup->address);
            lookup->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so the look-up is handed out already finished with a
        // failure. Callers then need no second error path.
        lookup->code = modSocketMaster::ErrorFromLookup(EAI_SYSTEM, EAGAIN);
        lookup->done.store(true, std::memory_order_release);
    }
    return lookup;
}

// The look-up for a caller that needs its answer now: the window thread waits
// for the helper, a wait that a stop or the limit ends ("temporary failure").
int32_t LookupHost(const std::string& name, uint32_t& address) {
    const auto lookup = StartLookup(name);
    // Events can be handled during this wait, so the caller's object may have been closed or
    // destroyed by the time it ends. After a time-out the address stays untouched and the
    // PendingLookup is left to the helper.
    if (!events::WaitUntil([&] { return lookup->done.load(std::memory_order_acquire); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(kLookupLimit)))
        return modSocketMaster::ErrorFromLookup(EAI_AGAIN, 0);
    address = lookup->address;
    return lookup->code;
}

sockaddr_in SocketAddress(uint32_t address, int32_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<uint16_t>(port));
    result.sin_addr.s_addr = address;
    return result;
}

// Milliseconds from the settings; their default where they cannot be read.
int32_t ConnectTimeoutSetting() {
    try {
        // The setting is multiplied by 1000, so 15 gives 15000 milliseconds.
        return ParameterOverride().ConnectTimeout() * 1000;
    } catch (const std::exception&) {
        return kDefaultConnectTimeoutMs;
    }
}

template <class T>
std::string LittleEndian(T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Turns a value into the bytes that go on the wire; the variant's kind alone decides their number.
// An Integer of 258 becomes the two bytes 02 01, and True becomes FF FF because it is sent as a
// 16-bit -1. A String goes out as it is, without a length or terminator.
std::string BytesOf(const classlib::Variant& data) {
    using VK = classlib::Variant::Kind;
    switch (data.kind()) {
        case VK::Boolean:
            return LittleEndian<int16_t>(data.AsBool() ? -1 : 0);
        case VK::Byte:
            return LittleEndian(static_cast<uint8_t>(data.AsInteger()));
        case VK::Integer:
            return LittleEndian(static_cast<int16_t>(data.AsInteger()));
        case VK::Long:
            return LittleEndian(data.AsInteger());
        case VK::Double:
            return LittleEndian(data.AsDouble());
        case VK::Date:
            return LittleEndian(data.AsDate().value);
        case VK::String:
            return data.AsString();
        default:
            Throw(kUnsupportedVariant, "Unsupported variant type.", "CSocketMaster.SendData");
    }
}

// The number of bytes GetFixed has to take for a type. A bool takes 2, matching the 16-bit form
// BytesOf sends, although sizeof(bool) is smaller.
template <class T>
constexpr size_t WireSize() {
    if constexpr (std::is_same_v<T, bool>)
        return 2;
    else
        return sizeof(T);
}

// The reverse of LittleEndian. The caller must pass at least WireSize<T>() bytes, as memcpy does
// not check the length. For a bool, any nonzero 16-bit value reads as true.
template <class T>
T FromWire(const std::string& bytes) {
    if constexpr (std::is_same_v<T, bool>) {
        int16_t value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value != 0;
    } else {
        T value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
}

}  // namespace

CSocketMaster::CSocketMaster() {
    // One shot per connect: ConnectToIP starts the timer, and OnConnectReady or DestroySocket
    // stops it.
    connectTimer_.SetAutoReset(false);
    connectTimer_.Elapsed.Connect([this] { OnConnectTimeout(); });
}

CSocketMaster::~CSocketMaster() {
    *alive_ = false;
    CancelLookups();
    // A temporary holder does not own the descriptor, so it must not close it. It only stops
    // watching it and gives up its registration, and that only if no one else has registered the
    // descriptor since.
    if (acceptedTemporary_) {
        // The connection goes on with its taker, or is closed by the accept collection.
        notifier_.reset();
        if (modSocketMaster::SocketOwner(socket_) == this) modSocketMaster::UnregisterSocket(socket_);
        return;
    }
    try {
        DestroySocket();
    } catch (const std::exception&) {
        // The descriptor is released either way.
    }
}

// --- properties ---

void CSocketMaster::SetRemotePort(int32_t port) {
    const std::string source = "CSocketMaster.RemotePort";
    // UDP addresses each datagram on its own, so its peer may change while the socket is open. A
    // TCP peer is fixed once connecting has begun.
    if (!IsUdp() && state_ != sckClosed) ThrowInvalidOperation(source);
    remotePort_ = CheckedPort(port, source);
}

void CSocketMaster::SetRemoteHost(const std::string& host) {
    if (!IsUdp() && state_ != sckClosed) ThrowInvalidOperation("CSocketMaster.RemoteHost");
    remoteHost_ = host;
}

void CSocketMaster::SetLocalPort(int32_t port) {
    const std::string source = "CSocketMaster.LocalPort";
    if (state_ != sckClosed) ThrowInvalidOperation(source);
    localPort_ = CheckedPort(port, source);
}

void CSocketMaster::SetProtocol(int32_t protocol) {
    const std::string source = "CSocketMaster.Protocol";
    if (state_ != sckClosed) ThrowInvalidOperation(source);
    if (protocol != sckTCPProtocol && protocol != sckUDPProtocol)
        Throw(kBadArgument, kBadArgumentText, source);
    protocol_ = protocol;
}

std::string CSocketMaster::LocalHostName() const {
    // The last byte is never offered to gethostname, so the name stays terminated even when it is
    // cut off.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) ThrowErrno("CSocketMaster.GetLocalHostName");
    return name;
}

std::string CSocketMaster::LocalIP() const {
    // A connected socket knows its own address from getsockname. In other states the machine's
    // host name is looked up, which can hold the caller for as long as kLookupLimit.
    if (state_ == sckConnected) return localIP_;
    uint32_t address = 0;
    const int32_t code = LookupHost(LocalHostName(), address);
    if (code != 0) ThrowCode(code, "CSocketMaster.GetLocalIP");
    return Dotted(address);
}

int32_t CSocketMaster::BytesReceived() const {
    return Available();
}

// For TCP this is what OnReadReady has already gathered. For UDP the kernel is asked, and Linux
// answers with the size of the next datagram, not of all that wait: with datagrams of 100 and 50
// bytes queued the result is 100.
int32_t CSocketMaster::Available() const {
    if (!IsUdp()) return static_cast<int32_t>(recvBuffer_.size());
    int waiting = 0;
    if (socket_ < 0 || ioctl(socket_, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

// --- state and notifications ---

void CSocketMaster::SetState(int32_t state) {
    // The state is set first because UpdateNotifier works out from it what to watch. Code that
    // assigns state_ directly has to call UpdateNotifier or AttachNotifier afterwards.
    state_ = state;
    UpdateNotifier();
}

// Works out anew which readiness is of interest. It has to run after a change to state_,
// connectPending_ or the unsent part of sendBuffer_, or the socket may wait for a notification
// that is switched off.
void CSocketMaster::UpdateNotifier() {
    if (!notifier_) return;
    bool read = false;
    bool write = false;
    if (IsUdp()) {
        read = state_ == sckOpen;
    } else {
        // Reading stops once the state is sckClosing, since a socket at end of stream stays
        // readable and would report it again and again.
        read = state_ == sckListening || state_ == sckConnected;
        // Writing is watched only while a connect is open or bytes are left to send. A connected
        // socket with room in its buffer is writable nearly all the time and would keep the
        // message loop busy.
        write = (state_ == sckConnecting && connectPending_) ||
                (state_ == sckConnected && sendStart_ < sendBuffer_.size());
    }
    notifier_->SetEnabled(Kind::Read, read);
    notifier_->SetEnabled(Kind::Write, write);
}

void CSocketMaster::AttachNotifier() {
    notifier_ = std::make_unique<events::SocketNotifier>(socket_);
    notifier_->Activated.Connect([this](Kind kind) { OnReady(kind); });
    UpdateNotifier();
}

// Sends each notification to the step for the current state, under the same conditions as
// UpdateNotifier. A notification that no longer fits the state is ignored.
void CSocketMaster::OnReady(Kind kind) {
    if (kind == Kind::Read) {
        if (IsUdp() ? state_ == sckOpen : state_ == sckConnected) {
            OnReadReady();
        } else if (!IsUdp() && state_ == sckListening) {
            OnAcceptReady();
        }
    } else if (kind == Kind::Write && !IsUdp()) {
        if (state_ == sckConnecting && connectPending_) {
            OnConnectReady();
        } else if (state_ == sckConnected && sendStart_ < sendBuffer_.size()) {
            SendBufferedData();
        }
    }
}

void CSocketMaster::RaiseError(int32_t code, const std::string& source) {
    // The state changes before the event, so a handler already sees sckError and may call
    // CloseSck. The handler may also destroy the object; after the event only locals are used
    // here, and callers have to return without touching members.
    SetState(sckError);
    std::string description = modSocketMaster::GetErrorDescription(code);
    // The message box is off unless a handler sets this to false.
    bool cancelDisplay = true;
    ErrorEvent.Raise(static_cast<int16_t>(code), description, 0, source, "", 0, cancelDisplay);
    if (!cancelDisplay) MessageBox::Show(description, MessageBox::OKOnly, source);
}

// Takes both ends of the connection from the kernel. When one query fails, the values of that end
// stay as they were. The host name is cleared, leaving remoteHostIP_ to identify the peer.
void CSocketMaster::ReadConnectionInfo() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        boundPort_ = ntohs(address.sin_port);
        localIP_ = Dotted(address.sin_addr.s_addr);
    }
    length = sizeof address;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        remotePort_ = ntohs(address.sin_port);
        remoteHostIP_ = Dotted(address.sin_addr.s_addr);
    }
    remoteHost_.clear();
}

void CSocketMaster::OnReadReady() {
    if (IsUdp()) {
        const int fd = socket_;
        // Compared after the event to learn whether the handler took a datagram. The descriptor
        // and the state are compared too, because the handler may have closed the socket or opened
        // another one.
        const uint64_t readsBefore = udpReads_;
        const int32_t waiting = Available();
        if (waiting > 0) {
            auto alive = alive_;
            DataArrivalEvent.Raise(waiting);
            if (!*alive) return;
        }
        // A datagram that the handler left unread would be reported on every
        // turn; one the handler read is gone already, so nothing else is dropped.
        if (udpReads_ == readsBefore && socket_ == fd && state_ == sckOpen) DiscardDatagram();
        return;
    }
    // One buffer serves all sockets and keeps its memory between reads. The bytes are copied to
    // recvBuffer_ before the event is raised, so a handler that causes another read cannot spoil
    // them.
    static std::string chunk;
    chunk.resize(static_cast<size_t>(recvChunk_ > 0 ? recvChunk_ : 65536));
    const ssize_t received = recv(socket_, chunk.data(), chunk.size(), 0);
    if (received < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        // A reset or an aborted connection: the error of this notification.
        RaiseError(modSocketMaster::ErrorFromErrno(errno), "CSocketMaster.PostSocket");
        return;
    }
    // Zero bytes mean that the peer has closed its side. The state only goes to sckClosing; the
    // descriptor stays open until CloseSck or the destructor releases it.
    if (received == 0) {
        SetState(sckClosing);
        CloseSckEvent.Raise();
        return;
    }
    recvBuffer_.append(chunk.data(), static_cast<size_t>(received));
    // Reports all bytes not yet taken, not just the new ones: if 30 were left and 20 arrive, the
    // event says 50.
    DataArrivalEvent.Raise(static_cast<int32_t>(recvBuffer_.size()));
}

void CSocketMaster::OnConnectReady() {
    // Cleared before anything else so that the time-out can no longer act on a connect that has
    // its outcome.
    connectPending_ = false;
    connectTimer_.SetEnabled(false);
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable only says that the connect has ended. Whether it succeeded is in SO_ERROR,
    // where 0 means connected.
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        RaiseError(modSocketMaster::ErrorFromErrno(error), "CSocketMaster.PostSocket");
        return;
    }
    ReadConnectionInfo();
    // Addresses and state are in place before the event, so a handler can read them and send at
    // once.
    SetState(sckConnected);
    ConnectEvent.Raise();
}

void CSocketMaster::OnConnectTimeout() {
    // The connect may have ended, or the socket been closed, before the timer's event was handled.
    if (state_ != sckConnecting || !connectPending_) return;
    connectPending_ = false;
    RaiseError(kTimedOut, "CSocketMaster.PostSocket");
}

void CSocketMaster::OnAcceptReady() {
    // accept4 makes the new descriptor non-blocking from the start, which a flag on the listener
    // would not do on Linux.
    const int connection = accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
        // Nothing waiting after all, or the caller gave up before we got to it.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return;
        RaiseError(modSocketMaster::ErrorFromErrno(errno), "CSocketMaster.PostSocket");
        return;
    }
    CSocketMaster* offered = nullptr;
    try {
        // The new connection is held by a temporary object while the handler decides. The
        // descriptor number is the request ID that the handler passes to Accept.
        offered = modSocketMaster::AddAccepted(connection);
    } catch (const classlib::Exception&) {
        // The connection cannot be served; the caller is dropped.
        close(connection);
        return;
    }
    const int32_t savedPort = remotePort_;
    const std::string savedIP = remoteHostIP_;
    const std::string savedHost = remoteHost_;
    // During the event the listener shows the caller's address, so a handler can judge the request
    // by it. The listener's own values are put back afterwards.
    remotePort_ = offered->RemotePort();
    remoteHostIP_ = offered->RemoteHostIP();
    remoteHost_.clear();

    auto alive = alive_;
    try {
        ConnectionRequestEvent.Raise(connection);
    } catch (...) {
        // A handler that throws has not settled the request, so the offer is withdrawn before the
        // exception goes on.
        modSocketMaster::DropAccepted(connection);
        throw;
    }
    // The saved values return only if this object is still the listener. A handler may have closed
    // it and accepted the connection on this same object, and then the new peer's values must
    // stay.
    if (*alive && state_ == sckListening) {
        remotePort_ = savedPort;
        remoteHostIP_ = savedIP;
        remoteHost_ = savedHost;
    }
    modSocketMaster::DropAccepted(connection);
}

// --- socket life ---

bool CSocketMaster::SocketExists() {
    // Creates the socket on first need, so repeated calls cost nothing. Failure is reported
    // through ErrorEvent and false rather than an exception, and callers simply return.
    if (socket_ != -1) return true;
    const int type = (IsUdp() ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int fd = ::socket(AF_INET, type, IsUdp() ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) {
        RaiseError(modSocketMaster::ErrorFromErrno(errno), "CSocketMaster.SocketExists");
        return false;
    }
    socket_ = fd;
    if (!IsUdp()) {
        // Lets a listener bind its port again while connections it accepted
        // still use it, as Winsock allows.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    ProcessOptions();
    // The owner is registered and the options are read before the notifier is attached, so the
    // first notification finds recvChunk_ and sendChunk_ set.
    modSocketMaster::RegisterSocket(fd, this);
    AttachNotifier();
    return true;
}

void CSocketMaster::ProcessOptions() {
    if (IsUdp()) {
        const int on = 1;
        // Without this option Linux refuses to send to a broadcast address.
        setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        recvChunk_ = sendChunk_ = kUdpMaxMessage;
        return;
    }
    int size = 0;
    socklen_t length = sizeof size;
    // TCP reads and writes go in pieces as large as the kernel's buffers. The query also tells
    // Accept whether its number is a socket at all, since it fails and throws on other
    // descriptors.
    if (getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        ThrowErrno("CSocketMaster.ProcessOptions");
    recvChunk_ = size;
    length = sizeof size;
    if (getsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
        ThrowErrno("CSocketMaster.ProcessOptions");
    sendChunk_ = size;
}

void CSocketMaster::DestroySocket() {
    connectTimer_.SetEnabled(false);
    if (socket_ == -1) return;
    // The notifier and the registration go before close, because the kernel may hand out the same
    // number again at once and they would then refer to a stranger's socket.
    notifier_.reset();
    const int fd = socket_;
    if (modSocketMaster::SocketOwner(fd) == this) modSocketMaster::UnregisterSocket(fd);
    socket_ = -1;
    // Linux frees the descriptor even when close reports an error, so the handle goes in any case.
    if (close(fd) != 0) {
        // Saved first, as SetState could overwrite errno.
        const int error = errno;
        SetState(sckError);
        ThrowCode(modSocketMaster::ErrorFromErrno(error), "CSocketMaster.DestroySocket");
    }
}

void CSocketMaster::CancelLookups() {
    // Removing the handles makes LookupOwner find nothing, so a pending DeliverLookup ends without
    // touching this object. The helper threads themselves run on.
    for (int32_t handle : lookups_) modSocketMaster::RemoveLookup(handle);
    lookups_.clear();
}

// Creates the socket if needed and binds it. A missing port falls back to localPort_ and a missing
// or empty address to all interfaces. False means that there is no usable socket and an event has
// reported it or the object is gone; bad arguments and a failed bind throw.
bool CSocketMaster::BindInternal(std::optional<classlib::Variant> localPort,
                                 std::optional<std::string> localIP) {
    const std::string source = "CSocketMaster.BindInternal";
    // Already bound: Listen after Bind, and each UDP send after the first, keep the existing
    // binding. Linux would refuse a second bind.
    if (state_ == sckOpen) return true;
    const int32_t port = localPort ? PortArgument(*localPort, 0, source) : localPort_;
    uint32_t address = htonl(INADDR_ANY);
    if (localIP && !localIP->empty() && !ParseDotted(*localIP, address)) {
        const auto alive = alive_;
        const int32_t code = LookupHost(*localIP, address);
        // A handler of the look-up's wait may have closed or removed the socket.
        if (!*alive) return false;
        if (code != 0)
            Throw(kBadArgument, "Invalid argument: " + *localIP + ": " + modSocketMaster::GetErrorDescription(code),
                  source);
    }
    if (!SocketExists()) return false;
    const sockaddr_in bound = SocketAddress(address, port);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) ThrowErrno(source);
    if (port != 0) {
        localPort_ = port;
        return true;
    }
    // With port 0 the system picks a free port. It is kept in boundPort_, while localPort_ stays
    // 0, so the next bind asks for a free port again.
    sockaddr_in chosen{};
    socklen_t length = sizeof chosen;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&chosen), &length) != 0) ThrowErrno(source);
    boundPort_ = ntohs(chosen.sin_port);
    return true;
}

// --- methods ---

void CSocketMaster::CloseSck() {
    if (socket_ == -1) {
        // A socket that could not be created leaves sckError without a socket to close.
        if (state_ == sckError) SetState(sckClosed);
        return;
    }
    SetState(sckClosing);
    // Look-ups are cancelled before the socket goes, so that no late answer starts a connect on a
    // closed socket.
    CancelLookups();
    DestroySocket();
    boundPort_ = 0;
    remoteHostIP_.clear();
    recvBuffer_.clear();
    sendBuffer_.clear();
    sendStart_ = 0;
    recvChunk_ = sendChunk_ = 0;
    connectPending_ = false;
    acceptedTemporary_ = false;
    // Set last, since sckClosed is what allows a new Connect, Bind or Accept, and those need the
    // buffers and flags already reset.
    SetState(sckClosed);
}

void CSocketMaster::Connect(std::optional<std::string> remoteHost,
                            std::optional<classlib::Variant> remotePort) {
    const std::string source = "CSocketMaster.Connect";
    if (state_ != sckClosed) ThrowInvalidOperation(source);
    if (remoteHost) remoteHost_ = *remoteHost;
    if (remotePort) remotePort_ = PortArgument(*remotePort, 1, source);
    // A positive connectTimeoutMs_ wins over the setting: 3000 there gives 3 seconds whatever the
    // settings say.
    if (!IsUdp()) connectLimitMs_ = connectTimeoutMs_ > 0 ? connectTimeoutMs_ : ConnectTimeoutSetting();
    if (!SocketExists()) return;
    if (!BindInternal(std::nullopt, std::nullopt)) return;
    // UDP has nothing to connect to; the socket just becomes ready, and the remote host and port
    // are used for each datagram.
    if (IsUdp()) {
        SetState(sckOpen);
        return;
    }
    uint32_t address = 0;
    // A dotted address connects right away. For a name this returns false and PostResolution goes
    // on from the message loop, so Connect returns before the outcome is known.
    if (ResolveIfHostname(remoteHost_, address)) ConnectToIP(address, 0, false);
}

void CSocketMaster::Bind(std::optional<classlib::Variant> localPort, std::optional<std::string> localIP) {
    if (state_ != sckClosed) ThrowInvalidOperation("CSocketMaster.Bind");
    if (BindInternal(std::move(localPort), std::move(localIP))) SetState(sckOpen);
}

void CSocketMaster::Listen() {
    const std::string source = "CSocketMaster.Listen";
    // sckOpen is allowed so that Bind can choose the address first; without it the socket is bound
    // here to localPort_.
    if (state_ != sckClosed && state_ != sckOpen) ThrowInvalidOperation(source);
    if (!BindInternal(std::nullopt, std::nullopt)) return;
    // The system's longest queue, not Winsock's 5: many clocks call at the
    // same minute, and a full queue drops the rest until their SYN is resent.
    if (listen(socket_, SOMAXCONN) != 0) ThrowErrno(source);
    SetState(sckListening);
}

void CSocketMaster::Accept(int32_t requestID) {
    const std::string source = "CSocketMaster.Accept";
    if (state_ != sckClosed) ThrowInvalidOperation(source);
    protocol_ = sckTCPProtocol;
    // The descriptor is taken on trial because ProcessOptions reads socket_. The paths that do not
    // keep it set socket_ back to -1, or the destructor would close it.
    socket_ = requestID;
    try {
        ProcessOptions();
    } catch (...) {
        // Not a socket we may keep: never close a descriptor we do not own.
        socket_ = -1;
        throw;
    }

    // A connection still on offer moves here with the bytes it has received. The data event is
    // raised again for them, as the new owner's handler has not heard of them.
    if (auto offered = modSocketMaster::TakeAccepted(requestID)) {
        // The peer may have sent its data and closed before anyone accepted. This is noted now,
        // because the holder is gone when it is needed.
        const bool peerClosed = offered->state_ == sckClosing;
        recvBuffer_ = std::move(offered->recvBuffer_);
        // The holder has to go before the descriptor is registered and watched here, since its
        // destructor still deals with its own notifier and registration.
        offered.reset();
        ReadConnectionInfo();
        modSocketMaster::RegisterSocket(requestID, this);
        state_ = sckConnected;
        AttachNotifier();
        auto alive = alive_;
        if (!recvBuffer_.empty()) {
            DataArrivalEvent.Raise(static_cast<int32_t>(recvBuffer_.size()));
            if (!*alive) return;
        }
        // The data event comes before the close event, as on the wire. The state is checked again
        // because the data handler may have closed the socket.
        if (peerClosed && state_ == sckConnected) {
            SetState(sckClosing);
            CloseSckEvent.Raise();
        }
        return;
    }
    // A descriptor that nobody has registered is held only for the time being: acceptedTemporary_
    // keeps the destructor from closing it and lets GetData read in states other than
    // sckConnected.
    if (!modSocketMaster::IsRegistered(requestID)) {
        acceptedTemporary_ = true;
        ReadConnectionInfo();
        modSocketMaster::RegisterSocket(requestID, this);
        state_ = sckConnected;
        AttachNotifier();
        return;
    }
    // The descriptor belongs to another object, so it is let go without being closed.
    socket_ = -1;
    recvChunk_ = sendChunk_ = 0;
    Throw(kWrongState, kWrongStateText, source);
}

// --- host names ---

bool CSocketMaster::ResolveIfHostname(const std::string& host, uint32_t& address) {
    if (ParseDotted(host, address)) return true;
    SetState(sckResolvingHost);
    // The look-up itself waits for its answer; its result is delivered from
    // the message loop, so the events come in the order of an asynchronous one.
    // The look-up runs on its own thread; its answer (or the limit's failure)
    // is delivered from the message loop while the owner still waits for it.
    const int32_t handle = modSocketMaster::AddLookup(this);
    lookups_.push_back(handle);
    DeliverLookup(handle, StartLookup(host), classlib::TheClock().SteadyNow() + kLookupLimit);
    return false;
}

// Checks once per turn of a one-shot timer and arms itself again until the answer is there or
// giveUpAt has passed. It carries the handle instead of the object, so a socket destroyed
// meanwhile is simply not found. The void pointer keeps PendingLookup local to this source.
void CSocketMaster::DeliverLookup(int32_t handle, std::shared_ptr<void> pending,
                                  std::chrono::steady_clock::time_point giveUpAt) {
    events::Timer::SingleShot(1, [handle, pending, giveUpAt] {
        auto* owner = modSocketMaster::LookupOwner(handle);
        // Closed meanwhile: the helper's answer goes nowhere.
        if (!owner) return;
        const auto& lookup = *std::static_pointer_cast<PendingLookup>(pending);
        // The answer is tested before the limit, so one that is ready when the time runs out still
        // counts.
        if (lookup.done.load(std::memory_order_acquire)) {
            owner->PostResolution(handle, lookup.code, lookup.address);
        } else if (classlib::TheClock().SteadyNow() >= giveUpAt) {
            owner->PostResolution(handle, modSocketMaster::ErrorFromLookup(EAI_AGAIN, 0), 0);
        } else {
            DeliverLookup(handle, pending, giveUpAt);
        }
    });
}

void CSocketMaster::PostResolution(int32_t handle, int32_t error, uint32_t address) {
    // Both records of the handle are dropped before the connect, because ConnectToIP can raise an
    // event whose handler destroys this object.
    lookups_.erase(std::remove(lookups_.begin(), lookups_.end(), handle), lookups_.end());
    modSocketMaster::RemoveLookup(handle);
    if (state_ != sckResolvingHost) return;
    if (error != 0) {
        // The failure takes the same way as a failed connect, so it reaches the owner through
        // ErrorEvent.
        ConnectToIP(0, error, true);
        return;
    }
    SetState(sckHostResolved);
    ConnectToIP(address, 0, true);
}

void CSocketMaster::ConnectToIP(uint32_t address, int32_t error, bool fromNotification) {
    const std::string source = "CSocketMaster.ConnectToIP";
    if (error != 0) {
        RaiseError(error, source);
        return;
    }
    SetState(sckConnecting);
    const sockaddr_in remote = SocketAddress(address, remotePort_);
    // Even a connect that succeeds at once waits for write readiness, so ConnectEvent comes from
    // the message loop and not from inside Connect. After EINTR the kernel goes on connecting, so
    // it counts as in progress.
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
        // The outcome comes with the socket's readiness to write, or the
        // time-out: an unreachable peer must not hold its caller for the
        // kernel's minutes.
        connectPending_ = true;
        UpdateNotifier();
        connectTimer_.SetInterval(connectLimitMs_);
        // A limit of zero or less leaves the timer off, and the kernel's own time-out decides.
        connectTimer_.SetEnabled(connectLimitMs_ > 0);
        return;
    }
    const int32_t code = modSocketMaster::ErrorFromErrno(errno);
    // After a look-up there is no caller to raise to.
    if (code == kCannotAssign && !fromNotification) ThrowCode(code, source);
    RaiseError(code, source);
}

// --- sending ---

bool CSocketMaster::PrepareSend() {
    // TCP must already be connected. UDP needs no earlier call: the first send creates and binds
    // the socket and opens it.
    if (!IsUdp()) {
        if (state_ != sckConnected) Throw(kWrongState, kWrongStateText, "CSocketMaster.SendData");
        return true;
    }
    if (!SocketExists()) return false;
    if (!BindInternal(std::nullopt, std::nullopt)) return false;
    SetState(sckOpen);
    return true;
}

void CSocketMaster::SendData(const std::string& data) {
    if (PrepareSend()) QueueSend(data);
}

void CSocketMaster::SendData(const std::vector<uint8_t>& data) {
    if (PrepareSend()) QueueSend(std::string(data.begin(), data.end()));
}

void CSocketMaster::SendData(const classlib::Variant& data) {
    // The state is checked before the value is converted, so on an unconnected TCP socket the
    // state error comes ahead of the one for an unsupported kind.
    if (PrepareSend()) QueueSend(BytesOf(data));
}

void CSocketMaster::QueueSend(const std::string& bytes) {
    if (bytes.empty()) return;
    // Tested before appending. If bytes were already waiting, the new ones only join the queue,
    // which keeps the order.
    const bool wasEmpty = sendStart_ == sendBuffer_.size();
    sendBuffer_.append(bytes);
    if (!wasEmpty) return;  // goes out when the socket has room again
    if (IsUdp()) {
        SendBufferedDataUDP();
    } else {
        SendBufferedData();
    }
}

// Sends until the buffer is empty or the kernel takes no more. With sendChunk_ 1000 and 2500 bytes
// the pieces are 1000, 1000 and 500; after the second, sendStart_ is 2000, more than half of 2500,
// so the front is erased and 500 bytes stay. The last piece raises SendProgress(2500, 0) and then
// SendComplete.
void CSocketMaster::SendBufferedData() {
    auto alive = alive_;
    int32_t sent = 0;
    while (state_ == sckConnected && sendStart_ < sendBuffer_.size()) {
        const size_t left = sendBuffer_.size() - sendStart_;
        const size_t piece = sendChunk_ > 0 ? std::min(left, static_cast<size_t>(sendChunk_)) : left;
        // MSG_NOSIGNAL turns a broken connection into an EPIPE error; otherwise SIGPIPE would end
        // the process by default.
        const ssize_t done = send(socket_, sendBuffer_.data() + sendStart_, piece, MSG_NOSIGNAL);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                RaiseError(modSocketMaster::ErrorFromErrno(errno), "CSocketMaster.SendBufferedData");
                return;
            }
            // The kernel's buffer is full. Write readiness is switched on before the event, and
            // OnReady calls this method again when there is room.
            UpdateNotifier();
            if (sent > 0) SendProgressEvent.Raise(sent, static_cast<int32_t>(left));
            return;
        }
        sent += static_cast<int32_t>(done);
        if (static_cast<size_t>(done) == left) {
            // The buffer is emptied before the events, so a handler that calls SendData starts a
            // fresh send. The loop then tests state and buffer again.
            sendBuffer_.clear();
            sendStart_ = 0;
            UpdateNotifier();
            SendProgressEvent.Raise(sent, 0);
            if (!*alive) return;
            sent = 0;
            SendCompleteEvent.Raise();
            if (!*alive) return;
        } else {
            sendStart_ += static_cast<size_t>(done);
            // Drop the sent front now and then rather than on every piece.
            if (sendStart_ > sendBuffer_.size() / 2) {
                sendBuffer_.erase(0, sendStart_);
                sendStart_ = 0;
            }
        }
    }
    UpdateNotifier();
}

void CSocketMaster::SendBufferedDataUDP() {
    const std::string source = "CSocketMaster.SendBufferedDataUDP";
    uint32_t address = 0;
    if (!ParseDotted(remoteHost_, address)) {
        const int32_t code = LookupHost(remoteHost_, address);
        if (code != 0) {
            // The data is dropped when its address cannot be found; left in place, it would make
            // QueueSend take the next send for one that has to wait.
            sendBuffer_.clear();
            sendStart_ = 0;
            if (code == kAddressFamily) ThrowCode(code, source);
            Throw(kBadArgument, "Invalid argument", source);
        }
    }
    // All unsent bytes go out as one datagram. The queue is emptied before sendto, so a failure
    // leaves nothing behind to be sent again.
    const std::string datagram = sendBuffer_.substr(sendStart_);
    sendBuffer_.clear();
    sendStart_ = 0;
    const sockaddr_in remote = SocketAddress(address, remotePort_);
    if (sendto(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&remote), sizeof remote) < 0) {
        RaiseError(modSocketMaster::ErrorFromErrno(errno), source);
    }
}

// --- receiving ---

bool CSocketMaster::CanRead(bool peek) {
    const std::string source = peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData";
    if (IsUdp()) {
        if (state_ != sckOpen) Throw(kWrongState, kWrongStateText, source);
        return Available() > 0;
    }
    // A temporarily held connection may be read in any state, but not peeked.
    if (state_ != sckConnected && (peek || !acceptedTemporary_)) Throw(kWrongState, kWrongStateText, source);
    return true;
}

void CSocketMaster::GetData(std::string& data, std::optional<int32_t> maxLen) {
    RecvText(data, false, maxLen);
}

void CSocketMaster::PeekData(std::string& data, std::optional<int32_t> maxLen) {
    RecvText(data, true, maxLen);
}

void CSocketMaster::GetData(std::vector<uint8_t>& data, std::optional<int32_t> maxLen) {
    // Starts from the caller's bytes, so when RecvText returns early with nothing to read, the
    // vector comes back unchanged.
    std::string bytes(data.begin(), data.end());
    RecvText(bytes, false, maxLen);
    data.assign(bytes.begin(), bytes.end());
}

void CSocketMaster::PeekData(std::vector<uint8_t>& data, std::optional<int32_t> maxLen) {
    std::string bytes(data.begin(), data.end());
    RecvText(bytes, true, maxLen);
    data.assign(bytes.begin(), bytes.end());
}

void CSocketMaster::RecvText(std::string& data, bool peek, std::optional<int32_t> maxLen) {
    if (!CanRead(peek)) return;
    if (maxLen && *maxLen < 0) {
        Throw(kBadArgument, kBadArgumentText, peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData");
    }
    const auto available = static_cast<size_t>(Available());
    size_t count = available;
    if (maxLen) {
        // For TCP a length of zero gives an empty result and leaves recvBuffer_ as it is.
        if (*maxLen == 0 || available == 0) {
            data.clear();
            if (IsUdp()) {
                DiscardDatagram();
                ThrowCode(kMessageTooLong, "CSocketMaster.RecvData");
            }
            return;
        }
        count = std::min(available, static_cast<size_t>(*maxLen));
    }
    if (count == 0) {
        data.clear();
        return;
    }
    // The error is raised after data has been filled. A 100-byte datagram read with maxLen 40
    // leaves 40 bytes in data, raises 10040, and loses the other 60.
    if (TakeBytes(data, count, peek)) ThrowCode(kMessageTooLong, "CSocketMaster.RecvData");
}

template <class T>
void CSocketMaster::GetFixed(T& data, bool peek) {
    if (!CanRead(peek)) return;
    constexpr size_t size = WireSize<T>();
    // Too few bytes leave both data and the queue untouched, so the caller can try again later:
    // with 3 bytes waiting, an int32_t is not read.
    if (static_cast<size_t>(Available()) < size) return;
    std::string bytes;
    const bool truncated = TakeBytes(bytes, size, peek);
    data = FromWire<T>(bytes);
    if (truncated) ThrowCode(kMessageTooLong, "CSocketMaster.RecvData");
}

// The template's body is visible only in this source, so each type that callers use needs an
// instantiation here; another type would fail to link.
template void CSocketMaster::GetFixed(bool&, bool);
template void CSocketMaster::GetFixed(uint8_t&, bool);
template void CSocketMaster::GetFixed(int16_t&, bool);
template void CSocketMaster::GetFixed(int32_t&, bool);
template void CSocketMaster::GetFixed(float&, bool);
template void CSocketMaster::GetFixed(double&, bool);
template void CSocketMaster::GetFixed(classlib::OleDate&, bool);

// Takes or peeks count bytes and returns true only when a datagram was longer than count. For TCP
// the bytes come from recvBuffer_, and what is not taken stays for the next call.
bool CSocketMaster::TakeBytes(std::string& out, size_t count, bool peek) {
    if (!IsUdp()) {
        out.assign(recvBuffer_, 0, count);
        if (!peek) recvBuffer_.erase(0, count);
        return false;
    }
    std::string bytes(count, '\0');
    sockaddr_in from{};
    iovec piece{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    const ssize_t received = recvmsg(socket_, &message, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    if (received < 0) ThrowErrno("CSocketMaster.RecvData");
    bytes.resize(static_cast<size_t>(received));
    out = std::move(bytes);
    // Each datagram may come from someone else, so the remote port and address are set to those of
    // its sender, also when peeking.
    remotePort_ = ntohs(from.sin_port);
    remoteHostIP_ = Dotted(from.sin_addr.s_addr);
    remoteHost_.clear();
    // Only a real read counts. A datagram that was merely peeked at is still in the kernel, and
    // OnReadReady has to discard it.
    if (!peek) ++udpReads_;
    return (message.msg_flags & MSG_TRUNC) != 0;
}

void CSocketMaster::DiscardDatagram() {
    char byte;
    // On a datagram socket one recv removes the whole datagram, however few bytes are asked for,
    // so a single byte is enough.
    recv(socket_, &byte, 1, MSG_DONTWAIT);
}

}  // namespace qv
