/*
 * Drives the main window through its public face and checks what it leaves behind: texts and
 * control states, rows in the event log, printed pages, process-wide session flags. Each fixture
 * test gets its own temporary installation, a scripted serial port handed to the window, and a
 * recorder that answers message boxes. A test usually plugs lambdas into the session hooks, loads
 * the window, triggers a button, menu or signal, and reads the result. Globals, the session state
 * and the session families outlive a test, so the set-up resets part of them and tests undo other
 * changes themselves. Where a handler waits or a window is modal, the event that ends it is
 * arranged beforehand, because the triggering call returns only afterwards.
 */
#include "session/MainForm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "core/BatchImport.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/LinePrinter.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/frmSelectFile.h"
#include "core/IPollList.h"
#include "core/PollListWalk.h"
#include "core/QtText.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "platform/classlib/Clock.h"
#include "session/CommDisplay.h"
#include "session/ParameterFile.h"
#include "session/SessionControl.h"
#include "session/TermPoll.h"
#include "session/modStartup.h"
#include "tests/support/FakeSerialLine.h"

namespace qv {
namespace {

using classlib::OleDate;
using classlib::Variant;
using test::FakeSerialLine;
using test::TestInstallation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The rows of "LogTable" as "event type / description".
std::vector<std::string> LogRows(const std::filesystem::path& database) {
    // Opens its own connection to the file, so the rows can be read both after the window has
    // closed its database and while it is still loaded.
    auto db = dao::Database::Open(database.string(), true);
    std::vector<std::string> rows;
    // Ordering by Counter makes the position in the result the order of writing. Tests rely on
    // that when they take the last row as the last thing logged.
    for (auto rs = db->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter"); !rs->Eof(); rs->MoveNext())
        rows.push_back(rs->Field("EventType").AsString() + " / " + rs->Field("EventDes").AsString());
    return rows;
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as two bytes, so the text can be compared with lines that end in
    // "\r\n".
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the times Qt blocked a window for a modal one: it drops that window's close meanwhile.
struct BlockedCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Counts and lets the event go on: returning false from the filter means the window still
        // handles the block as usual, so watching it changes nothing.
        if (event->type() == QEvent::WindowBlocked) ++count;
        return false;
    }
};

// Should a box stay open, the test fails instead of hanging: the guard closes it and says so.
struct OpenBoxGuard {
    // Lets a test tell a box that was ended by the code under test from one that only this guard
    // closed.
    bool fired = false;
    QTimer timer;
    OpenBoxGuard() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Works inside a box's own nested event loop, where timers still fire. Every visible
            // dialog is rejected, not just the topmost, so nested loops all get to return.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QDialog*>(window); box && box->isVisible()) {
                    fired = true;
                    box->reject();
                }
            }
        });
        // The timer repeats every 3 seconds until the guard is destroyed, so a second box that
        // opens after the first was rejected is closed too. Tests finish their boxes after about
        // 20 ms, far below this.
        timer.start(3000);
    }
};

// Gives each test a loaded-on-demand window over a temporary installation. The window is built but
// not loaded in SetUp, so a test can first plug in hooks, write a parameter file or switch on
// debug logging, all of which matter during or after the load. TearDown closes a window that is
// still loaded, which runs after the test's own locals are gone: a hook that the unload would call
// must not refer to them by then.
class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Session flags are static and a closed window leaves its stop flags raised. Without the
        // reset, the waits of the next test would return at once.
        SessionState::Reset();
        Globals::CurrentCompany.reset();
        Globals::CompanyClockName.clear();
        modStartup::LoadProgramDirectory();
        // The application version belongs to the whole process; setting it here keeps a value from
        // elsewhere out of the caption and the "Open: 3.0.0" row.
        QCoreApplication::setApplicationVersion("");
        // Print jobs go to a file in the temporary folder instead of a printer. The setting is
        // static, so TearDown takes it back.
        LinePrinter::SetPdfOutput(install.folder.File("print.pdf"));
        auto port = std::make_unique<FakeSerialLine>();
        // The raw pointer must be taken before the move, which leaves the local pointer empty. The
        // window owns the port from then on, so this pointer is good only as long as the window
        // lives and keeps that port.
        line = port.get();
        form = std::make_unique<MainForm>(std::move(port));
        form->ParameterFilePath = install.folder.File("qvcomm.dta");
    }
    void TearDown() override {
        // A test that already closed the window is not unloaded a second time, so its log and
        // counters stay as it left them.
        if (form->IsLoaded()) form->close();
        LinePrinter::SetPdfOutput({});
    }

    // Loads the window beside a log database, answering its message boxes.
    void Load(bool withLog = true) {
        // The database has to exist before Show, since the load opens it. With false the load
        // meets a missing file and reports error 3024 in a box.
        if (withLog) install.folder.MakeLogDatabase();
        form->Show();
    }

    // Members are destroyed in reverse order: the window goes first, while the box recorder and
    // the folder with its databases still exist. Moving the window above them would reverse that.
    TestInstallation install;
    MessageBoxRecorder boxes;
    FakeSerialLine* line = nullptr;
    std::unique_ptr<MainForm> form;
};

// Looks the controls up by object name rather than by member, so it also pins the names that
// findChild depends on. The second half fills the window with typical content and renders it to a
// PNG.
TEST_F(MainFormTest, ShowsItsControlsWithTheirCaptionsAndSavesAPicture) {
    Load();
    ASSERT_TRUE(boxes.Shown().empty());
    // The test program is not called QVComm, so the caption carries the executable's base name in
    // brackets after three spaces.
    EXPECT_EQ(form->windowTitle().toStdString(),
              "Quorivel Communications v3.0.0   (" +
                  QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString() + ")");
    EXPECT_EQ(form->Version->text(), "3.0.0");
    EXPECT_EQ(form->HelpFile(), "QVComm.hlp");

    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"AutoDialButton", "&Auto"}, {"CallButton", "&Call"},   {"HostBeginButton", "&Host"},
        {"EndButton", "&End"},       {"SetupButton", "&Setup"}, {"ExitButton", "E&xit"},
        {"LogButton", "&Log"}};
    for (const auto& [name, caption] : buttons) {
        auto* button = form->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), caption) << name;
        EXPECT_TRUE(button->isVisible()) << name;
    }
    const std::vector<std::pair<const char*, const char*>> menus = {
        {"MenuFile", "&File"}, {"MenuSetup", "&Setup"}, {"mnuPellium", "Pellium"}, {"MenuHelp", "&Help"}};
    for (const auto& [name, caption] : menus) {
        auto* menu = form->findChild<QMenu*>(name);
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(menu->title(), caption) << name;
    }
    const std::vector<std::pair<const char*, const char*>> items = {{"MenuPrint", "&Print Comm Window"},
                                                                    {"MenuExit", "E&xit"},
                                                                    {"MenuSession", "Sessio&n..."},
                                                                    {"mnuSetPrompts", "Prompts..."},
                                                                    {"mnuClkUpdt", "Update Clock"},
                                                                    {"mnuDatRecv", "Recover Data"},
                                                                    {"mnuRemModem", "Remote Modem"},
                                                                    {"mnuATS", "&ATS Configuration"},
                                                                    {"mnuFP", "Fingerprint &Configuration"},
                                                                    {"MenuContents", "&Contents"},
                                                                    {"MenuAbout", "&About"}};
    for (const auto& [name, caption] : items) {
        auto* item = form->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->text(), caption) << name;
    }
    EXPECT_EQ(form->SendLabel->text(), "SD");
    EXPECT_EQ(form->ReceiveLabel->text(), "RD");
    EXPECT_EQ(form->SendLightColor(), MainForm::kLightAtRest);
    EXPECT_EQ(form->ErrorLabel->text(), " Errors detected in communications. See log for details.");
    EXPECT_FALSE(form->ErrorLabel->isVisible());
    EXPECT_FALSE(form->PctCompleteFrame->isVisible());
    EXPECT_EQ(form->findChild<QProgressBar*>("Gauge1"), form->Gauge1);
    EXPECT_EQ(form->findChild<CommDisplay*>("Comm1"), form->Comm1Display);
    EXPECT_TRUE(form->Comm1Display->isVisible());
    EXPECT_EQ(MainWindow::Get(), form.get());

    // The picture shows the window at work: lines, the error indicator, the gauge and a prompt.
    form->Automate();
    form->LogLine("{0} Initializing Modem", classlib::DateTimeSerial(2024, 3, 7, 8, 15, 2));
    form->LogLine("ATZ");
    form->LogLine("OK");
    form->ShowError();
    // A maximum of 90 with a value of 45 puts the gauge at half, so the picture shows "50%" beside
    // the shortened status line.
    form->BeginBatchProgress(90);
    form->UpdateProgress(45);
    const QString folder = QV_SCREENSHOT_DIR;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/MainForm.png";
    // Removes the picture of an earlier run, so the size check below can only pass for the one
    // saved now.
    QFile::remove(file);
    const QPixmap picture = form->grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(file));
    EXPECT_GT(QFileInfo(file).size(), 0);
}

