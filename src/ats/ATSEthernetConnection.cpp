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
#include "core/MainWindow.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace qv {

ATSEthernetConnection::ATSEthernetConnection() : socket_(std::make_unique<CSocketMaster>()) {
    socket_->ConnectEvent.Connect([this] {
        ATSSocket::SendAtOnce(*socket_);
        connected_ = true;
    });
    socket_->DataArrivalEvent.Connect([this](int32_t) {
        std::string data;
        socket_->GetData(data);
        received_ += data;
    });
}

ATSEthernetConnection::~ATSEthernetConnection() = default;

void ATSEthernetConnection::Init(int32_t locationId, std::string name, const std::string& address) {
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
    // Port 0 never connects: say so now rather than after the time-out.
    if (!endPoint_ || endPoint_->Port() == 0) {
        if (IMainWindow* window = MainWindow::Get()) {
            window->LogLine("{0} Cannot connect to {1}: the address \"{2}\" needs an IP address and a port, "
                            "such as 192.168.1.20:3001.",
                            {classlib::Now(), locationName_, address_});
        }
        return false;
    }
    bool result = false;
    try {
        socket_->Connect(endPoint_->Address()->ToString(), classlib::Variant(endPoint_->Port()));
        if (events::WaitUntil([this] { return connected_; }, std::chrono::milliseconds(kConnectTimeoutMs)))
            result = Handshake();
    } catch (const std::exception& error) {
        StepErrors::Trace("ATS connect to " + locationName_, error);
        result = false;
    }
    if (!result) Disconnect();
    return result;
}

bool ATSEthernetConnection::Handshake() {
    if (socket_->State() == sckClosed) return false;
    const std::string wanted = ATSFrames::PositiveReply(unit_);
    bool answered = false;
    for (int attempt = 0; attempt < 4 && !answered && !AtsSessionSteps::StopRequested(); ++attempt) {
        socket_->SendData(ATSFrames::Poll(unit_, 'S'));
        AtsSessionSteps::WaitOnClock(Globals::PauseSec[0]);
        answered = received_.find(wanted) != std::string::npos;
    }
    received_.clear();
    return answered;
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
