#include "ats/ATSModemConnection.h"

#include "ats/AtsSessionSteps.h"
#include "core/DialString.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Exception.h"

namespace qv {

void ATSModemConnection::Init(int32_t locationId, std::string name, int32_t comPort, std::string phoneNumber) {
    ATSSerialConnection::Init(locationId, std::move(name), comPort);
    phoneNumber_ = std::move(phoneNumber);
}

bool ATSModemConnection::Connect() {
    const std::string& number = DialString::Check(phoneNumber_);
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91, "The main window is not loaded.");
    OpenPort();
    window->InitModem();
    window->CommPut("ATDT" + number + "\r");
    std::string reply;
    for (int second = 0; second < kConnectSeconds; ++second) {
        AtsSessionSteps::WaitOnClock(1);
        if (AtsSessionSteps::StopRequested()) return false;
        reply += window->CommGet();
        if (reply.find("CONNECT") != std::string::npos) {
            window->CommGet();
            return Handshake();
        }
    }
    return false;
}

std::shared_ptr<ATSModemConnection> NewATSModemConnection(int32_t locationId, std::string name, int32_t comPort,
                                                          std::string phoneNumber) {
    auto connection = std::make_shared<ATSModemConnection>();
    connection->Init(locationId, std::move(name), comPort, std::move(phoneNumber));
    return connection;
}

}  // namespace qv