TEST_F(MainFormTest, MissingLogDatabaseShowsOneMessageAndTheWindowStillOpens) {
    // No database is made, so the load fails to open the log. It must report this once, leave the
    // log recordset null and carry on.
    Load(false);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_THAT(boxes.Shown()[0].prompt, StartsWith(" Error 3024 "));
    EXPECT_EQ(boxes.Shown()[0].title, " Could Not Access TCLOG.MDB Log File.");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Critical);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Globals::LogRecordset, nullptr);
    // With the recordset null, output to the window must still work; the display does not depend
    // on the event log.
    form->LogLine("still running");
    EXPECT_EQ(form->Comm1Display->Text(), "still running\r\n");
    // The unload writes its "Close" row and closes the files. Without a log it has to skip that
    // silently, so the count of boxes stays at one.
    form->close();
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(MainFormTest, LoadReadsTheParameterFileAndUnloadEndsTheSessionAndClosesEverything) {
    const auto companies = install.folder.MakeCompanyDatabase();
    install.folder.MakeClockDatabase("ACME");
    install.folder.AddCompany("Acme Corp", "ACME");
    CompanyFactory::Instance().Initialize(companies.string());
    // The first field becomes the port number 3. The company is given as "acme corp" while the
    // database holds "Acme Corp": the match ignores case, and the current company shows the
    // database's spelling.
    install.folder.WriteTextFile(
        "qvcomm.dta",
        "3,1,1,\"NONE\",\"NONE\",\"ATZ\",\"Quorivel 3.0\",2,1,\"acme corp\",6,1,1.1,#FALSE#\r\n");
    int ends = 0;
    // The hook closes the port as a real End would. An open port is what tells the unload that
    // something is running and that this hook has to be called.
    form->SessionHooks().EndButton_Click = [&] {
        ++ends;
        form->Comm1().SetPortOpen(false);
    };
    Load();
    EXPECT_EQ(Globals::CommPort, 3);
    EXPECT_EQ(Globals::ConnectionType, 1);
    ASSERT_NE(Globals::CurrentCompany, nullptr);
    EXPECT_EQ(Globals::CurrentCompany->Name(), "Acme Corp");
    EXPECT_EQ(Globals::CompanyClockName, "ACME");
    // Keeps the file number in a local, because the check after the unload must ask about this
    // very file, whatever the global holds by then.
    const int badPunch = Globals::BadPunchFileNumber;
    EXPECT_TRUE(classlib::TextFile::IsOpen(badPunch));
    EXPECT_TRUE(std::filesystem::exists(install.folder.File("BADPUNCH.TXT")));

    // Opened after the load so that the exit finds a session to end; the counter below must then
    // be exactly one, not one for Exit and another for the close it causes.
    form->Comm1().SetPortOpen(true);
    Globals::ClockName = "ACME";
    form->ExitButton_Click();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(SessionState::mUnloading);
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Globals::ClockName, "");
    EXPECT_FALSE(classlib::TextFile::IsOpen(badPunch));
    EXPECT_EQ(Globals::LogRecordset, nullptr);
    EXPECT_EQ(Globals::LogDatabase, nullptr);
    EXPECT_EQ(MainWindow::Get(), nullptr);
    EXPECT_EQ(CompanyFactory::Instance().Count(), 0);
    // The two rows, and no others, in this order: an exit by the button adds no row naming the
    // stop, and the companies and files are released without an error row.
    EXPECT_THAT(LogRows(install.folder.File("TCLOG.MDB")),
                ElementsAre("Open: 3.0.0 / tclog.mdb", "Close / tclog.mdb"));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(MainFormTest, ADamagedParameterFileIsNamedInTheWindowAndTheEventLog) {
    // The line breaks off inside a quoted field. Nothing of it may be used, not even the intact
    // first field: the port below is the default 2, not the file's 3.
    install.folder.WriteTextFile("qvcomm.dta", "3,1,1,\"NONE\",\"NONE\",\"ATE1Q0V1X");
    Load();
    EXPECT_EQ(Globals::CommPort, 2);
    // The default initialisation string, not the torn "ATE1Q0V1X" from the file, which would send
    // the modem half a command.
    EXPECT_EQ(Globals::InitString, "ATE1Q0V1X4S0=1");
    const std::string damage = ParameterFile::Damage();
    EXPECT_THAT(damage, HasSubstr(install.folder.File("qvcomm.dta").string()));
    EXPECT_EQ(form->Comm1Display->Text(), damage + "\r\n");
    form->close();
    // The event log keeps at most the first 255 characters of the message, while the window shows
    // it whole. The path in it can make it longer than that, hence the substr.
    EXPECT_THAT(LogRows(install.folder.File("TCLOG.MDB")),
                ElementsAre("Open: 3.0.0 / tclog.mdb", "System Error / " + damage.substr(0, 255),
                            "Close / tclog.mdb"));
}

TEST_F(MainFormTest, AStopSignalEndsTheSessionAndClosesLikeExit) {
    // Runs the same stop three times, once for each signal, with the window loaded anew in
    // between. It shows that the signal handling survives an unload and is taken up again by the
    // next load.
    int ends = 0;
    form->SessionHooks().EndButton_Click = [&] {
        ++ends;
        form->Comm1().SetPortOpen(false);
    };
    bool unloaded = false;
    form->Unloaded = [&] { unloaded = true; };
    Load();
    const int badPunch = Globals::BadPunchFileNumber;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // Each round needs an open port, because the End hook closed it in the round before and
        // without one the unload would not call End again.
        form->Comm1().SetPortOpen(true);
        // In the first round the window is still loaded from above; in the next two the previous
        // signal has unloaded it, and Show loads it again.
        if (!form->IsLoaded()) form->Show();
        ::raise(signal);
        // Handled on the window thread, at its next turn.
        events::DoEvents();
        EXPECT_FALSE(form->IsLoaded()) << signal;
        EXPECT_FALSE(form->Comm1().PortOpen()) << signal;
    }
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(unloaded);
    EXPECT_FALSE(classlib::TextFile::IsOpen(badPunch));
    const auto rows = LogRows(install.folder.File("TCLOG.MDB"));
    ASSERT_GE(rows.size(), 3u);
    // Row 0 is "Open", so rows 1 and 2 belong to the first signal, SIGTERM: the row naming the
    // stop comes before "Close". The later signals are only counted, since their position depends
    // on the reloads.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 3),
              (std::vector<std::string>{"Stop signal / SIGTERM", "Close / tclog.mdb"}));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Stop signal / SIGHUP"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Stop signal / SIGINT"), 1);
}

