/*
 * Talks to one ATS clock over the main window's serial port. Connect opens the port or takes over
 * an open one, then polls the clock until its positive reply appears; Send and Receive then pass
 * text through unchanged. A flag records whether this object opened the port, and Disconnect
 * closes it only then. Init must come first, since it sets the unit character used in the polls.
 */
#include "ats/ATSSerialConnection.h"

#include "ats/ATSFrames.h"
#include "ats/AtsSessionSteps.h"
#include "core/StepErrors.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {
IMainWindow& Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91, "The main window is not loaded.");
    return *window;
}
}  // namespace

const std::string ATSSerialConnection::kPortSettings = "9600,O,7,2";

void ATSSerialConnection::Init(int32_t locationId, std::string name, int32_t comPort) {
    unit_ = ATSFrames::UnitChar(locationId);
    termId_ = locationId;
    locationName_ = std::move(name);
    comPort_ = comPort;
}

void ATSSerialConnection::OpenPort() {
    serial::ISerialPort& port = Window().Comm1();
    // On the session's open port the new settings apply at once.
    port.SetSettings(kPortSettings);
    // Returning here leaves openedPort_ false, which is what keeps Disconnect from closing a port
    // somebody else opened.
    if (port.PortOpen()) return;
    port.SetCommPort(comPort_);
    port.SetPortOpen(true);
    openedPort_ = true;
}

void ATSSerialConnection::ClosePort() {
    // Asks for the window without raising, so closing still works once the window is gone.
    IMainWindow* window = MainWindow::Get();
    if (window && window->Comm1().PortOpen()) window->Comm1().SetPortOpen(false);
    openedPort_ = false;
}

std::string ATSSerialConnection::Where() const { return AtsSessionSteps::PortName(comPort_); }

bool ATSSerialConnection::Connect() {
    ClearFailure();
    bool connected = false;
    try {
        OpenPort();
        connected = Handshake();
    } catch (const std::exception& error) {
        StepErrors::Trace("ATS connect to " + locationName_, error);
        Fail(error.what());
        connected = false;
    }
    // Runs after the failure text is set, and leaves that text in place for the caller.
    if (!connected) Disconnect();
    return connected;
}

bool ATSSerialConnection::Handshake() {
    IMainWindow& window = Window();
    const std::string wanted = ATSFrames::PositiveReply(unit_);
    std::string reply;
    for (int attempt = 0; attempt < 4; ++attempt) {
        window.CommPut(ATSFrames::Poll(unit_, 'S'));
        AtsSessionSteps::WaitOnClock(Globals::PauseSec[0]);
        // Checked before the reply is read, so a stop wins even over an answer that has already
        // arrived.
        if (AtsSessionSteps::StopRequested()) {
            Fail("ended before the clock answered");
            return false;
        }
        // Appended, not replaced: a reply cut in two by the pause is still found after the next
        // poll.
        reply += window.CommGet();
        if (reply.find(wanted) != std::string::npos) {
            AtsSessionSteps::WaitOnClock(1.0);
            // Discards late answers to earlier polls, which the first Receive would otherwise take
            // for data.
            window.CommGet();
            return true;
        }
    }
    Fail(ATSFrames::NoStatusAnswer(termId_));
    return false;
}

bool ATSSerialConnection::Send(const std::string& text) {
    Window().CommPut(text);
    return false;
}

std::string ATSSerialConnection::Receive() { return Window().CommGet(); }

void ATSSerialConnection::Disconnect() {
    if (openedPort_) ClosePort();
}

std::shared_ptr<ATSSerialConnection> NewATSSerialConnection(int32_t locationId, std::string name, int32_t comPort) {
    auto connection = std::make_shared<ATSSerialConnection>();
    connection->Init(locationId, std::move(name), comPort);
    return connection;
}

}  // namespace qv
