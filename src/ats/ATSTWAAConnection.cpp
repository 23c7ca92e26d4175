/*
 * Carries TWAA packets over a TCP socket and makes its event-driven traffic look like plain
 * blocking calls. Socket events cut the incoming bytes into packets and sort them into a queue,
 * acknowledgements as priority entries and data as normal ones. The waiting methods pump the
 * message loop until the entry they need turns up, so the handlers run inside those waits. One
 * timer and its flag serve both kinds of wait. Init has to set the end point and the comparer
 * before Connect.
 */
#include "ats/ATSTWAAConnection.h"

#include <chrono>

#include "ats/ATSSocket.h"
#include "ats/AtsSessionSteps.h"
#include "comm/CSocketMaster.h"
#include "comm/IPAddress.h"
#include "comm/IPEndPoint.h"
#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/StringPriorityComparer.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace qv {

ATSTWAAConnection::ATSTWAAConnection() : mSocket(std::make_unique<CSocketMaster>()) {
    buffer_.SetTerminationString(ProtocolChar::EOT());
    // The timer is stopped on its first tick and only sets a flag, which the waiting loops test.
    mTimeOut.Elapsed.Connect([this] {
        mTimeOut.Stop();
        timedOut_ = true;
    });
    mSocket->ConnectEvent.Connect([this] {
        // Made after a stop: the clock is asked nothing.
        if (AtsSessionSteps::StopRequested()) return;
        ATSSocket::SendAtOnce(*mSocket);
        mSocket->SendData(factory_.CreateTwoWay());
    });
    mSocket->DataArrivalEvent.Connect([this](int32_t) { OnDataArrival(); });
    mSocket->ErrorEvent.Connect(
        [this](int16_t, std::string& description, int32_t, std::string, std::string, int32_t, bool&) {
            socketError_ = ATSSocket::Cause(description);
        });
}

ATSTWAAConnection::~ATSTWAAConnection() = default;

void ATSTWAAConnection::Init(const std::shared_ptr<IPEndPoint>& endPoint) {
    if (!endPoint) throw classlib::ArgumentNullException("EndPoint", "EndPoint cannot be Nothing.");
    // A copy, so that filling in the default port leaves the caller's end point alone.
    endPoint_ = endPoint->Clone();
    if (endPoint_->Port() == 0) endPoint_->SetPort(kDefaultPort);
    mSocket->SetProtocol(sckTCPProtocol);
    mSocket->SetRemoteHost(endPoint_->Address()->ToString());
    mSocket->SetRemotePort(endPoint_->Port());
    std::string ack = factory_.CreateAck();
    // The buffer hands out packets without their terminator, so the acknowledgement is compared
    // without its last character too.
    ack.pop_back();
    queue_.SetComparer(NewStringPriorityComparer(ack, false));
}

void ATSTWAAConnection::StopReading(const std::string& why) {
    // Stays set until the next Connect. Packets already queued can still be read.
    overflowed_ = true;
    buffer_.Clear();
    const std::string text = "The clock at " + endPoint_->ToString() + " " + why +
                             "; reading stopped. What was not acknowledged stays on the clock.";
    StepErrors::Trace("TWAA read", text);
    StepErrors::Quietly("TWAA read report", [&] { Globals::WriteEventLog("TWAA Read Stopped", text); });
}

void ATSTWAAConnection::OnDataArrival() {
    std::string data;
    mSocket->GetData(data);
    // Nothing more is taken in: none of it was acknowledged.
    if (overflowed_) return;
    // The complete packets first; then the unfinished rest, within its limit.
    const size_t end = data.rfind(ProtocolChar::EOT());
    // Start of the unfinished rest. With two bytes, EOT and three more bytes, the EOT is at 2,
    // restAt is 3 and the rest is 3 bytes; without an EOT everything is rest.
    const size_t restAt = end == std::string::npos ? 0 : end + 1;
    if (restAt > 0) {
        buffer_.Append(std::string_view(data).substr(0, restAt));
        fragmentBytes_ = 0;
    }
    while (buffer_.Count() > 0) {
        const std::string packet = buffer_.GetPacket();
        const bool isAck = queue_.Comparer()->IsPriority(classlib::Variant(packet));
        // The first packet that is no acknowledgement is remembered and not queued, and later
        // copies of it are skipped, so readers never see it.
        if (!isAck && !haveOpening_) {
            openingPacket_ = packet;
            haveOpening_ = true;
        } else if (haveOpening_ && packet == openingPacket_) {
            continue;
        } else if (!isAck && queue_.NormalCount() >= kMaxWaitingPackets) {
            StopReading("sent more than " + std::to_string(kMaxWaitingPackets) + " packets without waiting");
            return;
        } else {
            queue_.Enqueue(classlib::Variant(packet));
        }
    }
    // Adds up over several arrivals until an EOT resets it. The check comes before the append, so
    // an oversized rest never enters the buffer.
    fragmentBytes_ += data.size() - restAt;
    if (fragmentBytes_ > kMaxFrameBytes) {
        StopReading("sent more than " + std::to_string(kMaxFrameBytes) + " bytes without an end of packet");
        return;
    }
    buffer_.Append(std::string_view(data).substr(restAt));
}