TEST_F(MainFormTest, ClosingWithoutASessionDoesNotRunTheEndAction) {
    // No port is open and the hook reports no session, the two things that would call for End. The
    // flags are raised all the same, since a wait may exist that neither of them shows.
    int ends = 0;
    form->SessionHooks().EndButton_Click = [&] { ++ends; };
    form->SessionHooks().SessionRunning = [] { return false; };
    Load();
    form->close();
    EXPECT_EQ(ends, 0);
    // Whatever waits still, returns.
    EXPECT_TRUE(SessionState::mUnloading);
    EXPECT_TRUE(SessionState::mStopSession);
    EXPECT_TRUE(SessionState::mAbortCall);
}

// A session that holds no port and was not started automatically (the
// fingerprint Auto session waiting for its connect time): the stop signal
// ends it, every wait returns, the session objects are disposed while the
// window still exists, and nothing is logged after "Close".
TEST_F(MainFormTest, AStopSignalEndsASessionThatHoldsNoPortAndItsWaitReturns) {
    bool running = false;
    int ends = 0;
    int disposed = 0;
    bool waitReturned = false;
    MainForm::Hooks& hooks = form->SessionHooks();
    // The only sign of this session is the hook: the port stays closed, as the check before the
    // button call confirms. The End hook clears the flag, as a session that ends would.
    hooks.SessionRunning = [&] { return running; };
    hooks.EndButton_Click = [&] {
        ++ends;
        running = false;
    };
    hooks.DisposeSessions = [&] {
        ++disposed;
        // Checked inside the hook because the window's state at that moment counts: after the
        // unload it is hidden, and session objects that use it or its timers would have nothing
        // left to use.
        EXPECT_TRUE(form->isVisible()) << "disposed before the window goes";
    };
    hooks.AutoDialButton_Click = [&] {
        running = true;
        // Cleared as a session does at its start, so the loop below can only end through the
        // signal.
        SessionState::mStopSession = false;
        ::raise(SIGTERM);
        // Up to 500 waits of 10 ms bound the loop at about five seconds. If the stop never came,
        // the test would fail on the flag instead of hanging.
        for (int turn = 0; turn < 500 && !SessionState::mStopSession; ++turn)
            events::WaitUntil([] { return SessionState::mStopSession; }, std::chrono::milliseconds(10));
        waitReturned = SessionState::mStopSession;
        // What the loop does on its way out reaches no log.
        Globals::WriteEventLog("Late row", "");
    };
    Load();
    ASSERT_FALSE(form->Comm1().PortOpen());
    form->AutoDialButton_Click();
    EXPECT_TRUE(waitReturned);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_TRUE(SessionState::mAbortCall);
    EXPECT_TRUE(SessionState::mUnloading);
    const auto rows = LogRows(install.folder.File("TCLOG.MDB"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Stop signal / SIGTERM"), 1);
    // With "Close" as the last row, the row written on the session's way out cannot stand behind
    // it.
    EXPECT_EQ(rows.back(), "Close / tclog.mdb");
}

// A stop signal, or the window's close, comes inside a call session's wait:
// the session still walks its poll list on its way out, so the list, the
// event log and the files stay until it has returned; then the unload runs,
// "Close" last.
TEST_F(MainFormTest, AStopInsideASessionFreesNothingTheSessionStillHolds) {
    install.folder.MakeCompanyDatabase();
    // One location that is selected for dialling (-1 is True in such databases) gives the session
    // a poll list to walk.
    test::WorkingFolder::Insert(install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 1}, {"LocationName", "Dock"}, {"LocationPhone", "1"},
                                 {"SelectToDial", -1}, {"DialType", "F"}});
    // The poll list window normally runs until the user closes it. Here it takes its selection at
    // once and returns, so the call reaches the session without input. The previous handler is
    // static state and is put back at the end.
    const auto previousModal = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
    // A real session control this time, not counters: who frees the poll list, and when, is what
    // is being tested, so the hooks are wired to it much as the program would do it.
    SessionControl control;
    MainForm::Hooks& hooks = form->SessionHooks();
    hooks.CallButton_Click = [&] { control.CallButton_Click(); };
    hooks.EndButton_Click = [&] { control.EndButton_Click(); };
    hooks.PollListGrid = [&] { return control.PollListGrid(); };
    hooks.UnloadTermPoll = [&] { control.UnloadPollList(); };
    hooks.SessionRunning = [&] { return control.SessionActive(); };
    hooks.DisposeSessions = [&] { control.DisposeSessions(); };

    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "close");
        // Closes the window from within the session's wait 50 ms later, in the round without a
        // signal. It stops itself first, so that it fires once and does not close the window
        // again.
        events::Timer closer(50);
        closer.Elapsed.Connect([&] {
            closer.Stop();
            form->close();
        });
        bool listKept = false;
        bool walked = false;
        // Takes the place of the clock family's communication loop, which the Call button reaches
        // through the poll list. What happens inside it runs with the whole call chain on the
        // stack.
        SessionFamilies::Instance().CommLoopTC = [&] {
            IPollList* grid = form->PollListGrid();
            // A QPointer turns null when its object is deleted, so a list freed too early shows up
            // as a failed check and not as a crash.
            QPointer<TermPoll> list = &control.PollList();
            // The first round leaves the stop flag raised. Not cleared here, it would end the
            // second round's wait before the timer could fire.
            SessionState::mStopSession = false;
            if (bySignal) {
                ::raise(SIGTERM);
            } else {
                closer.Start();
            }
            // The signal or the timer is handled inside this wait, and the flag is all that the
            // session sees of it. Five seconds is the limit should the stop get lost.
            events::WaitUntil([] { return SessionState::mStopSession; }, std::chrono::seconds(5));
            // What the loops do after their wait: write a row, walk on.
            listKept = !list.isNull();
            // Walks only a list that still exists; otherwise the test would touch freed memory
            // before it could report the failure.
            if (listKept) PollListWalk::MoveOn(*grid);
            walked = true;
            Globals::WriteEventLog("Session over", "");
        };
        Load();
        // A TC100/TC200 clock on the serial line.
        Globals::TerminalType = 10;
        // Both types are set after Load, because loading replaces them with the parameter file's
        // values or the defaults, and the call would then take another path.
        Globals::ConnectionType = 2;
        form->CallButton_Click();
        EXPECT_TRUE(walked) << ::testing::PrintToString(boxes.Prompts());
        EXPECT_TRUE(listKept) << "the poll list was freed under the session";
        EXPECT_FALSE(form->IsLoaded());
        EXPECT_FALSE(form->isVisible());
        const auto rows = LogRows(install.folder.File("TCLOG.MDB"));
        ASSERT_GE(rows.size(), 2u);
        // The session's own row comes directly before "Close": the unload stopped the session
        // first but left the log open until the call had returned.
        EXPECT_EQ(rows[rows.size() - 2], "Session over / ");
        EXPECT_EQ(rows.back(), "Close / tclog.mdb");
        // The row names the stop, whichever came.
        const std::string named =
            bySignal ? "Stop signal / SIGTERM" : "Window closed / the running session was stopped";
        EXPECT_EQ(std::count(rows.begin(), rows.end(), named), 1);
    }
    // The family table is shared by the whole program, and the loop put into it refers to locals
    // of this test.
    SessionFamilies::Instance() = SessionFamilies();
    TermPoll::SetModalHandler(previousModal);
}

