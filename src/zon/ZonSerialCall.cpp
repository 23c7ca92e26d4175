#include "zon/ZonSerialCall.h"

#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/StepErrors.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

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

void ZonSerialCall::WaitFirstPause() {
    Globals::WaitSeconds(classlib::Variant(FirstPause()));
}

void ZonSerialCall::Log(const std::string& format, const std::vector<classlib::Variant>& values) {
    Window().LogLine(format, values);
}

void ZonSerialCall::LogNow(const std::string& format) {
    Log(format, {classlib::Now()});
}

void ZonSerialCall::ShowInvalidComPort(const std::string& prompt, const std::string& cause) {
    Quietly([&] {
        Globals::WriteEventLog("Invalid Com Port", "COM" + std::to_string(Globals::CommPort) + ": " + cause);
    });
    MessageBox::Show(prompt, MessageBox::Exclamation, "Invalid Com Port");
}

void ZonSerialCall::Quietly(const std::function<void()>& step) { StepErrors::Quietly("ZON session step", step); }

void ZonSerialCall::ResetUpload() {
    LastSequenceNumber = 0;
    LastBadPunch.clear();
    PacketFlag = 0;
    PunchFileDeferred = false;
}

}  // namespace qv
