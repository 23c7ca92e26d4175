/*
 * Runs one serial session from start to stop. CommLoop resets the session state, opens the port
 * through OpenPort, then repeats a turn: modem initialisation when due, window events, the
 * outbound step, and one look at the line by ModemLine or DirectLine. Both add new input to the
 * shared S::ReceiveBuffer, act once it holds a complete line and hand a terminal's call to
 * StartUpload, which blocks the turn until the upload is over. A stop can arrive during a step, so
 * mStopSession is tested within the turn as well as at its start.
 */
#include "zon/ZonCommLoop.h"

#include <chrono>

#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MessageBox.h"
#include "core/ParameterOverride.h"
#include "core/SessionEndTime.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/TransferSchedule.h"
#include "zon/EmployeeHours.h"
#include "zon/ZonError.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonUpload.h"

namespace qv {

using classlib::Variant;
using S = ZonSerialCall;

namespace {

// Compared with Globals::SessionMode: a turn runs OutBound only in these two modes.
constexpr int32_t kAutoSession = 2;
constexpr int32_t kCallSession = 4;
const std::string kLineEnd = "\r\n";

void Status(const std::string& caption) {
    S::Window().SetStatusCaption(caption);
}

// A step before the port is open: a failure is shown, then the next step runs.
void Shown(const std::function<void()>& step) {
    // A step that throws loses its remaining statements, so each Shown call should hold only what
    // may be skipped together.
    try {
        step();
    } catch (const std::exception& error) {
        MessageBox::Show(std::string(ZonCommLoop::kProcedureName) +
                         " Error: " + std::to_string(ZonError::Number(error)) + " - " + error.what());
    }
}

// Callers leave the CONNECT or ENQ line in ReceiveBuffer; ResetUpload has to run before UploadLoop
// starts on the new call.
void StartUpload() {
    S::ResetUpload();
    ZonUpload::UploadLoop();
}

}  // namespace

void ZonCommLoop::CommLoop() {
    Shown([] {
        SessionState::ClearAbort();
        Globals::FileOpened = false;
        SessionState::mUploadEnded = false;
        SessionState::mDialAttempts = 0;
        S::CurrentPacket.clear();
    });
    Shown(Transfer::LoadTransferSchedule);
    Shown([] {
        S::Window().ClearDisplay();
        S::LogNow("{0} Opening Com Port");
    });
    // Unlike the steps above, a failure here ends the session: the user is told, the End button's
    // action runs and the loop is never entered.
    try {
        OpenPort();
    } catch (const std::exception& error) {
        const std::string cause = ZonError::Description(error);
        S::ShowInvalidComPort("Select valid Com Port and then restart.\r\n" + cause, cause);
        S::Quietly([] { S::Window().EndButton_Click(); });
        return;
    }
    // Input that arrived before the session is dropped, so that the first turn does not take it
    // for a call.
    S::Quietly([] {
        serial::ISerialPort& port = S::Window().Comm1();
        port.SetInBufferCount(0);
        port.SetTimeout(2000);
    });
    S::Quietly([] {
        std::string mode = S::OnModem() ? "(modem) " : "(serial) ";
        // Mode 1 adds nothing, 3 adds the host text and other values the poll text. A direct line
        // on port 2 in mode 1 with end time NONE logs "Port = 2 Mode = (serial) End at NONE".
        if (Globals::AutoStartMode != 1)
            mode += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        Globals::WriteEventLog("Open Comm", "Port = " + std::to_string(Globals::CommPort) + " Mode = " +
                                                mode + (endTime.empty() ? "" : "End at " + endTime));
    });
    SessionEndTime autoEnd;
    S::Quietly([&] { autoEnd.SetUp(); });
    // Makes the first turn call InitModem before it looks at the line, on a direct line too.
    SessionState::mModemInitDue = true;
    SessionState::mRestartPollList = true;
    SessionState::ClearStop();

    while (!SessionState::mStopSession) {
        if (SessionState::mModemInitDue) {
            S::Quietly([] { S::Window().InitModem(); });
            // Remains of the last call must not be read as the start of a new one.
            S::ReceiveBuffer.clear();
            if (SessionState::mStopSession) break;
        }
        // Undoes the disabling done by ModemLine and DirectLine when a call begins.
        S::Quietly([] { S::Window().SetEndButtonEnabled(true); });
        events::DoEvents();
        if (Globals::SessionMode == kCallSession || Globals::SessionMode == kAutoSession) {
            // OutBound may be empty, and calling an empty std::function would throw.
            if (OutBound) S::Quietly(OutBound);
            if (SessionState::mStopSession) break;
        }
        S::Quietly([] {
            // A line left in the buffer is dealt with too, not only new input:
            // a modem may deliver "RING" and "CONNECT" in one read.
            if (S::Window().Comm1().InBufferCount() == 0 &&
                S::ReceiveBuffer.find(kLineEnd) == std::string::npos)
                return;
            S::OnModem() ? ModemLine() : DirectLine();
        });
        S::Quietly([&] { autoEnd.Turn(); });
        // The one-second pace, with the window served meanwhile; End cuts it short.
        events::WaitUntil([] { return SessionState::mStopSession; }, std::chrono::milliseconds(1000));
    }
}

// The rate and settings steps show their own failures and go on. SetPortOpen stands outside Shown
// so that its exception reaches CommLoop.
void ZonCommLoop::OpenPort() {
    std::string rate;
    Shown([&] {
        rate = S::OnModem() && Globals::TerminalType == S::kZonTerminal
                   ? kModemRate
                   : std::to_string(ParameterOverride().SerialPortRate());
    });
    Shown([&] {
        serial::ISerialPort& port = S::Window().Comm1();
        port.SetSettings(classlib::CompositeFormat("{0},N,8,1", rate));
        port.SetCommPort(Globals::CommPort);
        S::Window().SetLogButtonEnabled(false);
    });
    S::Window().Comm1().SetPortOpen(true);
}

std::string ZonCommLoop::ConnectRate(const std::string& buffer, size_t at) {
    // The size counts the CR LF too: "CONNECT 9" with its line end is 11 characters, not more than
    // 0 + 11, so it gives "300". "CONNECT 2400" makes 14, and Val reads 2400 from the text after
    // the 7 letters.
    if (buffer.size() <= at + 1 + 10) return "300";
    return classlib::CStr(Variant(classlib::Val(buffer.substr(at + 7))));
}

void ZonCommLoop::ModemLine() {
    std::string& buffer = S::ReceiveBuffer;
    buffer += S::Window().CommGet();
    // Without this, the line end in front of a modem's reply would pass for a complete line while
    // the reply is still arriving.
    if (buffer.starts_with(kLineEnd)) buffer.erase(0, kLineEnd.size());
    const size_t lineEnd = buffer.find(kLineEnd);
    if (lineEnd == std::string::npos) return;

    // Tested before CONNECT, so "RING", CR LF, CR LF, "CONNECT 2400", CR LF takes two turns: the
    // first removes the RING line, the second strips the leading CR LF and connects.
    if (buffer.find("RING") != std::string::npos) {
        MessageBox::Beep();
        S::LogNow("{0} Ring Detected");
        Status("Terminal is ready to send batch.");
        // One line a turn.
        buffer.erase(0, lineEnd + kLineEnd.size());
    } else if (const size_t at = buffer.find("CONNECT"); at != std::string::npos) {
        const std::string rate = ConnectRate(buffer, at);
        const std::string settings = rate + ",N,8,1";
        S::Quietly([&] { S::Window().Comm1().SetSettings(settings); });
        S::Window().SetEndButtonEnabled(false);
        MessageBox::Beep();
        S::Log("{0} CONNECT {1}", {classlib::Now(), rate});
        Status("Terminal is Connected at " + settings);
        if (Globals::TerminalType == S::kWand) {
            S::Window().DownloadWands();
            return;
        }
        S::Quietly([] {
            // After a stop the upload below ends at once; nothing is sent on the line End closed.
            if (!S::WaitFirstPause()) return;
            S::Window().CommPut(ProtocolChar::ENQ());
            S::Log("ENQ Sent");
        });
        // Reached only when the buffer holds neither RING nor CONNECT.
        StartUpload();
    } else if (buffer.find("NO CARRIER") != std::string::npos) {
        S::Log("{0} Incoming Call Failed: {1}", {classlib::Now(), buffer});
        S::LogNow("{0} Resetting modem. Pleas wait");
        Status("<*> Not Connected <*>");
        Globals::WriteEventLog("Inbound Call Failed", buffer);
        S::Window().EndCall();
        S::LogNow("{0} Mode reset completed");
    }
}

void ZonCommLoop::DirectLine() {
    std::string& buffer = S::ReceiveBuffer;
    buffer += S::Window().CommGet();
    // Tested first because a bare ENQ with its line end would also pass the inquiry test below.
    if (buffer.find(ProtocolChar::ENQ() + kLineEnd) != std::string::npos) {
        // An upload request.
        S::Window().SetEndButtonEnabled(false);
        S::Quietly([] {
            S::Window().CommPut(ProtocolChar::ENQ());
            S::LogNow("{0} Connected");
            S::WaitFirstPause();
        });
        StartUpload();
        return;
    }
    const size_t enq = buffer.find(ProtocolChar::ENQ());
    const size_t lineEnd = buffer.find(kLineEnd);
    if (enq == std::string::npos || lineEnd == std::string::npos) return;
    // An hours inquiry: ENQ, clock name, FS, card number, FS, date and time. A
    // line end before the ENQ leaves no inquiry, which is answered as invalid.
    const std::string inquiry = lineEnd > enq ? buffer.substr(enq, lineEnd - enq) : std::string();
    S::Quietly([&] { S::Window().CommPut(EmployeeHours::ReplyLine(inquiry)); });
    // Removes one line a turn; further inquiries, or an ENQ behind a stray line end, stay for the
    // next turn.
    buffer.erase(0, lineEnd + kLineEnd.size());
}

}  // namespace qv
