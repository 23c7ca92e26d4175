#pragma once
// One TCP socket to a clock that speaks TWAA (port 2500 unless given). The
// received stream is cut at EOT; acknowledgements and data packets wait in
// separate queues. The clock's first packet that is not an acknowledgement,
// and every repeat of it, is held back: clocks open with it.
#include <memory>
#include <string>

#include "ats/ATSTWAAPacketFactory.h"
#include "ats/IATSConnection.h"
#include "common/PacketBuffer.h"
#include "core/PriorityQueue.h"
#include "platform/events/Timer.h"

namespace qv {

class CSocketMaster;
class IPEndPoint;

class ATSTWAAConnection : public IATSConnection {
  public:
    static constexpr int kDefaultPort = 2500;
    // Every wait lasts at most this long from its own start.
    static constexpr int kWaitMs = 3000;
    // What the connection takes in before it stops reading: the text of one
    // unfinished frame, and the packets waiting to be taken. A clock past
    // either keeps what was not acknowledged.
    static constexpr size_t kMaxFrameBytes = 64 * 1024;
    static constexpr int32_t kMaxWaitingPackets = 1024;

    ATSTWAAConnection();
    ~ATSTWAAConnection() override;

    const std::shared_ptr<IPEndPoint>& EndPoint() const { return endPoint_; }
    // Connects, sends " ATS TWY" once connected and waits for its acknowledgement.
    bool Connect() override;
    std::string Failure() const override { return failure_; }
    // "WDC" with its acknowledgement wait when connected; the socket is closed in any case.
    void Disconnect() override;
    bool WaitForAcknowledgement();
    // The oldest data packet (without EOT); EOT when none came in time; empty
    // text when not waiting and none is there, or when the reading stopped
    // at a limit.
    std::string GetPacket(bool wait);
    void SendAcknowledgement();
    // Drops acknowledgements still held, then sends the framed command.
    bool SendCommand(const std::string& cmd, bool waitForAck);

    bool Send(const std::string& text) override { return SendCommand(text, true); }
    std::string Receive() override { return GetPacket(true); }

    // An end point that is nothing raises ArgumentNullException
    // "EndPoint cannot be Nothing." naming "EndPoint".
    void Init(const std::shared_ptr<IPEndPoint>& endPoint);

  private:
    void StartTimedWait();
    void OnDataArrival();
    void StopReading(const std::string& why);

    std::shared_ptr<IPEndPoint> endPoint_;
    std::unique_ptr<CSocketMaster> mSocket;
    ATSTWAAPacketFactory factory_;
    PacketBuffer buffer_;
    PriorityQueue queue_;
    events::Timer mTimeOut;
    bool timedOut_ = false;
    std::string openingPacket_;
    bool haveOpening_ = false;
    // Bytes received since the last EOT.
    size_t fragmentBytes_ = 0;
    bool overflowed_ = false;
    // The socket's description of its last error, cleared at each Connect.
    std::string socketError_;
    std::string failure_;
};

std::shared_ptr<ATSTWAAConnection> NewATSTWAAConnection(const std::shared_ptr<IPEndPoint>& endPoint);

}  // namespace qv
