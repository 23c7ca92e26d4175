#pragma once
// A main window for the tests of the serial and modem sessions: the port
// operations of the window over a test line (a FakeSerialLine, with a
// ScriptedModem on a modem line, or a real port on a pseudo-terminal), the
// punch file of a call in "<working>/<clock>/<mmdd>NNNN.TCD", the batch
// import (BatchImport), the End action reduced to its flags and the closing of
// the port, and the end of a call that the family's tests give. It keeps the
// status lines and the status panel. Each InitModem runs the next step a test
// queued (the terminal calls in, ...); with none left it ends the session.
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/IPollList.h"
#include "core/SessionState.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "records/TcdFileWriter.h"
#include "tests/support/RecordingMainWindow.h"

namespace qv::test {

class SerialTestWindow : public RecordingMainWindow {
  public:
    explicit SerialTestWindow(serial::ISerialPort& port) : port_(port) {}

    // --- what happened ---
    std::vector<bool> endButton;
    int endActions = 0;
    int endCalls = 0;
    int imports = 0;
    int wandSessions = 0;
    int displayCleared = 0;
    int errorsShown = 0;
    // Steps run by the InitModem calls, in turn.
    std::deque<std::function<void()>> afterInit;

    // --- IMainWindow ---
    void ShowError() override { ++errorsShown; }
    void ClearDisplay() override { ++displayCleared; }
    void SetEndButtonEnabled(bool enabled) override { endButton.push_back(enabled); }
    // The poll list the session loops walk; none unless a test gives one.
    IPollList* pollList = nullptr;
    IPollList* PollListGrid() override { return pollList; }
    // The wand session ends its call itself.
    void DownloadWands() override {
        ++wandSessions;
        EndCall();
    }

    // The lowest free number of the clock and day.
    void OpenFile() override {
        const auto folder = std::filesystem::path(Globals::GetWorkingDirectory()) / Globals::ClockName;
        std::filesystem::create_directories(folder);
        for (int n = 1;; ++n) {
            const auto path = folder / (classlib::Format(classlib::Variant(classlib::Now()), "mmdd") +
                                        classlib::Format(classlib::Variant(n), "0000") +
                                        (Globals::UploadType == "W" ? ".WHO" : ".TCD"));
            if (std::filesystem::exists(path)) continue;
            Globals::TcdFileName = path.string();
            Globals::TcdFileNumber = classlib::TextFile::FreeFile();
            classlib::TextFile::Open(path, classlib::OpenMode::Append, Globals::TcdFileNumber);
            Globals::TcdWriter = NewTcdFileWriter(Globals::TcdFileNumber);
            Globals::FileOpened = true;
            return;
        }
    }
    // The family's end of a call, when a test gives one.
    std::function<void()> endCallAction;
    // With no queued step left, InitModem ends the session (as a modem that
    // never calls does); cleared, it just returns.
    bool endWithoutStep = true;

    void EndCall() override {
        ++endCalls;
        if (endCallAction) endCallAction();
    }
    void EndButton_Click() override {
        ++endActions;
        if (SessionState::mAutoEnd) {
            SessionState::mAutoEnd = false;
        } else {
            SessionState::mAutoStartActive = false;
            SessionState::mAbortCall = true;
        }
        SessionState::mStopSession = true;
        if (port_.PortOpen()) port_.SetPortOpen(false);
    }
    serial::ISerialPort& Comm1() override { return port_; }
    void CommPut(const std::string& text) override { port_.Output(text); }
    std::string CommGet() override { return port_.Input(); }
    std::string CommGetText(int, int) override { return ""; }
    // What the window's InitModem leaves: the modem reset and answering, the
    // input discarded, the call's flags cleared.
    void InitModem() override {
        port_.SetInputLen(0);
        port_.SetInBufferCount(0);
        if (Globals::ConnectionType == 1) {
            CommPut("ATZ\r");
            port_.SetInBufferCount(0);
            CommPut(Globals::InitString + "\r");
            if (CommGet().find("OK") == std::string::npos) {
                EndButton_Click();
                return;
            }
        }
        SessionState::mAbortCall = false;
        SessionState::mModemInitDue = false;
        SessionState::mUploadEnded = false;
        Globals::FileOpened = false;
        if (afterInit.empty()) {
            if (endWithoutStep) EndButton_Click();
            return;
        }
        auto step = std::move(afterInit.front());
        afterInit.pop_front();
        step();
    }
    void ResetModem() override {
        if (!port_.PortOpen()) return;
        if (Globals::ConnectionType == 1) {
            port_.SetDTREnable(false);
            port_.SetDTREnable(true);
        }
        port_.SetInBufferCount(0);
        port_.SetOutBufferCount(0);
    }
    void SendBatchToDatabase() override {
        ++imports;
        BatchImport::Run(Globals::ClockName, *this);
    }

    // --- IMainView ---
    void UpdateProgress(int32_t) override {}

  private:
    serial::ISerialPort& port_;
};

}  // namespace qv::test
