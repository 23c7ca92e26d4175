#include "session/ModemPort.h"

#include <algorithm>

#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"
#include "session/SessionOutput.h"

namespace qv {

using classlib::Variant;

namespace {

constexpr int kModem = 1;
constexpr int kCallMode = 4;

void SetSendLight(int value) {
    if (auto* window = SessionOutput::Window()) window->SetSendLight(value);
}

// A bounded wait ends the session, unless it is ending already (End itself
// talks to the port).
void EndUnlessEnding() {
    if (!SessionState::mStopSession) SessionOutput::End();
}

// A pause of the modem's script that a stop cuts short: End closes the port
// beneath it, so nothing may follow. True when the whole pause passed.
bool Pause(double seconds) {
    const auto span = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    events::Rest([] { return SessionState::mStopSession; }, span);
    return !SessionState::mStopSession && !SessionState::StopDue();
}

}  // namespace

void ModemPort::CommPut(const std::string& text) {
    port_.Output(text);
    SetSendLight(kSendPending);
    const classlib::WaitScope wait("ModemPort::CommPut");
    auto& clock = classlib::TheClock();
    int pending = port_.OutBufferCount();
    auto lastProgress = clock.SteadyNow();
    while (pending != 0) {
        if (clock.SteadyNow() - lastProgress >= kDrainStallLimit) {
            port_.SetOutBufferCount(0);
            SetSendLight(kSendAtRest);
            SessionOutput::LogLine("{0} Port output did not drain in {1} seconds.", classlib::Now(),
                                   static_cast<int>(kDrainStallLimit.count()));
            EndUnlessEnding();
            return;
        }
        events::DoEvents();
        // End closed the port meanwhile: what was written is gone with it.
        if (!port_.PortOpen()) break;
        // A stop waits no longer; what is queued still leaves while the port is open.
        if (SessionState::StopDue()) break;
        clock.Sleep(std::chrono::milliseconds(1));
        const int now = port_.OutBufferCount();
        if (now < pending) lastProgress = clock.SteadyNow();
        pending = now;
    }
    SetSendLight(kSendAtRest);
}

std::string ModemPort::CommGet() {
    return port_.Input();
}

std::string ModemPort::CommGetText(int waitMs, int timeoutMs) {
    if (waitMs > 0) Globals::BusyWait(waitMs);
    if (timeoutMs > 0) port_.SetTimeout(timeoutMs);
    return port_.ReadText();
}

void ModemPort::InitModem() {
    SessionOutput::BusyPointer(true);
    port_.SetInputLen(0);
    port_.SetInBufferCount(0);
    receiveBuffer_.clear();
    // A stop on the way closed the port and set the session's flags: the
    // rest of the preparation would undo them.
    const auto stopped = [] {
        if (!SessionState::mStopSession) return false;
        SessionOutput::BusyPointer(false);
        return true;
    };

    if (Globals::ConnectionType == kModem) {
        SessionOutput::LogLineNow("{0} Initializing Modem");
        SessionOutput::Status("Initializing Modem");
        HangUpModem();
        if (stopped()) return;

        port_.SetInBufferCount(0);
        SessionOutput::LogLine("ATZ");
        CommPut("ATZ\r");
        Pause(Globals::PauseSec[0]);
        if (stopped()) return;

        if (Globals::InitString.empty()) Globals::InitString = kDefaultInitString;
        port_.SetInBufferCount(0);
        port_.SetOutBufferCount(0);
        CommPut(Globals::InitString + "\r");
        SessionOutput::LogLine(Globals::InitString);
        Pause(Globals::PauseSec[1]);
        if (stopped()) return;

        const bool answered = events::WaitUntil(
            [&] { return SessionState::mStopSession || port_.InBufferCount() > 0; }, kAnswerLimit);
        if (stopped()) return;
        if (!answered) {
            SessionOutput::LogLineNow("{0} Modem did not respond. Check for correct COM port.");
            SessionOutput::End();
            return;
        }
        receiveBuffer_ += CommGet();
        if (receiveBuffer_.find("OK") == std::string::npos) {
            MessageBox::Beep();
            SessionOutput::LogLine("{0} Modem response error: {1}", classlib::Now(), receiveBuffer_);
            SessionOutput::End();
            return;
        }
        SessionOutput::LogLine("OK");
        if (port_.CDHolding()) {
            SessionOutput::LogLine(
                " Error - Carrier Detect high after initialization! Check setup string (may need '&C1')");
            SessionOutput::End();
            return;
        }
    }

    if (Globals::SessionMode == kCallMode) {
        SessionOutput::Status("");
    } else {
        std::string waiting = "Waiting for next event, press End to Quit.";
        const std::string endTime = classlib::CStr(Globals::EndTime);
        if (classlib::Strings::UCase(endTime) != "NONE" && SessionState::mAutoStartActive)
            waiting += " Auto-end at " + endTime + ".";
        SessionOutput::Status(waiting);
    }
    Pause(Globals::PauseSec[0]);
    if (stopped()) return;
    receiveBuffer_.clear();
    port_.SetInBufferCount(0);
    SessionState::ClearAbort();
    SessionState::mModemInitDue = false;
    SessionState::mUploadEnded = false;
    Globals::FileOpened = false;
    SessionOutput::BusyPointer(false);
}

void ModemPort::HangUpModem() {
    if (!port_.CDHolding()) return;
    const int guard = std::max(Globals::PauseSec[0], 2);
    if (!Pause(guard)) return;
    port_.SetInBufferCount(0);
    SessionOutput::LogLine("+++");
    CommPut("+++");
    if (!Pause(guard)) return;
    SessionOutput::LogLine("ATH");
    CommPut("ATH\r");
    Pause(guard);
}

void ModemPort::ResetModem() {
    // End closed the port: that hung the modem up already.
    if (!port_.PortOpen()) return;
    if (Globals::ConnectionType == kModem) {
        SessionOutput::LogLineNow("{0} Reset Modem - Drop DTR");
        port_.SetDTREnable(false);
        // A stop ends the wait: its End or close drops DTR again and closes the port.
        const bool dropped = events::WaitUntil([&] { return !port_.PortOpen() || !port_.CDHolding(); },
                                               kCarrierDropLimit);
        // Closed, this is only the setting the next open raises DTR by.
        port_.SetDTREnable(true);
        if (SessionState::StopDue() || !port_.PortOpen()) return;
        SessionOutput::LogLineNow("{0} Reset Modem - Raise DTR");
        if (!dropped) {
            SessionOutput::LogLine("{0} Reset Modem - Carrier did not drop in {1} seconds.", classlib::Now(),
                                   static_cast<int>(kCarrierDropLimit.count()));
            // End closes the port.
            EndUnlessEnding();
            if (!port_.PortOpen()) return;
        }
    }
    // A call over Ethernet leaves the port closed: no buffers to empty.
    if (!port_.PortOpen()) return;
    port_.SetInBufferCount(0);
    port_.SetOutBufferCount(0);
}

}  // namespace qv
