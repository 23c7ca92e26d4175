#pragma once
// One TCP or UDP socket with the surface of a window control: properties,
// methods and events. Socket calls never block (only host-name look-ups
// wait for their answer); what the network does reaches the object on the
// window thread, inside the message loop and DoEvents, and becomes state
// changes and events. Errors found in a call are raised to the caller as
// classlib::RuntimeError (number, description, "CSocketMaster.<operation>");
// errors found later, while handling the network, come as the Error event and
// leave the object in sckError until CloseSck.
//
// An event handler may call any member, CloseSck and Accept included, and may
// destroy the object.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"
#include "platform/events/Event.h"
#include "platform/events/SocketNotifier.h"
#include "platform/events/Timer.h"

namespace qv {

enum SocketState : int32_t {
    sckClosed = 0,
    sckOpen = 1,
    sckListening = 2,
    sckResolvingHost = 4,
    sckHostResolved = 5,
    sckConnecting = 6,
    sckConnected = 7,
    sckClosing = 8,
    sckError = 9,
};

enum SocketProtocol : int32_t { sckTCPProtocol = 0, sckUDPProtocol = 1 };

class CSocketMaster {
  public:
    CSocketMaster();
    // Closes the socket (not the connection of a request waiting for a taker).
    ~CSocketMaster();
    CSocketMaster(const CSocketMaster&) = delete;
    CSocketMaster& operator=(const CSocketMaster&) = delete;

    // Setting RemotePort, RemoteHost (TCP), LocalPort or Protocol outside
    // sckClosed raises 40020; a port outside 0..65535 raises 40014.
    int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(int32_t port);
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& host);
    // The peer's dotted address once connected, accepted or read from (UDP).
    const std::string& RemoteHostIP() const { return remoteHostIP_; }
    // The port bound when bound to port 0, else the requested port.
    int32_t LocalPort() const { return boundPort_ != 0 ? boundPort_ : localPort_; }
    void SetLocalPort(int32_t port);
    int32_t State() const { return state_; }
    std::string LocalHostName() const;
    // Connected: the local address of the connection; else the first address of the host name.
    std::string LocalIP() const;
    // TCP: the bytes in the receive buffer; UDP: the size of the datagram waiting.
    int32_t BytesReceived() const;
    // The descriptor, -1 when there is no socket.
    int32_t SocketHandle() const { return socket_; }
    const std::string& Tag() const { return tag_; }
    void SetTag(const std::string& tag) { tag_ = tag; }
    int32_t Protocol() const { return protocol_; }
    // 0 (TCP) or 1 (UDP); other values raise 40014.
    void SetProtocol(int32_t protocol);

    // Milliseconds a TCP connect may take before it fails with the Error
    // event 10060 "Connection timed out."; 0 (the default) takes the
    // ConnectTimeout setting at each Connect.
    int32_t ConnectTimeoutMs() const { return connectTimeoutMs_; }
    void SetConnectTimeoutMs(int32_t ms) { connectTimeoutMs_ = ms; }

    void CloseSck();
    // A given host replaces RemoteHost; a given port (numeric, 1..65535)
    // replaces RemotePort. TCP: the Connect or Error event follows.
    void Connect(std::optional<std::string> remoteHost = std::nullopt,
                 std::optional<classlib::Variant> remotePort = std::nullopt);
    void Bind(std::optional<classlib::Variant> localPort = std::nullopt,
              std::optional<std::string> localIP = std::nullopt);
    void Listen();
    // Takes the connection that ConnectionRequest offered under requestID.
    void Accept(int32_t requestID);

    // Text goes out one byte per character; a Variant by its kind (Boolean 2
    // bytes, Byte 1, Integer 2, Long 4, Double 8, Date 8, little-endian;
    // String its bytes; Empty and Null raise 40018).
    void SendData(const std::string& data);
    void SendData(const char* data) { SendData(std::string(data)); }
    void SendData(const std::vector<uint8_t>& data);
    void SendData(const classlib::Variant& data);

    // Text and bytes take everything received, or at most maxLen bytes.
    // Numbers take exactly their size, or nothing when fewer bytes are there.
    // PeekData leaves what it reads.
    void GetData(std::string& data, std::optional<int32_t> maxLen = std::nullopt);
    void GetData(std::vector<uint8_t>& data, std::optional<int32_t> maxLen = std::nullopt);
    void GetData(bool& data) { GetFixed(data, false); }
    void GetData(uint8_t& data) { GetFixed(data, false); }
    void GetData(int16_t& data) { GetFixed(data, false); }
    void GetData(int32_t& data) { GetFixed(data, false); }
    void GetData(float& data) { GetFixed(data, false); }
    void GetData(double& data) { GetFixed(data, false); }
    void GetData(classlib::OleDate& data) { GetFixed(data, false); }
    void PeekData(std::string& data, std::optional<int32_t> maxLen = std::nullopt);
    void PeekData(std::vector<uint8_t>& data, std::optional<int32_t> maxLen = std::nullopt);
    void PeekData(bool& data) { GetFixed(data, true); }
    void PeekData(uint8_t& data) { GetFixed(data, true); }
    void PeekData(int16_t& data) { GetFixed(data, true); }
    void PeekData(int32_t& data) { GetFixed(data, true); }
    void PeekData(float& data) { GetFixed(data, true); }
    void PeekData(double& data) { GetFixed(data, true); }
    void PeekData(classlib::OleDate& data) { GetFixed(data, true); }

