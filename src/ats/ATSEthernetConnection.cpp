/*
 * Drives one clock over a TCP socket whose events fill shared fields that the calls then read. The
 * handlers wired in the constructor set connected_, collect bytes in received_ and note
 * socketError_; Connect waits on those fields, then Handshake polls the clock until its positive
 * reply shows up. Init has to come first, since it sets the unit character and the endpoint. After
 * a successful Connect, Send passes bytes to the socket and Receive takes what has gathered. A
 * failed Connect leaves its reason in failure_ and closes the socket.
 */
#include "ats/ATSEthernetConnection.h"

#include <chrono>

#include "ats/ATSFrames.h"
#include "ats/ATSSocket.h"
#include "ats/AtsSessionSteps.h"
#include "comm/CSocketMaster.h"
#include "comm/IPAddress.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/StepErrors.h"
#include "core/Globals.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace qv {

ATSEthernetConnection::ATSEthernetConnection() : socket_(std::make_unique<CSocketMaster>()) {
    socket_->ConnectEvent.Connect([this] {
        ATSSocket::SendAtOnce(*socket_);
        connected_ = true;
    });
    // A reply may arrive in several pieces, so they are joined here and searched or handed over as
    // one text.
    socket_->DataArrivalEvent.Connect([this](int32_t) {
        std::string data;
        socket_->GetData(data);
        received_ += data;
    });
    socket_->ErrorEvent.Connect(
        [this](int16_t, std::string& description, int32_t, std::string, std::string, int32_t, bool&) {
            socketError_ = ATSSocket::Cause(description);
        });
}

// Defined here because unique_ptr needs the complete CSocketMaster to delete it, and the header
// merely forward-declares that class.
ATSEthernetConnection::~ATSEthernetConnection() = default;

void ATSEthernetConnection::Init(int32_t locationId, std::string name, const std::string& address) {
    // Stands outside the try, so a location id outside 0-223 raises to the caller before any field
    // is changed.
    unit_ = ATSFrames::UnitChar(locationId);
    termId_ = locationId;
    locationName_ = std::move(name);
    address_ = address;
    try {
        if (!IPEndPointStatic::TryParse(address, endPoint_, 0)) endPoint_.reset();
    } catch (const std::exception& error) {
        StepErrors::Trace("ATS address of " + locationName_, error);
        endPoint_.reset();
    }
}

bool ATSEthernetConnection::Connect() {
    connected_ = false;
    socketError_.clear();
    failure_.clear();
    // Port 0 never connects: say so now rather than after the time-out.
    if (!endPoint_ || endPoint_->Port() == 0) {
        failure_ = "the address \"" + address_ + "\" needs an IP address and a port, such as 192.168.1.20:3001";
        return false;
    }
    bool result = false;
    try {
        socket_->Connect(endPoint_->Address()->ToString(), classlib::Variant(endPoint_->Port()));
        // A refused connection or End ends the wait at once.
        events::WaitUntil([this] { return connected_ || !socketError_.empty() || AtsSessionSteps::StopRequested(); },
                          std::chrono::milliseconds(kConnectTimeoutMs));
        // The order decides the reported reason: a socket error wins over a stop request, and what
        // is left after both is the time-out, 10000 / 1000 = 10 s.
        if (connected_) {
            result = Handshake();
        } else if (!socketError_.empty()) {
            failure_ = address_ + ": " + socketError_;
        } else if (AtsSessionSteps::StopRequested()) {
            failure_ = address_ + ": ended while connecting";
        } else {
            failure_ = address_ + ": no connection within " + std::to_string(kConnectTimeoutMs / 1000) + " s";
        }
    } catch (const std::exception& error) {
        StepErrors::Trace("ATS connect to " + locationName_, error);
        failure_ = address_ + ": " + error.what();
        result = false;
    }
    if (!result) Disconnect();
    return result;
}

bool ATSEthernetConnection::Handshake() {
    const std::string wanted = ATSFrames::PositiveReply(unit_);
    bool answered = false;
    // Polls up to four times. received_ is not emptied in between, so a late answer to an earlier
    // poll still counts at the next look.
    for (int attempt = 0; attempt < 4 && !answered && socket_->State() == sckConnected &&
                          !AtsSessionSteps::StopRequested();
         ++attempt) {
        socket_->SendData(ATSFrames::Poll(unit_, 'S'));
        AtsSessionSteps::WaitOnClock(Globals::PauseSec[0]);
        answered = received_.find(wanted) != std::string::npos;
    }
    // Drops the status replies, so that the first Receive after connecting does not return them as
    // data.
    received_.clear();
    if (answered) return true;
    if (!socketError_.empty()) {
        failure_ = address_ + ": " + socketError_;
    } else if (socket_->State() != sckConnected) {
        failure_ = address_ + ": the clock closed the connection; " + ATSFrames::NoStatusAnswer(termId_);
    } else if (AtsSessionSteps::StopRequested()) {
        failure_ = address_ + ": ended before the clock answered";
    } else {
        failure_ = address_ + ": " + ATSFrames::NoStatusAnswer(termId_);
    }
    return false;
}

bool ATSEthernetConnection::Send(const std::string& text) {
    socket_->SendData(text);
    return false;
}

std::string ATSEthernetConnection::Receive() {
    std::string text;
    text.swap(received_);
    return text;
}

void ATSEthernetConnection::Disconnect() {
    if (socket_->State() != sckClosed) socket_->CloseSck();
}

std::shared_ptr<ATSEthernetConnection> NewATSEthernetConnection(int32_t locationId, std::string name,
                                                                const std::string& address) {
    auto connection = std::make_shared<ATSEthernetConnection>();
    connection->Init(locationId, std::move(name), address);
    return connection;
}

}  // namespace qv