// The stop comes while a box waits for OK ("Invalid Com Port"): the box
// closes, the session ends, the window unloads; a later box is not shown.
TEST_F(MainFormTest, AStopSignalClosesTheBoxThatIsOpen) {
    // Uses real boxes on the screen instead of the recorder, which would answer at once and leave
    // nothing for the signal to close.
    MessageBox::SetHandler(&MessageBox::ShowOnScreen);
    // Serves as context of the delayed signal: if the test ended early, destroying it would cancel
    // the shot, and no later test would be hit by a SIGTERM.
    QObject guard;
    OpenBoxGuard boxGuard;
    // Cancel is neither of the two expected results, so OK and No below can only have come from
    // the calls themselves.
    MessageBox::Result answer = MessageBox::Cancel;
    MessageBox::Result later = MessageBox::Cancel;
    form->SessionHooks().CallButton_Click = [&] {
        // Set up before the box opens, since Show does not return until the box is gone. After 20
        // ms the box's own loop delivers it.
        QTimer::singleShot(20, &guard, [] { ::raise(SIGTERM); });
        answer = MessageBox::Show("Select valid Com Port and then restart.", MessageBox::Exclamation,
                                  "Invalid Com Port");
        // Asked after the stop. It comes back with its default button, the second of Yes and No,
        // without being shown; a shown one would hold up the stop again and be caught by the
        // guard.
        later = MessageBox::Show("Another", MessageBox::YesNo | MessageBox::DefaultButton2);
    };
    Load();
    form->CallButton_Click();
    EXPECT_FALSE(boxGuard.fired);
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(answer, MessageBox::OK);
    EXPECT_EQ(later, MessageBox::No);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A box blocks no window: Qt drops the close of a window that a modal one
// blocks, so the main window's close from its frame did nothing while a box was
// open. Its other controls take no click meanwhile; its Exit does, and ends
// the box as a stop does.
TEST_F(MainFormTest, ABoxBlocksNoWindowAndExitEndsIt) {
    MessageBox::SetHandler(&MessageBox::ShowOnScreen);
    BlockedCount blocked;
    OpenBoxGuard boxGuard;
    // Sends real mouse events, because QPushButton::click() would run the slot directly and bypass
    // whatever holds back clicks while a box is open. A click needs both press and release inside
    // the button, hence the two events at the same point.
    const auto click = [](QWidget* control) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(control, &event);
        }
    };
    int calls = 0;
    MessageBox::Result answer = MessageBox::Cancel;
    form->SessionHooks().CallButton_Click = [&] {
        // Should the click on Call get through, the hook returns here instead of opening a second
        // box, and the count of two fails the test.
        if (++calls > 1) return;
        // Runs inside the box's loop. The order matters: Call is clicked while the box is still
        // open and must have no effect, then Exit ends the box.
        QTimer::singleShot(20, form.get(), [&] {
            EXPECT_NE(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), nullptr);
            click(form->CallButton);
            click(form->ExitButton);
        });
        answer = MessageBox::Show("Select valid Com Port and then restart.", MessageBox::Exclamation,
                                  "Invalid Com Port");
    };
    Load();
    form->installEventFilter(&blocked);
    form->CallButton_Click();
    EXPECT_FALSE(boxGuard.fired);
    // Qt sends WindowBlocked to a window that a modal one blocks. Zero means the main window
    // stayed reachable although the box counts as the active modal widget.
    EXPECT_EQ(blocked.count, 0);
    EXPECT_EQ(calls, 1);
    // Exit answers a box that has only OK with OK, so the code that showed it goes on as if the
    // user had confirmed it.
    EXPECT_EQ(answer, MessageBox::OK);
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(LogRows(install.folder.File("TCLOG.MDB")).back(), "Close / tclog.mdb");
}

// The file picker blocks no window either: Exit, clicked while it is open, ends it and the program.
TEST_F(MainFormTest, TheFilePickerBlocksNoWindowAndExitEndsIt) {
    BlockedCount blocked;
    bool opened = false;
    // Starts with a text that the picker would not return here, so the empty result below proves
    // that the picker ran and was ended without a choice.
    std::string chosen = "none";
    form->SessionHooks().CallButton_Click = [&] {
        // Keeps a second call from opening another picker, whose loop no timer is waiting to end.
        if (opened) return;
        opened = true;
        QTimer::singleShot(20, form.get(), [&] {
            EXPECT_NE(dynamic_cast<frmSelectFile*>(QApplication::activeModalWidget()), nullptr);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(form->ExitButton, &event);
            }
        });
        // Returns only when the picker closes, which the click on Exit above brings about 20 ms
        // into its loop.
        chosen = frmSelectFile::Display("*.HEX", install.folder.Path());
    };
    Load();
    form->installEventFilter(&blocked);
    form->CallButton_Click();
    EXPECT_EQ(blocked.count, 0);
    EXPECT_EQ(chosen, "");
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(LogRows(install.folder.File("TCLOG.MDB")).back(), "Close / tclog.mdb");
}

