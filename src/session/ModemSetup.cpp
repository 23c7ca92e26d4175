#include "session/ModemSetup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/DialString.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/WidgetGeometry.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/registry/Registry.h"
#include "platform/events/MessageLoop.h"
#include "session/SessionOutput.h"

namespace qv {

namespace {

// The port as the person knows it, with the device it stands for.
std::string PortName() {
    std::string device;
    StepErrors::Quietly("Modem set-up port device", [&] { device = registry::DevicePathForPort(Globals::CommPort); });
    return "COM" + std::to_string(Globals::CommPort) + (device.empty() ? "" : " (" + device + ")");
}

// What the modem said to the command, its lines on one line, without the command's echo.
std::string Answer(const std::string& answer, const std::string& command) {
    std::string text;
    size_t from = 0;
    while (from < answer.size()) {
        size_t end = answer.find_first_of("\r\n", from);
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(from, end - from);
        if (!line.empty() && line != command) text += (text.empty() ? "" : " / ") + line;
        from = end + 1;
    }
    return text;
}

void ShowError(int number, const std::string& description) {
    MessageBox::Show("Error #" + std::to_string(number) + ", " + description, MessageBox::OKOnly,
                     ModemSetup::kErrorTitle);
}

}  // namespace

ModemSetup::ModemSetup(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("ModemSetup");
    setWindowTitle("Pellium Remote Modem Setup / US Robotics");
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };
    Label1 = named(new QLabel("Enter the phone number the remote modem should dial.", this), "Label1");
    Label2 = named(
        new QLabel("Be sure to include commas for 2-second pauses or a W to wait for another dial tone:",
                   this),
        "Label2");
    txtPhone = named(new QLineEdit(this), "txtPhone");
    chkPowerUp = named(new QCheckBox("Dial on Power-Up?", this), "chkPowerUp");
    cmdOK = named(new QPushButton("OK", this), "cmdOK");
    cmdCancel = named(new QPushButton("Cancel", this), "cmdCancel");
    txtSetting = named(new QLabel("Setting Up Modem...", this), "txtSetting");
    txtSuccess = named(new QLabel("Success", this), "txtSuccess");
    txtSuccess->setStyleSheet("color: blue");
    txtFailure = named(new QLabel("Failure", this), "txtFailure");
    txtFailure->setStyleSheet("color: red");
    txtFailure->setWordWrap(true);
    txtSetting->setVisible(false);
    txtSuccess->setVisible(false);
    txtFailure->setVisible(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0, 1, 3);
    layout->addWidget(Label2, 1, 0, 1, 3);
    layout->addWidget(txtPhone, 2, 0, 1, 3);
    layout->addWidget(chkPowerUp, 3, 0, 1, 3);
    layout->addWidget(txtSetting, 4, 0);
    // "Failure" with its cause takes the row; "Setting Up Modem..." is gone by then.
    layout->addWidget(txtSuccess, 4, 1);
    layout->addWidget(txtFailure, 4, 0, 1, 3);
    layout->addWidget(cmdOK, 5, 1);
    layout->addWidget(cmdCancel, 5, 2);

    // A handler on the stack: a stop while the modem answers leaves the port to it until it has returned.
    connect(cmdOK, &QPushButton::clicked, this, [this] { events::RunGuarded([this] { Ok(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });
    WidgetGeometry::Center(*this);
}

void ModemSetup::SetBusy(bool busy) {
    txtSetting->setVisible(busy);
    txtPhone->setEnabled(!busy);
    cmdOK->setEnabled(!busy);
    cmdCancel->setEnabled(!busy);
}

bool ModemSetup::WaitForOk(const std::string& command) {
    IMainWindow& window = *SessionOutput::Window();
    std::string answer;
    const auto pause = std::chrono::seconds(Globals::PauseSec[1]);
    for (int reading = 0; reading < 3; ++reading) {
        // A stop (the program's, or End's) ends the wait and the set-up: the modem is left as it is.
        if (events::Rest([] { return SessionState::StopDue(); }, pause)) return false;
        answer += window.CommGet();
        if (answer.find("OK") != std::string::npos) return true;
    }
    const std::string said = Answer(answer, command);
    Fail(said.empty() ? "no answer to " + command + " within " + std::to_string(3 * Globals::PauseSec[1]) + " s"
                      : "the modem answered \"" + said + "\" to " + command);
    return false;
}

void ModemSetup::Fail(const std::string& cause) {
    const std::string port = PortName();
    txtFailure->setText(ToQString("Failure on " + port + ": " + cause));
    txtFailure->setVisible(true);
    // The window grows to the cause's lines.
    adjustSize();
    SessionOutput::LogLine("{0} Remote modem set-up failed on {1}: {2}.", classlib::Now(), port, cause);
    StepErrors::Quietly("Modem set-up event log",
                        [&] { Globals::WriteEventLog("Remote Modem Setup Failed", port + ": " + cause); });
}

void ModemSetup::Ok() {
    txtSuccess->setVisible(false);
    txtFailure->setVisible(false);
    txtFailure->setText("Failure");
    const std::string phone = FromQString(txtPhone->text());
    if (phone.empty()) {
        close();
        return;
    }
    if (!DialString::IsValid(phone)) {
        MessageBox::Show(DialString::Message(phone), MessageBox::Exclamation);
        return;
    }
    IMainWindow* window = SessionOutput::Window();
    if (!window) return;
    serial::ISerialPort& port = window->Comm1();
    // A session holds the port: leave it alone.
    if (port.PortOpen()) {
        ShowError(serial::ISerialPort::kPortAlreadyOpen,
                  serial::ISerialPort::Error(serial::ISerialPort::kPortAlreadyOpen).Message());
        return;
    }

    // No session may start on the port during the pauses, and be closed under it.
    const bool controlsWereEnabled = window->SessionControlsEnabled();
    if (controlsWereEnabled) window->SetSessionControlsEnabled(false);
    SetBusy(true);
    repaint();
    try {
        port.SetCommPort(Globals::CommPort);
        port.SetSettings("9600,N,8,1");
        port.SetPortOpen(true);
        window->CommPut("AT&Z0=" + phone + "\r");
        bool ok = WaitForOk("AT&Z0=" + phone);
        if (ok && chkPowerUp->isChecked()) {
            window->CommPut("ATS13=16\r");
            ok = WaitForOk("ATS13=16");
        }
        if (ok) {
            // Straight to the port: no send light, no wait for the output.
            port.Output("AT&W0\r");
            ok = WaitForOk("AT&W0");
        }
        if (ok) txtSuccess->setVisible(true);
    } catch (const classlib::Exception& e) {
        const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e);
        // A stop may close the port under the set-up (End closes the session's port):
        // no box then, a trace.
        if (SessionState::StopDue()) {
            StepErrors::Trace("Modem set-up", e);
        } else {
            ShowError(runtime ? runtime->Number() : 5, e.Message());
            Fail(e.Message());
        }
    }

    events::DoEvents();
    try {
        port.SetPortOpen(false);
    } catch (const classlib::Exception&) {
    }
    // Once the program is stopping no session may start.
    if (controlsWereEnabled && !SessionState::mUnloading) window->SetSessionControlsEnabled(true);
    SetBusy(false);
    cmdCancel->setText("Close");
}

}  // namespace qv
