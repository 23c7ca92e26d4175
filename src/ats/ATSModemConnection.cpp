/*
 * Dials a clock through a modem and, once connected, hands the line to the serial handshake.
 * Connect checks what it needs, opens the port, initialises the modem, sends the dial command and
 * then polls the port once a second. Init has to run before Connect, since it stores the number to
 * dial.
 */
#include "ats/ATSModemConnection.h"

#include <cctype>

#include "ats/AtsSessionSteps.h"
#include "core/DialString.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {

// The modem's last line ("NO CARRIER", "BUSY"); the echo of a command is no answer.
std::string LastAnswer(const std::string& reply) {
    std::string last;
    std::string line;
    // The added "\r" closes a last line that arrived without an end, so "\r\nBUSY" still yields
    // "BUSY".
    for (const char c : reply + "\r") {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && !line.starts_with("AT")) last = line;
            line.clear();
        } else if (std::isprint(static_cast<unsigned char>(c))) {
            line += c;
        }
    }
    return last;
}

}  // namespace

void ATSModemConnection::Init(int32_t locationId, std::string name, int32_t comPort, std::string phoneNumber) {
    ATSSerialConnection::Init(locationId, std::move(name), comPort);
    phoneNumber_ = std::move(phoneNumber);
}

std::string ATSModemConnection::Where() const { return ATSSerialConnection::Where() + ", number " + phoneNumber_; }

bool ATSModemConnection::Connect() {
    ClearFailure();
    // The number and the window are checked before OpenPort, so either error leaves the port
    // untouched.
    const std::string& number = DialString::Check(phoneNumber_);
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91, "The main window is not loaded.");
    OpenPort();
    window->InitModem();
    window->CommPut("ATDT" + number + "\r");
    std::string reply;
    for (int second = 0; second < kConnectSeconds; ++second) {
        AtsSessionSteps::WaitOnClock(1);
        if (AtsSessionSteps::StopRequested()) {
            Fail("ended while dialling");
            return false;
        }
        // The reads are joined because "CONNECT" may arrive split, as "CONN" and then "ECT".
        reply += window->CommGet();
        if (reply.find("CONNECT") != std::string::npos) {
            // This read is thrown away so that the rest of the modem's line is not taken for the
            // clock's answer.
            window->CommGet();
            return Handshake();
        }
    }
    const std::string answer = LastAnswer(reply);
    Fail("no CONNECT within " + std::to_string(kConnectSeconds) + " s" +
         (answer.empty() ? "" : " (the modem answered \"" + answer + "\")"));
    return false;
}

std::shared_ptr<ATSModemConnection> NewATSModemConnection(int32_t locationId, std::string name, int32_t comPort,
                                                          std::string phoneNumber) {
    auto connection = std::make_shared<ATSModemConnection>();
    connection->Init(locationId, std::move(name), comPort, std::move(phoneNumber));
    return connection;
}

}  // namespace qv