// Once the window is closed nothing is left to handle a stop: a further
// signal ends the process at once.
TEST_F(MainFormTest, AStopSignalAfterTheCloseEndsTheProcess) {
    Load();
    form->close();
    // The statement runs in a child process, so the exit does not take the test program with it.
    // Code 3 would mean that the signal was swallowed. Expected is an orderly exit with 128 plus
    // the signal's number, 143 for SIGTERM's 15, not a kill by the signal.
    EXPECT_EXIT(
        {
            ::raise(SIGTERM);
            std::exit(3);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST_F(MainFormTest, LongLinesWrapAtTheWindowsEdge) {
    Load();
    form->resize(400, 300);
    // One run of 300 letters without a space, then a short word: the long run leaves no place to
    // wrap between words.
    form->Comm1Display->Append(std::string(300, 'x') + " " + std::string(40, 'y') + "\r\n");
    // Appended text reaches the visible document at the latest with Flush; the events processed
    // next let the layout settle before it is measured.
    form->Comm1Display->Flush();
    QApplication::processEvents();
    EXPECT_EQ(form->Comm1Display->horizontalScrollBar()->maximum(), 0);
    const QTextBlock line = form->Comm1Display->document()->firstBlock();
    ASSERT_NE(line.layout(), nullptr);
    // Wrapping at spaces alone could give two lines at most, one for each word. More than two
    // shows that the long run itself was folded.
    EXPECT_GT(line.layout()->lineCount(), 2);
}

TEST_F(MainFormTest, TheNewestLinesShowWithTheScrollThumbAtTheBottom) {
    Load();
    form->resize(700, 500);
    form->show();
    QApplication::processEvents();
    CommDisplay& display = *form->Comm1Display;
    QScrollBar& bar = *display.verticalScrollBar();
    // Lines come in bursts, as a session writes them, and long ones fold.
    for (int burst = 0; burst < 4; ++burst) {
        for (int i = 0; i < 60; ++i)
            form->LogLine("burst " + std::to_string(burst) + " line " + std::to_string(i) +
                          (i % 10 == 0 ? std::string(200, 'x') : ""));
        display.Flush();
        QApplication::processEvents();
        SCOPED_TRACE(burst);
        // A maximum of 0 would make the next check true without any scrolling, so there has to be
        // something to scroll first.
        EXPECT_GT(bar.maximum(), 0);
        EXPECT_EQ(bar.value(), bar.maximum());
        // The last line stands at the foot of the window (under it only the empty line the last CR LF opened).
        const QPoint foot(4, display.viewport()->height() - 4);
        // Finds the paragraph drawn 4 pixels above the lower edge. If it is the empty one after
        // the final CR LF, the paragraph before it is the last line written.
        QTextBlock shown = display.cursorForPosition(foot).block();
        if (shown.text().isEmpty()) shown = shown.previous();
        EXPECT_EQ(shown.text().toStdString(), "burst " + std::to_string(burst) + " line 59");
    }
}

TEST_F(MainFormTest, LogLinesReachTheDisplayAndTheScreenLog) {
    // Switched on before the load and in contrast to the next test, where without it not even the
    // folder for the logs is made.
    install.SetDebugLogging(true);
    Load();
    const OleDate stamp = classlib::DateTimeSerial(2024, 3, 7, 8, 15, 2);
    const std::string stamped = classlib::CompositeFormat("{0} Initializing Modem", stamp);
    IMainView& view = *form;

    form->LogLine("ATZ");
    // With the format alone and no values the text stays as it is, so braces in modem or clock
    // data neither fail nor vanish.
    form->LogLine("{0} Initializing Modem");
    form->LogLine("{0} Initializing Modem", stamp);
    form->LogLine();
    form->LogLine("{0} of {1}", 3, "five");
    // The first element is the format and the rest are its values: D3 pads 7 to "007", and a line
    // end is added.
    view.WriteLine({Variant("{0:D3}"), Variant(7)});
    // Unlike LogLine, this call formats even without values, so the doubled braces come out as
    // single ones, and no line end is added.
    view.WriteText("no line end {{ok}}", {});
    view.WriteText(" {0}", {Variant("x")});
    // The same rule from its other side: a placeholder without a value throws. The expected text
    // below has no trace of the call, so nothing is shown before the failure.
    EXPECT_THROW(view.WriteText("{0}", {}), classlib::FormatException);
    form->AppendDisplay("raw\r\n");

    const std::string expected =
        "ATZ\r\n{0} Initializing Modem\r\n" + stamped + "\r\n\r\n3 of five\r\n007\r\nno line end {ok} x";
    // Text() gives the characters as they were sent, CR LF included, whereas the widget's plain
    // text below has one "\n" for each paragraph and is read only after Flush.
    EXPECT_EQ(form->Comm1Display->Text(), expected + "raw\r\n");
    form->Comm1Display->Flush();
    EXPECT_EQ(FromQString(form->Comm1Display->toPlainText()),
              "ATZ\n{0} Initializing Modem\n" + stamped + "\n\n3 of five\n007\nno line end {ok} xraw\n");

    std::string screenLog;
    // The rest of the file name varies, so the log is found by its beginning.
    for (const auto& entry : std::filesystem::directory_iterator(install.folder.File("Debug Logs")))
        if (entry.path().filename().string().starts_with("Screen Log - ")) screenLog = ReadFile(entry.path());
    // Each piece the display shows is one time-stamped piece of the screen log; AppendDisplay is not logged.
    const std::vector<std::string> pieces = {"ATZ\r\n",        "{0} Initializing Modem\r\n",
                                             stamped + "\r\n", "3 of five\r\n",
                                             "007\r\n",        "no line end {ok}"};
    // Each piece must follow directly on the " - " that ends its time stamp, which shows that it
    // was logged as a piece of its own.
    for (const std::string& piece : pieces) EXPECT_THAT(screenLog, HasSubstr(" - " + piece));
    EXPECT_THAT(screenLog, ::testing::Not(HasSubstr("raw")));
}

TEST_F(MainFormTest, ScreenLogStaysEmptyWhileDebugLoggingIsOff) {
    Load();
    form->LogLine("ATZ");
    EXPECT_EQ(form->Comm1Display->Text(), "ATZ\r\n");
    EXPECT_FALSE(std::filesystem::exists(install.folder.File("Debug Logs")));
}

TEST_F(MainFormTest, ErrorIndicatorStaysUntilCleared) {
    Load();
    IMainView& view = *form;
    EXPECT_FALSE(form->ErrorLabel->isVisible());
    view.SetError();
    EXPECT_TRUE(form->ErrorLabel->isVisible());
    // Ordinary output must not hide the indicator; only ClearError does.
    form->LogLine("more");
    EXPECT_TRUE(form->ErrorLabel->isVisible());
    view.ClearError();
    EXPECT_FALSE(form->ErrorLabel->isVisible());
    // Both interfaces lead to the same label: this one calls it ShowError, the other SetError.
    static_cast<IMainWindow&>(*form).ShowError();
    EXPECT_TRUE(form->ErrorLabel->isVisible());
}

TEST_F(MainFormTest, GaugeSetsThePercentageLabel) {
    Load();
    struct Case {
        int maximum;
        int value;
        const char* label;
    };
    // The second and third case pin the rounding of halves to the even neighbour: 1 of 8 is 12.5
    // and gives 12, 3 of 8 is 37.5 and gives 38. Rounding up would give 13, cutting off 37.
    for (const Case& c : {Case{90, 45, "50%"}, Case{8, 1, "12%"}, Case{8, 3, "38%"}, Case{3, 3, "100%"}}) {
        // Back to 0 before the maximum changes, so that a case does not begin with the last one's
        // value, such as 45 under a new maximum of 8.
        form->Gauge1->setValue(0);
        form->Gauge1->setMaximum(c.maximum);
        form->UpdateProgress(c.value);
        EXPECT_EQ(form->PctComplete->text(), c.label) << c.value << "/" << c.maximum;
    }
    // A value beyond the maximum is refused and changes nothing.
    form->UpdateProgress(4);
    // The maximum is still 3 from the last case, so 4 is out of range; value and label both keep
    // the full gauge.
    EXPECT_EQ(form->Gauge1->value(), 3);
    EXPECT_EQ(form->PctComplete->text(), "100%");
    // With a maximum of 0 the label stays as it was.
    form->Gauge1->setMaximum(0);
    // Called directly, since no value changes here. A percentage of 0 cannot be computed, so the
    // method has to leave the label alone instead of dividing.
    form->Gauge1_Change();
    EXPECT_EQ(form->PctComplete->text(), "100%");
}

TEST_F(MainFormTest, BatchProgressStandsBesideAShortenedStatusLineAndGoesAgain) {
    Load();
    form->resize(800, 600);
    const int statusWidth = form->StatusWindow->width();
    form->BeginBatchProgress(8);
    EXPECT_TRUE(form->PctCompleteFrame->isVisible());
    EXPECT_EQ(form->Gauge1->value(), 0);
    EXPECT_EQ(form->Gauge1->maximum(), 8);
    const int frame = form->PctCompleteFrame->width() * 15;
    // Sizes are worked out in twips and then cut to whole pixels. The window is 800 * 15 = 12000
    // twips wide and the gauge ends 300 twips, 20 pixels, before its right edge.
    EXPECT_EQ(form->PctCompleteFrame->x(), (800 * 15 - frame - 300) / 15);
    // The status line stops 400 twips plus the gauge's width before the edge. The gauge begins at
    // 300 plus its width, so about 100 twips remain between them.
    EXPECT_EQ(form->StatusWindow->width(), (800 * 15 - form->StatusWindow->x() * 15 - frame - 400) / 15);
    form->UpdateProgress(4);
    EXPECT_EQ(form->PctComplete->text(), "50%");
    form->EndBatchProgress();
    // Ending fills the gauge before hiding it, whatever was reached: here it goes from 4 to the
    // maximum of 8.
    EXPECT_EQ(form->Gauge1->value(), 8);
    EXPECT_EQ(form->PctComplete->text(), "100%");
    EXPECT_FALSE(form->PctCompleteFrame->isVisible());
    // The full width comes back, so the gauge's narrower status line does not stick after the
    // import.
    EXPECT_EQ(form->StatusWindow->width(), statusWidth);
}

TEST_F(MainFormTest, LayoutFollowsTheSizeRulesOnlyAbove1000Twips) {
    Load();
    form->resize(800, 600);
    // Kept in pixels as the upper edge of the display, which starts directly under the upper bar
    // and takes what the two bars leave.
    const int top = form->Picture1->height();
    const QRect comm = form->Comm1Display->geometry();
    EXPECT_EQ(comm.top(), top);
    EXPECT_EQ(comm.left(), 0);
    // The window's own size counts its inside as a form's would with title, menu and borders
    // around it: the display fills the inside and meets the status bar with no band between.
    const QWidget* inside = form->centralWidget();
    EXPECT_EQ(comm.width(), inside->width());
    EXPECT_EQ(comm.height(), inside->height() - top - form->Picture2->height());
    EXPECT_EQ(comm.bottom() + 1, form->Picture2->y());

    // Exactly 1000 still counts as too low, and the new width is ignored as well. One twip more,
    // below, and the layout follows.
    form->Form_Resize(6000, 1000);
    EXPECT_EQ(form->Comm1Display->geometry(), comm);
    form->Form_Resize(6000, 1001);
    // 5900 / 15 is 393.33, cut to 393 pixels: the 100 twips stand for the window's borders, which
    // an outer width includes.
    EXPECT_EQ(form->Comm1Display->width(), (6000 - 100) / 15);
    const int versionWidth = form->Version->width() * 15;
    EXPECT_EQ(form->Version->x(), (6000 - versionWidth - 300) / 15);
    // The same rule as with the gauge, but here the version label is what stands at the right and
    // limits the status line.
    EXPECT_EQ(form->StatusWindow->width(), (6000 - form->StatusWindow->x() * 15 - versionWidth - 400) / 15);
}

class PrintTest : public MainFormTest {
  protected:
    // "line 1" to "line 100", each ended by CR LF; the first 30 were cleared from the current text.
    void WriteHundredLines() {
        for (int i = 1; i <= 100; ++i) {
            if (i == 31) form->Comm1Display->SetText("");
            form->LogLine("line " + std::to_string(i));
        }
    }
    // Both ends are included: Lines(1, 45) gives 45 entries.
    static std::vector<std::string> Lines(int from, int to) {
        std::vector<std::string> lines;
        for (int i = from; i <= to; ++i) lines.push_back("line " + std::to_string(i));
        return lines;
    }
};

TEST_F(PrintTest, PrintsTheHeaderAndCutsPagesAtCarriageReturns) {
    Load();
    // Set after Load, which would overwrite them. They decide the header: connection 1 prints as
    // "Modem" and brings the initialisation string, terminal 1 prints as "ZON".
    Globals::CommPort = 3;
    Globals::ConnectionType = 1;
    Globals::TerminalType = 1;
    form->Comm1().SetSettings("1200,N,8,1");
    WriteHundredLines();
    form->MenuPrint_Click();
    ASSERT_TRUE(boxes.Shown().empty());

    const auto& pages = LinePrinter::LastJob();
    ASSERT_EQ(pages.size(), 2u);
    const auto& first = pages[0];
    // The first page has 13 header lines and 45 of text, 58 in all. The second has 3 and the
    // remaining 55, again 58, so both pages hold the same number of lines.
    ASSERT_EQ(first.size(), 13u + 45u);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 3),
              (std::vector<std::string>{"Page 1", "", FromQString(form->windowTitle())}));
    EXPECT_THAT(first[3], StartsWith("Connection Log: "));
    EXPECT_EQ(std::vector<std::string>(first.begin() + 4, first.begin() + 13),
              (std::vector<std::string>{"", "Com port: 3", "Com Settings: 1200,N,8,1", "Com Type: Modem",
                                        "Data Clock Type: ZON", "Version Control: Quorivel 3.0",
                                        "Initialization String: ATE1Q0V1X4S0=1", "", ""}));
    EXPECT_EQ(std::vector<std::string>(first.begin() + 13, first.end()), Lines(1, 45));

    std::vector<std::string> second{"Page 2", "", ""};
    for (const auto& line : Lines(46, 100)) second.push_back(line);
    EXPECT_EQ(pages[1], second);
    EXPECT_EQ(LinePrinter::LastOutput(), install.folder.File("print.pdf"));
    // A null override cursor means that the busy pointer shown during printing was taken off
    // again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Printed to a file: the window says which.
    EXPECT_THAT(form->Comm1Display->Text(),
                ::testing::EndsWith("line 100\r\nPrinted to the file " + install.folder.File("print.pdf").string() +
                                    "\r\n"));
}

// Without a printer the file goes to the Documents folder, made on a fresh
// account that has none; only a folder that cannot be made sends it to the
// working folder.
TEST_F(PrintTest, WithoutAPrinterTheFileGoesToTheDocumentsFolderMadeWhenMissing) {
    // The folder is derived from HOME, which belongs to the whole process. All results are
    // therefore collected first and checked only after the old value is back, so a failing check
    // cannot leave it changed.
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    const auto home = install.folder.File("home");
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const auto documents = LinePrinter::FallbackPdf();
    // Looked up right after the call, as it is the call itself that has to create the folder.
    const bool made = std::filesystem::is_directory(home / "Documents");
    // A home that is a file holds no folder.
    const auto homeFile = install.folder.File("home-file");
    install.folder.WriteTextFile("home-file", "");
    setenv("HOME", homeFile.c_str(), 1);
    const auto unmakeable = LinePrinter::FallbackPdf();
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_TRUE(made);
    // Compares the folders on disk rather than their spelling, so a symbolic link in the temporary
    // path does no harm.
    EXPECT_TRUE(std::filesystem::equivalent(documents.parent_path(), home / "Documents"));
    EXPECT_THAT(documents.filename().string(), StartsWith("qvcomm-print-"));
    EXPECT_EQ(documents.extension(), ".pdf");
    EXPECT_TRUE(std::filesystem::equivalent(unmakeable.parent_path(), install.folder.Path()));
}

TEST_F(PrintTest, HeaderNamesTheLineByConnectionAndTerminalType) {
    Load();
    struct Case {
        int connection;
        int terminal;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // An RS-485 line prints the rate it runs at.
        {3, 1, {"Com Settings: 9600,N,8,1", "Com Type: LAN", "Data Clock Type: ZON"}},
        {3, 5, {"Com Settings: 9600,N,8,1", "Com Type: LAN", "Data Clock Type: ATS"}},
        {2, 2, {"Com Settings: 9600,N,8,1", "Com Type: Serial", "Data Clock Type: ATS"}},
        {4, 1, {"Com Settings: 9600,N,8,1", "Com Type: LAN", "Data Clock Type: ZON"}}};
    form->Comm1().SetSettings("9600,N,8,1");
    // Connection types 3 and 4 both print as "LAN" and 2 as "Serial"; terminal types 2 and 5 both
    // print as "ATS". Only the modem connection adds a line for the initialisation string.
    for (const Case& c : cases) {
        Globals::ConnectionType = c.connection;
        Globals::TerminalType = c.terminal;
        form->MenuPrint_Click();
        // Each print replaces the last job, so page 0 is always the one just made; at() throws if
        // nothing was printed.
        const auto& page = LinePrinter::LastJob().at(0);
        // The page number, an empty line, the caption, the log line, another empty line and the
        // port take places 0 to 5, so the three lines that vary start at 6.
        EXPECT_EQ(std::vector<std::string>(page.begin() + 6, page.begin() + 9), c.lines) << c.connection;
        // Without a modem there is no initialisation string: the two empty lines follow the version.
        EXPECT_EQ(std::vector<std::string>(page.begin() + 9, page.begin() + 12),
                  (std::vector<std::string>{"Version Control: Quorivel 3.0", "", ""}))
            << c.connection;
    }
}

TEST_F(PrintTest, APrinterFailureIsReportedAndThePointerRestored) {
    Load();
    // A folder that does not exist makes writing the output fail, as a broken printer would.
    LinePrinter::SetPdfOutput(install.folder.File("no such folder/print.pdf"));
    form->LogLine("one");
    form->MenuPrint_Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_THAT(boxes.Shown()[0].prompt, StartsWith("There was a problem printing to your printer.\r\n"));
    // The failure leaves the print routine early, yet the busy pointer must not stay on the
    // screen.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Needs no window, since the caption is built by a static function. The name is compared without
// regard to case but as a whole, so "QVComm2" is already a different program and is named.
TEST(MainFormCaption, NamesAnyExecutableOtherThanQVComm) {
    QCoreApplication::setApplicationVersion("");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"QVComm", "Quorivel Communications v3.0.0"},
        {"QVCOMM", "Quorivel Communications v3.0.0"},
        {"qvcomm", "Quorivel Communications v3.0.0"},
        {"QVComm2", "Quorivel Communications v3.0.0   (QVComm2)"},
        {"other", "Quorivel Communications v3.0.0   (other)"}};
    for (const auto& [name, caption] : cases) EXPECT_EQ(MainForm::Caption(name), caption) << name;
}