void ATSTWAAConnection::StartTimedWait() {
    timedOut_ = false;
    mTimeOut.SetInterval(kWaitMs);
    mTimeOut.SetEnabled(true);
}

bool ATSTWAAConnection::Connect() {
    overflowed_ = false;
    fragmentBytes_ = 0;
    buffer_.Clear();
    socketError_.clear();
    failure_.clear();
    // The connect handler sends the two-way request; the wait below is for the clock's answer to
    // it.
    mSocket->Connect();
    if (WaitForAcknowledgement()) return true;
    failure_ = endPoint_->ToString() + ": " +
               (!socketError_.empty()               ? socketError_
                : AtsSessionSteps::StopRequested() ? std::string("ended before the clock answered")
                                                   : "no acknowledgement of the two-way request within " +
                                            std::to_string(kWaitMs / 1000) + " s");
    return false;
}

bool ATSTWAAConnection::WaitForAcknowledgement() {
    const classlib::WaitScope wait("ATSTWAAConnection::WaitForAcknowledgement");
    StartTimedWait();
    // A socket in error gives no acknowledgement: the wait ends with it, and with a stop.
    while (queue_.PriorityCount() == 0 && !timedOut_ && socketError_.empty() && !AtsSessionSteps::StopRequested()) {
        events::DoEvents();
        classlib::TheClock().Sleep(std::chrono::milliseconds(1));
    }
    mTimeOut.Stop();
    // The queue decides, not the timer: an acknowledgement that came in with the last pump counts
    // even when the time is up.
    if (queue_.PriorityCount() == 0) return false;
    queue_.DequeuePriority();
    return true;
}

// Gives a queued packet at once, even after a stop or a limit. Otherwise EOT means that the time
// ran out with no data, and empty text that the reading was cut short or that wait was false.
std::string ATSTWAAConnection::GetPacket(bool wait) {
    classlib::WaitScope waiting;
    if (wait) waiting.Begin("ATSTWAAConnection::GetPacket");
    StartTimedWait();
    while (queue_.NormalCount() == 0 && wait && !timedOut_ && !overflowed_ && !AtsSessionSteps::StopRequested()) {
        events::DoEvents();
        classlib::TheClock().Sleep(std::chrono::milliseconds(1));
    }
    mTimeOut.Stop();
    if (queue_.NormalCount() > 0) return classlib::CStr(queue_.DequeueNormal());
    // A read stopped at a limit is no end of data.
    if (overflowed_) return std::string();
    return timedOut_ ? ProtocolChar::EOT() : std::string();
}

void ATSTWAAConnection::SendAcknowledgement() { mSocket->SendData(factory_.CreateAck()); }

// Old acknowledgements are thrown away first; a late one would otherwise pass for the answer to
// this command.
bool ATSTWAAConnection::SendCommand(const std::string& cmd, bool waitForAck) {
    while (queue_.PriorityCount() > 0) queue_.DequeuePriority();
    mSocket->SendData(factory_.CreatePacket(cmd));
    return waitForAck ? WaitForAcknowledgement() : true;
}

void ATSTWAAConnection::Disconnect() {
    // Signs off only on a live connection, and closes the socket whether or not the clock
    // acknowledges.
    if (mSocket->State() == sckConnected) SendCommand("WDC", true);
    mSocket->CloseSck();
}

std::shared_ptr<ATSTWAAConnection> NewATSTWAAConnection(const std::shared_ptr<IPEndPoint>& endPoint) {
    auto connection = std::make_shared<ATSTWAAConnection>();
    connection->Init(endPoint);
    return connection;
}

}  // namespace qv
