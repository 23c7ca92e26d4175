/*
 * Carries out the small steps that the parts of a ZON call share: reaching the main window,
 * waiting, logging and clearing the upload state. All of it is static, so nothing starts afresh by
 * itself between calls. The waits watch the stop flags in SessionState, which is how End or a
 * closing program cuts them short.
 */
#include "zon/ZonSerialCall.h"

#include <chrono>

#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace qv {

IMainWindow& ZonSerialCall::Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91);
    return *window;
}

bool ZonSerialCall::OnModem() {
    return Globals::ConnectionType == kModem;
}

int32_t ZonSerialCall::FirstPause() {
    return Globals::PauseSec[0];
}

bool ZonSerialCall::Stopping() {
    return SessionState::mStopSession || SessionState::mUnloading;
}

std::string ZonSerialCall::StopCause() {
    // Closing wins when both flags are set.
    return SessionState::mUnloading ? "The program is closing" : "The session was ended";
}

bool ZonSerialCall::Pause(double seconds) {
    // Not Globals::WaitSeconds: its wait is ended by nothing but the time.
    const auto span = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    events::Rest(Stopping, span);
    // Asked again after the wait, so a stop that comes just as the time runs out still gives
    // false.
    return !Stopping();
}

bool ZonSerialCall::WaitFirstPause() {
    return Pause(FirstPause());
}

void ZonSerialCall::Log(const std::string& format, const std::vector<classlib::Variant>& values) {
    Window().LogLine(format, values);
}

void ZonSerialCall::LogNow(const std::string& format) {
    Log(format, {classlib::Now()});
}

void ZonSerialCall::ShowInvalidComPort(const std::string& prompt, const std::string& cause) {
    // A failure to write the event log must not keep the message box from appearing.
    Quietly([&] {
        Globals::WriteEventLog("Invalid Com Port", "COM" + std::to_string(Globals::CommPort) + ": " + cause);
    });
    MessageBox::Show(prompt, MessageBox::Exclamation, "Invalid Com Port");
}

void ZonSerialCall::Quietly(const std::function<void()>& step) { StepErrors::Quietly("ZON session step", step); }

// Leaves ReceiveBuffer, CurrentPacket and mTablesRequested as they are.
void ZonSerialCall::ResetUpload() {
    LastSequenceNumber = 0;
    LastBadPunch.clear();
    PacketFlag = 0;
    PunchFileDeferred = false;
}

}  // namespace qv
