#include "ats/ATSTWAAConnection.h"

#include <chrono>

#include "ats/ATSSocket.h"
#include "comm/CSocketMaster.h"
#include "comm/IPAddress.h"
#include "comm/IPEndPoint.h"
#include "comm/ProtocolChar.h"
#include "core/StringPriorityComparer.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace qv {

ATSTWAAConnection::ATSTWAAConnection() : mSocket(std::make_unique<CSocketMaster>()) {
    buffer_.SetTerminationString(ProtocolChar::EOT());
    mTimeOut.Elapsed.Connect([this] {
        mTimeOut.Stop();
        timedOut_ = true;
    });
    mSocket->ConnectEvent.Connect([this] {
        ATSSocket::SendAtOnce(*mSocket);
        mSocket->SendData(factory_.CreateTwoWay());
    });
    mSocket->DataArrivalEvent.Connect([this](int32_t) { OnDataArrival(); });
}

ATSTWAAConnection::~ATSTWAAConnection() = default;

void ATSTWAAConnection::Init(const std::shared_ptr<IPEndPoint>& endPoint) {
    if (!endPoint) throw classlib::ArgumentNullException("EndPoint", "EndPoint cannot be Nothing.");
    endPoint_ = endPoint->Clone();
    if (endPoint_->Port() == 0) endPoint_->SetPort(kDefaultPort);
    mSocket->SetProtocol(sckTCPProtocol);
    mSocket->SetRemoteHost(endPoint_->Address()->ToString());
    mSocket->SetRemotePort(endPoint_->Port());
    std::string ack = factory_.CreateAck();
    ack.pop_back();
    queue_.SetComparer(NewStringPriorityComparer(ack, false));
}

void ATSTWAAConnection::OnDataArrival() {
    std::string data;
    mSocket->GetData(data);
    buffer_.Append(data);
    while (buffer_.Count() > 0) {
        const std::string packet = buffer_.GetPacket();
        const bool isAck = queue_.Comparer()->IsPriority(classlib::Variant(packet));
        if (!isAck && !haveOpening_) {
            openingPacket_ = packet;
            haveOpening_ = true;
        } else if (haveOpening_ && packet == openingPacket_) {
            continue;
        } else {
            queue_.Enqueue(classlib::Variant(packet));
        }
    }
}

void ATSTWAAConnection::StartTimedWait() {
    timedOut_ = false;
    mTimeOut.SetInterval(kWaitMs);
    mTimeOut.SetEnabled(true);
}

bool ATSTWAAConnection::Connect() {
    mSocket->Connect();
    return WaitForAcknowledgement();
}

bool ATSTWAAConnection::WaitForAcknowledgement() {
    StartTimedWait();
    while (queue_.PriorityCount() == 0 && !timedOut_) {
        events::DoEvents();
        classlib::TheClock().Sleep(std::chrono::milliseconds(1));
    }
    mTimeOut.Stop();
    if (queue_.PriorityCount() == 0) return false;
    queue_.DequeuePriority();
    return true;
}

std::string ATSTWAAConnection::GetPacket(bool wait) {
    StartTimedWait();
    while (queue_.NormalCount() == 0 && wait && !timedOut_) {
        events::DoEvents();
        classlib::TheClock().Sleep(std::chrono::milliseconds(1));
    }
    mTimeOut.Stop();
    if (queue_.NormalCount() > 0) return classlib::CStr(queue_.DequeueNormal());
    return timedOut_ ? ProtocolChar::EOT() : std::string();
}

void ATSTWAAConnection::SendAcknowledgement() { mSocket->SendData(factory_.CreateAck()); }

bool ATSTWAAConnection::SendCommand(const std::string& cmd, bool waitForAck) {
    while (queue_.PriorityCount() > 0) queue_.DequeuePriority();
    mSocket->SendData(factory_.CreatePacket(cmd));
    return waitForAck ? WaitForAcknowledgement() : true;
}

void ATSTWAAConnection::Disconnect() {
    if (mSocket->State() == sckConnected) SendCommand("WDC", true);
    mSocket->CloseSck();
}

std::shared_ptr<ATSTWAAConnection> NewATSTWAAConnection(const std::shared_ptr<IPEndPoint>& endPoint) {
    auto connection = std::make_shared<ATSTWAAConnection>();
    connection->Init(endPoint);
    return connection;
}

}  // namespace qv