    // The peer closed a connected socket.
    events::Event<> CloseSckEvent;
    // A TCP connect completed.
    events::Event<> ConnectEvent;
    // A listening socket accepted a connection; Accept(requestID) takes it,
    // else it is closed when the handler returns.
    events::Event<int32_t> ConnectionRequestEvent;
    // Total bytes waiting to be read.
    events::Event<int32_t> DataArrivalEvent;
    // number, description, status code (0), source, help file (""), help
    // context (0), cancel display (true on entry; a handler that clears it
    // gets a message box with the description, titled with the source).
    events::Event<int16_t, std::string&, int32_t, std::string, std::string, int32_t, bool&> ErrorEvent;
    events::Event<> SendCompleteEvent;
    // Bytes sent since the last report, bytes still buffered.
    events::Event<int32_t, int32_t> SendProgressEvent;

  private:
    bool IsUdp() const { return protocol_ != sckTCPProtocol; }
    void SetState(int32_t state);
    // Enables the readiness kinds that the state and the send buffer need.
    void UpdateNotifier();
    void OnReady(events::SocketNotifier::Kind kind);
    void RaiseError(int32_t code, const std::string& source);
    void ReadConnectionInfo();

    bool SocketExists();
    bool BindInternal(std::optional<classlib::Variant> localPort, std::optional<std::string> localIP);
    void ProcessOptions();
    void DestroySocket();
    void AttachNotifier();
    void CancelLookups();

    // Starts the lookup of a host name (sckResolvingHost) and returns false,
    // or returns true with the dotted address in `address`.
    bool ResolveIfHostname(const std::string& host, uint32_t& address);
    void PostResolution(int32_t handle, int32_t error, uint32_t address);
    // Hands a look-up's answer to its owner from the message loop once it came
    // (or at `giveUpAt`, a failure); nothing when the owner is gone.
    static void DeliverLookup(int32_t handle, std::shared_ptr<void> pending,
                              std::chrono::steady_clock::time_point giveUpAt);
    void ConnectToIP(uint32_t address, int32_t error, bool fromNotification);

    void OnAcceptReady();
    void OnReadReady();
    void OnConnectReady();
    void OnConnectTimeout();
    void SendBufferedData();
    void SendBufferedDataUDP();
    // The state part of SendData; false when no socket could be made.
    bool PrepareSend();
    void QueueSend(const std::string& bytes);

    // State checks shared by GetData and PeekData; false when a UDP socket
    // has nothing waiting.
    bool CanRead(bool peek);
    void RecvText(std::string& data, bool peek, std::optional<int32_t> maxLen);
    // Takes `count` bytes into `out` (TCP from the buffer, UDP one receive);
    // true when a datagram was longer than `count`.
    bool TakeBytes(std::string& out, size_t count, bool peek);
    void DiscardDatagram();
    int32_t Available() const;
    template <class T>
    void GetFixed(T& data, bool peek);

    int socket_ = -1;
    int32_t state_ = sckClosed;
    std::string tag_;
    std::string remoteHost_;
    int32_t remotePort_ = 0;
    std::string remoteHostIP_;
    int32_t localPort_ = 0;
    int32_t boundPort_ = 0;
    std::string localIP_;
    int32_t protocol_ = sckTCPProtocol;
    std::vector<int32_t> lookups_;
    int32_t sendChunk_ = 0;
    int32_t recvChunk_ = 0;
    // The send buffer's bytes from sendStart_ on are still to go.
    std::string sendBuffer_;
    size_t sendStart_ = 0;
    std::string recvBuffer_;
    bool acceptedTemporary_ = false;
    bool connectPending_ = false;
    int32_t connectTimeoutMs_ = 0;
    // Set at Connect from connectTimeoutMs_ or the setting.
    int32_t connectLimitMs_ = 0;
    events::Timer connectTimer_;
    // UDP datagrams taken by GetData; tells whether a DataArrival handler read its datagram.
    uint64_t udpReads_ = 0;
    std::unique_ptr<events::SocketNotifier> notifier_;
    // Cleared by the destructor, so that work after an event handler notices
    // that the handler destroyed the object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