TEST_F(MainFormTest, MenusOpenTheirWindowsOnceTheyExist) {
    Load();
    // Nothing is registered yet: the menus do nothing.
    for (QAction* item :
         {form->mnuATS, form->mnuFP, form->mnuRemModem, form->mnuSetPrompts, form->MenuSession})
        item->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    std::vector<std::string> made;
    const auto modeless = [&](const std::string& name) {
        // The name is copied, because the factory runs long after this helper has returned; the
        // list is taken by reference and collects the calls in order.
        form->SetWindowFactory(name, [&made, name](QWidget* owner) {
            made.push_back(name + (owner ? " owned" : ""));
            // With an owner the window becomes its child and is deleted with it; without one it
            // belongs to nobody and the test must delete it.
            auto* window = new QWidget(owner, Qt::Window);
            window->setObjectName(QString::fromStdString(name));
            return window;
        });
    };
    for (const char* name :
         {"ZKConfiguration", "frmAnvizUtilities", "ATSConfiguration", "ModemSetup", "frmDownLoad"})
        modeless(name);
    // One menu item, two windows: terminal type 5 opens the first and 10 the second.
    Globals::TerminalType = 5;
    form->mnuFP->trigger();
    Globals::TerminalType = 10;
    form->mnuFP->trigger();
    form->mnuATS->trigger();
    form->mnuRemModem->trigger();
    form->mnuSetPrompts->trigger();
    // A window that is still open is shown again, not made twice.
    form->mnuATS->trigger();
    EXPECT_THAT(made, ElementsAre("ZKConfiguration owned", "frmAnvizUtilities owned",
                                  "ATSConfiguration owned", "ModemSetup", "frmDownLoad"));
    for (const char* name :
         {"ZKConfiguration", "frmAnvizUtilities", "ATSConfiguration", "ModemSetup", "frmDownLoad"}) {
        ASSERT_NE(form->OpenedWindow(name), nullptr) << name;
        EXPECT_TRUE(form->OpenedWindow(name)->isVisible()) << name;
    }
    EXPECT_EQ(form->OpenedWindow("ATSConfiguration")->parentWidget(), form.get());
    EXPECT_EQ(form->OpenedWindow("ModemSetup")->parentWidget(), nullptr);
    // The form only watches these two and does not own them. Its watching pointers turn null on
    // deletion, so the later close does not touch them.
    delete form->OpenedWindow("ModemSetup");
    delete form->OpenedWindow("frmDownLoad");

    // The setup window is modal, from the button and from the menu alike.
    int setups = 0;
    form->SetWindowFactory("ComSetup", [&](QWidget* owner) {
        ++setups;
        auto* dialog = new QDialog(owner);
        // The click returns only when the dialog has closed. The shot waits in the queue until the
        // dialog's own loop runs, checks that it is the modal one and rejects it.
        QTimer::singleShot(0, dialog, [dialog] {
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            dialog->reject();
        });
        return dialog;
    });
    form->SetupButton->click();
    form->MenuSession->trigger();
    // The rejected dialog is not shown again: each opening calls the factory anew.
    EXPECT_EQ(setups, 2);
}

