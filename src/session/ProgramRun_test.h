#pragma once
// Runs the assembled program from its entry: once its window is up the
// scenario runs inside its message loop, then Exit ends the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"

#include "session/MainForm.h"
#include "session/modStartup.h"
#include "tests/support/WorkingFolder.h"

namespace qv::test {

// What a run of the whole program reads and changes: the parameter file
// "qvcomm.dta" of the installation's folder, what the batch import reads of
// the clock database, and the process-wide state a run leaves, given back
// when the test ends.
class ProgramRunState {
  public:
    ProgramRunState(const WorkingFolder& folder, const std::filesystem::path& clockDatabase)
        : folder_(folder), oldParameterFile_(MainForm::Instance().ParameterFilePath) {
        SessionState::Reset();
        Globals::AutoConfirmSelection = false;
        Globals::SelectionMade = false;
        MainForm::Instance().ParameterFilePath = folder.File("qvcomm.dta");
        WorkingFolder::Insert(clockDatabase, "ParametersT", {{"MatchMax_Shift_Len", 12}});
    }
    ~ProgramRunState() {
        MainForm::Instance().ParameterFilePath = oldParameterFile_;
        SessionFamilies::Instance() = SessionFamilies();
        Globals::ClocksToPoll.reset();
        Globals::TcdWriter.reset();
        Globals::TcdFileName.clear();
        Globals::FileOpened = false;
        Globals::SessionMode = 0;
        Globals::ClockName.clear();
        Globals::ClockNumber = 0;
        SessionState::Reset();
        // Closing the last window posts a quit that the ended loop never took; left pending, it
        // would end the next test's first event loop and make every later loop return at once.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }
    ProgramRunState(const ProgramRunState&) = delete;
    ProgramRunState& operator=(const ProgramRunState&) = delete;

    // Port 2, no automatic start, pauses of 1 second, destination "Acme".
    void WriteParameterFile(int transmissionMethod, int terminalType) const {
        folder_.WriteTextFile("qvcomm.dta", "2," + std::to_string(transmissionMethod) +
                                                ",1,\"NONE\",\"NONE\",\"ATE1Q0V1X4S0=1\",\"Quorivel 3.0\",1,1,\"Acme\",4," +
                                                std::to_string(terminalType) + ",1.1,#FALSE#\r\n");
    }

  private:
    const WorkingFolder& folder_;
    std::filesystem::path oldParameterFile_;
};

// The communications window shows the text.
inline bool Shows(MainForm& form, const std::string& text) {
    return form.Comm1Display->Text().find(text) != std::string::npos;
}

// The scenario runs once the start-up's recovery of imports is over: its
// first turn may come inside the recovery's yield between two groups, where
// every session is refused ("Not Available").
inline void RunProgram(const std::function<void(MainForm&)>& scenario) {
    bool ran = false;
    // Gone with this call, should the program not reach its message loop.
    QObject context;
    std::function<void()> runWhenRecovered = [&] {
        if (BatchImport::RecoveryRunning) {
            QTimer::singleShot(1, &context, runWhenRecovered);
            return;
        }
        ran = true;
        MainForm& form = MainForm::Instance();
        if (form.IsLoaded() && form.isVisible()) {
            scenario(form);
        } else {
            ADD_FAILURE() << "the main window is not up";
        }
        form.ExitButton_Click();
    };
    QTimer::singleShot(1, &context, runWhenRecovered);
    EXPECT_EQ(modStartup::Main(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(MainForm::Instance().IsLoaded());
}

// Starts the program and ends it by Exit once its start-up, with the
// recovery of imports cut short, is over and its message loop runs. (A
// RunProgram scenario may run inside the recovery's waits, so its Exit would
// cut the recovery short.)
inline void RestartProgram() {
    // A new process: nothing left of the last run's closing.
    SessionState::Reset();
    QObject context;
    std::function<void()> exitWhenRunning = [&] {
        if (QThread::currentThread()->loopLevel() == 0) {
            QTimer::singleShot(1, &context, exitWhenRunning);
            return;
        }
        MainForm::Instance().ExitButton_Click();
    };
    QTimer::singleShot(1, &context, exitWhenRunning);
    EXPECT_EQ(modStartup::Main(), 0);
    EXPECT_FALSE(MainForm::Instance().IsLoaded());
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

}  // namespace qv::test
