#pragma once
// A main window for the session tests: the serial port is a FakeSerialLine
// with a ScriptedModem on it, the port operations are a ModemPort, End and the
// poll list go to a SessionControl, the punch-file operations to PunchFiles.
// It keeps the status lines, the status panel and the control states. Runs on
// a virtual clock inside a test installation with a company database.
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/MainWindow.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "session/ComSetup.h"
#include "session/ModemPort.h"
#include "session/PunchFiles.h"
#include "session/SessionControl.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/RecordingMainWindow.h"
#include "tests/support/ScriptedModem.h"

namespace qv::test {

class SessionTestWindow : public RecordingMainWindow {
  public:
    SessionTestWindow() : modem(line), port(line) {}

    // --- what happened ---
    bool controlsEnabled = true;
    bool endEnabled = false;
    int endCount = 0;
    int closed = 0;
    std::vector<std::string> progress;

    bool errorShown = false;

    // --- IMainWindow ---
    void ShowError() override { errorShown = true; }
    void SetError() override { errorShown = true; }
    void ClearError() override { errorShown = false; }
    void OpenFile() override { PunchFiles::OpenFile(); }
    void EndCall() override {}
    void EndButton_Click() override {
        ++endCount;
        control.EndButton_Click();
    }
    serial::ISerialPort& Comm1() override { return line; }
    void CommPut(const std::string& text) override { port.CommPut(text); }
    std::string CommGet() override { return port.CommGet(); }
    std::string CommGetText(int waitMs, int timeoutMs) override {
        return port.CommGetText(waitMs, timeoutMs);
    }
    void InitModem() override { port.InitModem(); }
    void ResetModem() override { port.ResetModem(); }
    void SendBatchToDatabase() override { PunchFiles::SendBatchToDatabase(); }
    void DeleteHistoryFiles(const std::string& folder) override { PunchFiles::DeleteHistoryFiles(folder); }
    IPollList* PollListGrid() override { return control.PollListGrid(); }
    EventSchedule* Schedule() override { return &control.mEventSchedule(); }
    void SetSessionControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
    bool SessionControlsEnabled() const override { return controlsEnabled; }
    void SetEndButtonEnabled(bool enabled) override { endEnabled = enabled; }
    void BeginBatchProgress(int maximum) override { progress.push_back("begin " + std::to_string(maximum)); }
    void EndBatchProgress() override { progress.push_back("end"); }
    void CloseMainWindow() override { ++closed; }

    // --- IMainView ---
    void UpdateProgress(int32_t value) override { progress.push_back("at " + std::to_string(value)); }

    FakeSerialLine line;
    ScriptedModem modem;
    ModemPort port;
    SessionControl control;
};

// The state every session test starts from and gives back: settings, flags,
// family entry points, a virtual clock at a fixed day and a registered window.
class SessionTest : public ::testing::Test {
  protected:
    SessionTest()
        : clock(classlib::ToTimePoint(classlib::DateTimeSerial(2008, 12, 13, 10, 0, 0))),
          scopedClock(clock),
          scopedWindow(window) {
        SessionState::Reset();
        SessionFamilies::Instance() = SessionFamilies();
        Globals::ConnectionType = 1;
        Globals::TerminalType = 1;
        Globals::CommPort = 2;
        Globals::AutoStartMode = 1;
        Globals::BeginTime = classlib::Variant("NONE");
        Globals::EndTime = classlib::Variant("NONE");
        Globals::InitString = "ATE1Q0V1X4S0=1";
        Globals::PauseSec = {1, 1};
        Globals::AutoShutdown = false;
        Globals::SessionMode = 0;
        Globals::SelectionMade = false;
        Globals::AutoConfirmSelection = false;
        Globals::ClockName.clear();
        Globals::UploadType = "F";
        Globals::CurrentCompany.reset();
        Globals::ClocksToPoll.reset();
        ComSetup::DestinationCompany.clear();
        installation.folder.MakeCompanyDatabase();
    }
    ~SessionTest() override {
        SessionFamilies::Instance() = SessionFamilies();
        SessionState::Reset();
        Globals::TcdWriter.reset();
        // A saved setup leaves its company behind; a later parameter file would name it.
        Globals::CurrentCompany.reset();
        Globals::CompanyClockName.clear();
        ComSetup::DestinationCompany.clear();
        classlib::TextFile::CloseAll();
    }

    // Opens the line as a session loop does.
    void OpenPort() {
        line().SetCommPort(Globals::CommPort);
        line().SetPortOpen(true);
    }
    FakeSerialLine& line() { return window.line; }
    ScriptedModem& modem() { return window.modem; }

    TestInstallation installation;
    classlib::VirtualClock clock;
    classlib::ScopedClock scopedClock;
    SessionTestWindow window;
    ScopedMainWindow scopedWindow;
};

}  // namespace qv::test