TEST_F(MainFormTest, LogAboutAndHelpOpenTheirWindows) {
    Load();
    std::vector<std::string> modal;
    // A closer that no window took goes with the test instead of firing in a later one.
    QObject scope;
    const auto closeModal = [&] {
        // Has to be called before the click it belongs to, since the click blocks until the window
        // is closed. The shot fires once the modal window's loop runs and records which window it
        // met.
        QTimer::singleShot(0, &scope, [&] {
            QWidget* window = QApplication::activeModalWidget();
            // Inside the lambda this returns only from the lambda, which is enough to keep the
            // null pointer from being used.
            ASSERT_NE(window, nullptr);
            modal.push_back(window->objectName().toStdString());
            window->close();
        });
    };
    BlockedCount blocked;
    form->installEventFilter(&blocked);
    closeModal();
    form->LogButton->click();
    closeModal();
    form->MenuAbout->trigger();
    EXPECT_THAT(modal, ElementsAre("LogForm", "frmAbout"));
    // Modal, yet the main window is not blocked: its close still reaches it.
    EXPECT_EQ(blocked.count, 0);
    // No help file beside the program: the user is told so.
    form->MenuContents->trigger();
    EXPECT_THAT(boxes.Prompts(), ElementsAre("The help file QVComm.hlp is not available."));
}

TEST_F(MainFormTest, CheckMarksToggleAndStartUnchecked) {
    Load();
    for (QAction* item : {form->mnuClkUpdt, form->mnuDatRecv}) EXPECT_FALSE(item->isChecked());
    form->mnuClkUpdt_Click();
    EXPECT_TRUE(form->mnuClkUpdt->isChecked());
    EXPECT_FALSE(form->mnuDatRecv->isChecked());
    // A checkable action switches its own mark when triggered. The mark must change exactly once,
    // so the handler may not toggle it a second time on this path although it does so when called
    // directly.
    form->mnuClkUpdt->trigger();
    EXPECT_FALSE(form->mnuClkUpdt->isChecked());
    form->mnuDatRecv_Click();
    EXPECT_TRUE(form->mnuDatRecv->isChecked());

    // What the wand download reads and clears, and where it goes.
    EXPECT_TRUE(form->RecoverDataChecked());
    // The download takes the mark off through the interface once it has used it; the other mark
    // keeps its own state.
    form->SetRecoverDataChecked(false);
    EXPECT_FALSE(form->mnuDatRecv->isChecked());
    EXPECT_FALSE(form->UpdateClockChecked());
    int downloads = 0;
    SessionFamilies::Instance().DownloadWands = [&] { ++downloads; };
    form->DownloadWands();
    // Takes the lambda out of the shared table before its counter goes out of scope, and at the
    // same time sets up the next call, which must do nothing: the count stays at 1.
    SessionFamilies::Instance().DownloadWands = nullptr;
    form->DownloadWands();
    EXPECT_EQ(downloads, 1);
}

