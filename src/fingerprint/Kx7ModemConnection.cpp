/*
 * Prepares a modem through the main window's serial port, then has the SDK control dial the clock
 * through it. Init must come before Connect, which works from the port, device number and phone
 * stored there. A stop can arrive while messages are handled or during a wait, so it is asked for
 * again between the steps. The control's answer to the dial is kept in connected_, which decides
 * whether Disconnect has anything to do.
 */
#include "fingerprint/Kx7ModemConnection.h"

#include "core/DialString.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "fingerprint/Kx7Stop.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/IZkemSdk.h"

namespace qv {

using classlib::Strings;

std::string Kx7ModemConnection::SetInitString(const std::string& text) {
    if (text.empty()) return "ATZ";
    const std::string upper = Strings::UCase(text);
    // The trimmed copy serves the test alone: "e0" becomes "ATE0", while " at&f" becomes " AT&F"
    // with its space.
    return Strings::Trim(upper).starts_with("AT") ? upper : "AT" + upper;
}

void Kx7ModemConnection::Init(int32_t port, int32_t deviceNumber, const std::string& phoneNumber,
                              const std::string& initString) {
    initString_ = SetInitString(initString);
    port_ = port;
    deviceNumber_ = deviceNumber;
    phone_ = Strings::Trim(phoneNumber);
}

bool Kx7ModemConnection::Connect() {
    // Checked before the modem is touched, so a refused number leaves the port unopened.
    const std::string& phone = DialString::Check(phone_);
    InitializeModem();
    // InitializeModem returns nothing, so a stop during it has to be looked for here, before the
    // dial.
    if (Kx7Stop::Requested()) return false;
    connected_ = CZKEM().ConnectModem(port_, deviceNumber_, kBaudRate, phone);
    return connected_;
}

void Kx7ModemConnection::Disconnect() {
    if (!connected_) return;
    CZKEM().Disconnect();
    connected_ = false;
}

std::string Kx7ModemConnection::Target() const {
    return "COM" + std::to_string(port_) + " device " + std::to_string(deviceNumber_) + " by phone " + phone_;
}

sdk::IZkemSdk& Kx7ModemConnection::CZKEM() { return frmCZKEM::CZKEM1(); }

void Kx7ModemConnection::InitializeModem() {
    IMainWindow* window = MainWindow::Get();
    // Without a window there is no port to initialise through; Connect still goes on to dial.
    if (!window) return;
    window->AppendDisplay(classlib::CStr(classlib::Variant(classlib::Now())) + " Initialize Modem\r\n");
    events::DoEvents();
    // Stopped in that turn: the modem is sent nothing more.
    if (Kx7Stop::Requested()) return;

    serial::ISerialPort& port = window->Comm1();
    port.SetSettings("9600,N,8,1");
    port.SetCommPort(static_cast<int16_t>(port_));
    port.SetInputLen(0);
    port.SetPortOpen(true);
    if (!port.PortOpen()) return;
    // Drops characters received earlier, so that they are not shown as the answer to the init
    // string.
    port.SetInBufferCount(0);

    port.Output(initString_ + "\r");
    // A stop ends every wait here; a modem that never stops talking gets a bounded number of rounds.
    bool going = Kx7Stop::Wait(Globals::PauseSec[1]);
    std::string reply;
    // Ten rounds of 1.2 seconds add at most about 12 seconds of waiting to the first pause.
    for (int round = 0; going && round < kMaxReplyRounds && port.InBufferCount() > 0; ++round) {
        reply += Strings::Trim(port.Input());
        going = Kx7Stop::Wait(kReplyWaitSeconds);
    }
    ShowModemReply(reply);
    // Free for the control, which opens the same port.
    port.SetPortOpen(false);
}

void Kx7ModemConnection::ShowModemReply(const std::string& reply) {
    IMainWindow* window = MainWindow::Get();
    size_t start = 0;
    // Text counts as a line once its CR is there: "ATZ\r\r\nOK\r\n" shows "ATZ", an empty line and
    // "OK", and the last LF is dropped.
    for (size_t cr = reply.find('\r'); cr != std::string::npos; cr = reply.find('\r', start)) {
        std::string line;
        for (char c : std::string_view(reply).substr(start, cr - start))
            if (c != '\r' && c != '\n') line += c;
        if (window) window->AppendDisplay(line + "\r\n");
        Globals::WriteScreenLog(line + "\r\n");
        events::DoEvents();
        start = cr + 1;
    }
}

}  // namespace qv