TEST_F(MainFormTest, ButtonsAndPortOperationsGoToTheSessionHooks) {
    Load();
    IMainWindow& window = *form;
    // Without hooks the port is used as it stands and the automatic start shows the idle prompt.
    form->Automate();
    EXPECT_EQ(form->StatusCaption(), MainForm::kIdlePrompt);
    window.Comm1().SetPortOpen(true);
    // Without a hook the text goes to the port unchanged, with nothing added or waited for, and
    // received text comes back the same way.
    window.CommPut("ATZ\r");
    EXPECT_EQ(line->TakeWritten(), "ATZ\r");
    line->Push("OK\r\n");
    EXPECT_EQ(window.CommGet(), "OK\r\n");
    // The default End closes an open port, which is its only effect here.
    window.EndButton_Click();
    EXPECT_FALSE(window.Comm1().PortOpen());

    std::vector<std::string> calls;
    auto& hooks = form->SessionHooks();
    // Builds a recorder for each hook; the name is copied into it, the list is shared, so the
    // order of calls across all hooks can be compared at the end.
    const auto record = [&](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    hooks.AutoDialButton_Click = record("Auto");
    hooks.CallButton_Click = record("Call");
    hooks.HostBeginButton_Click = record("Host");
    hooks.EndButton_Click = record("End");
    hooks.Automate = record("Automate");
    hooks.InitModem = record("InitModem");
    hooks.ResetModem = record("ResetModem");
    hooks.OpenFile = record("OpenFile");
    hooks.EndCall = record("EndCall");
    hooks.SendBatchToDatabase = record("SendBatchToDatabase");
    hooks.DeleteHistoryFiles = [&](const std::string& folder) {
        calls.push_back("DeleteHistoryFiles " + folder);
    };
    hooks.CommPut = [&](const std::string& text) { calls.push_back("CommPut " + text); };
    hooks.CommGet = [&] { return std::string("got"); };
    hooks.CommGetText = [&](int wait, int count) {
        return std::to_string(wait) + "/" + std::to_string(count);
    };

    EXPECT_EQ(window.PollListGrid(), nullptr);
    EXPECT_EQ(window.Schedule(), nullptr);
    EXPECT_EQ(window.View(), static_cast<IMainView*>(form.get()));
    // A disabled button ignores click(), and End starts disabled, so the user's End below would
    // otherwise not happen.
    form->SetEndButtonEnabled(true);
    // End given by the user is told from a session's own End.
    window.EndButton_Click();
    EXPECT_FALSE(SessionState::mEndPressed);
    // The End called through the interface was recorded as well. Dropping it leaves one "End" in
    // the list, the one from the button.
    calls.clear();
    form->EndButton->click();
    EXPECT_TRUE(SessionState::mEndPressed);
    // A new session clears the stop state and with it the mark of the user's End, which would
    // otherwise be taken for an End of that session.
    SessionState::ClearStop();
    EXPECT_FALSE(SessionState::mEndPressed);
    form->AutoDialButton->click();
    form->CallButton->click();
    form->HostBeginButton->click();
    form->Automate();
    window.InitModem();
    window.ResetModem();
    window.OpenFile();
    window.EndCall();
    window.SendBatchToDatabase();
    window.DeleteHistoryFiles("ACME");
    window.CommPut("+++");
    EXPECT_EQ(window.CommGet(), "got");
    EXPECT_EQ(window.CommGetText(1000, 100), "1000/100");
    EXPECT_THAT(calls,
                ElementsAre("End", "Auto", "Call", "Host", "Automate", "InitModem", "ResetModem", "OpenFile",
                            "EndCall", "SendBatchToDatabase", "DeleteHistoryFiles ACME", "CommPut +++"));
    // The hooks hold this test's locals: the window's unload must not call them after it.
    hooks = MainForm::Hooks{};
}

TEST_F(MainFormTest, AutoCallAndHostAreRefusedWhileTheStartUpRecoveryRuns) {
    Load();
    std::vector<std::string> started;
    auto& hooks = form->SessionHooks();
    hooks.AutoDialButton_Click = [&] { started.push_back("Auto"); };
    hooks.CallButton_Click = [&] { started.push_back("Call"); };
    hooks.HostBeginButton_Click = [&] { started.push_back("Host"); };
    // Resets the static flag on every way out, a failed assertion included; left set, it would
    // refuse sessions in all later tests.
    struct Over {
        ~Over() { BatchImport::RecoveryRunning = false; }
    } over;
    const std::vector<std::pair<std::string, QPushButton*>> buttons = {
        {"Auto", form->AutoDialButton}, {"Call", form->CallButton}, {"Host", form->HostBeginButton}};
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        // Emptied for each button, so the refusal must come from this click and not from the
        // button before.
        form->SetStatusCaption("");
        BatchImport::RecoveryRunning = true;
        button->click();
        EXPECT_TRUE(started.empty());
        EXPECT_THAT(form->StatusCaption(), HasSubstr("recovery of unfinished imports is still running"));
        // Once the recovery is over the button starts its session.
        BatchImport::RecoveryRunning = false;
        button->click();
        EXPECT_THAT(started, ElementsAre(name));
        started.clear();
    }
    // Closed here while the hooks' list still exists; the log is then read complete, with one
    // refusal row for each of the three buttons.
    form->close();
    const auto rows = LogRows(install.folder.File("TCLOG.MDB"));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.starts_with("Not Available / The recovery"); }),
              3);
}

TEST_F(MainFormTest, AFailingTimerOrButtonHandlerEndsOnlyItsSession) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    Load();
    int ends = 0;
    auto& hooks = form->SessionHooks();
    // Ends the wait by its count and disables the End button, as a finished session would. That
    // state is what the second half starts from.
    hooks.EndButton_Click = [&] {
        ++ends;
        form->SetEndButtonEnabled(false);
    };
    // A session waits while a timer of its clock fails.
    events::Timer timer(1000);
    // Error 13 is Visual Basic's "Type mismatch". The exception leaves the timer's handler inside
    // the session's wait and has to be caught by the message loop, which reports it to the window.
    timer.Elapsed.Connect([] { throw classlib::RuntimeError(13); });
    hooks.AutoDialButton_Click = [&] {
        Globals::ClockName = "FRONT";
        form->SetEndButtonEnabled(true);
        timer.Start();
        // Returns because the report of the failure ends the session and the End hook raises the
        // count. If the failure passed unnoticed, the wait would run out after five seconds.
        events::WaitUntil([&] { return ends > 0; }, std::chrono::seconds(5));
        timer.Stop();
    };
    form->AutoDialButton->click();
    EXPECT_EQ(ends, 1);
    // Names the clock being served when the timer failed, so that the message can be traced to a
    // device.
    EXPECT_THAT(form->Comm1Display->Text(), HasSubstr(" System error (FRONT): 13 Type mismatch\r\n"));
    EXPECT_TRUE(form->ErrorLabel->isVisible());

    // A session handler that throws itself: the button returns, the program runs on.
    Globals::ClockName.clear();
    // An exception that carries no error number is shown with 0 and its own text, and "no clock"
    // takes the place of the empty name.
    hooks.CallButton_Click = [&] { throw std::runtime_error("lost the line"); };
    form->CallButton->click();
    EXPECT_THAT(form->Comm1Display->Text(), HasSubstr(" System error (no clock): 0 lost the line\r\n"));
    EXPECT_EQ(ends, 1);  // no session ran, nothing to end
    EXPECT_TRUE(form->IsLoaded());

    auto db = dao::Database::Open(install.folder.File("TCLOG.MDB").string(), true);
    // Only the first row is looked at, which is the timer's failure. It repeats the message
    // without the leading space and line end that the display adds.
    auto rows = db->OpenRecordset("SELECT * FROM LogTable WHERE EventType = 'System Error' ORDER BY Counter");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("ClockName").AsString(), "FRONT");
    EXPECT_EQ(rows->Field("EventDes").AsString(), "System error (FRONT): 13 Type mismatch");
}

TEST_F(MainFormTest, ControlStatesFollowTheSession) {
    Load();
    // The buttons that are locked while a session runs. End is left out, because it has its own
    // switch and is the one needed during a session.
    const std::vector<QPushButton*> session = {form->HostBeginButton, form->AutoDialButton, form->CallButton,
                                               form->SetupButton,     form->ExitButton,     form->LogButton};
    IMainWindow& window = *form;
    EXPECT_FALSE(form->EndButton->isEnabled());
    window.SetSessionControlsEnabled(false);
    for (QPushButton* button : session)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_FALSE(form->MenuSession->isEnabled());
    EXPECT_FALSE(form->MenuExit->isEnabled());
    EXPECT_FALSE(form->EndButton->isEnabled());
    // Enabled by its own call, and still enabled after the others come back.
    window.SetEndButtonEnabled(true);
    window.SetSessionControlsEnabled(true);
    for (QPushButton* button : session)
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(form->MenuSession->isEnabled());
    EXPECT_TRUE(form->MenuExit->isEnabled());
    EXPECT_TRUE(form->EndButton->isEnabled());
    window.SetLogButtonEnabled(false);
    EXPECT_FALSE(form->LogButton->isEnabled());

    // The busy pointer is a state: set twice, it is restored by one call.
    window.SetBusyPointer(true);
    window.SetBusyPointer(true);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    window.SetBusyPointer(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    window.SetSendLight(MainForm::kLightSending);
    // The colour number is known at once, while painting waits for the loop. That keeps a light
    // that switches with every transmission cheap.
    EXPECT_EQ(form->SendLightColor(), 12);
    events::DoEvents();  // the light takes its colour when the loop turns
    // QBColor 12 is bright red, which the light shows as full red through its palette.
    EXPECT_EQ(form->SendLight->palette().color(QPalette::Window), QColor(0xFF0000));
    EXPECT_TRUE(form->SendLight->styleSheet().isEmpty());  // a style sheet polishes per change
}

}  // namespace
}  // namespace qv
