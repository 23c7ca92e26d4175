// The wand download of the set-up window "Pellium Prompts" as a new user
// runs it on the demo: the demo's prompt template and program file, the real
// engine library, and the demo clocks' wand on the line that COM2 names. The
// demo's wand sees no DTR, as across the processes of the demo. And the
// whole program in this process, its download stopped by SIGTERM midway.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>

#include "core/EventLog.h"
#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "core/SessionFamilies.h"
#include "demo/clocks/DemoClocks.h"
#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"
#include "platform/registry/Registry.h"
#include "session/MainForm.h"
#include "session/ProgramChild_test.h"
#include "session/WandPromptsWindow_test.h"
#include "session/modStartup.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PumpedClock.h"
#include "tests/support/SimulatedWand.h"
#include "wand/WandFixture_test.h"
#include "wand/OstrelLoad.h"
#include "wand/frmDownLoad.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WandProgramDownloadTest : public WandEngineCallTest {
  protected:
    WandProgramDownloadTest() {
        // The demo's own DOWNLOAD.FMT and DEMO.HEX, as the run command makes them.
        const fs::path demo = Folder() / "demo";
        const fs::path source = fs::path(QV_TEST_DATA_DIR) / "../..";
        const std::string command = "bash '" + (source / "demo/make-working-folder").string() + "' '" +
                                    (demo / "work").string() + "' '" + (demo / "program").string() + "' >/dev/null";
        made = std::system(command.c_str()) == 0;
        for (const char* file : {"DOWNLOAD.FMT", "DEMO.HEX"}) {
            std::error_code ignored;
            fs::copy_file(demo / "program" / file, Folder() / file, ignored);
        }
        demo::DemoClocks::Options options;
        options.programFolder = Folder();
        options.wandLink = Folder() / "wand-line";
        clocks = std::make_unique<demo::DemoClocks>(options);
        install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", options.wandLink.string());
        // The engine's waits serve the demo's wand, in virtual time.
        pumped.AddPump(clocks->WandLine(), [this] { return clocks->Serve(); });
        Globals::ConnectionType = 4;
        Globals::CommPort = 1;
    }

    bool made = false;
    std::unique_ptr<demo::DemoClocks> clocks;
    PumpedClock pumped;
    classlib::ScopedClock scopedPumped{pumped};
};

TEST_F(WandProgramDownloadTest, DemoWandTakesProgramPromptsAndTime) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    frmDownLoad form(nullptr, Folder());
    form.show();
    // Serial, Com 2, every update option: the demo's wand holds punches, and OK lets the program go on.
    form.mnuSerial->trigger();
    form.mnuCOM[2]->trigger();
    ASSERT_TRUE(form.CheckPgm->isChecked() && form.CheckPmpt->isChecked() && form.CheckTime->isChecked());
    MessageBoxRecorder answers({MessageBox::OK});
    form.cmdAction[3]->click();

    // DEMO.HEX's two adjacent data records go as one, then its end record.
    EXPECT_EQ(clocks->WandProgramRecords(), 2u);
    ASSERT_EQ(answers.Shown().size(), 2u) << testing::PrintToString(answers.Prompts());
    EXPECT_EQ(answers.Shown()[0].title, "Scanner Has Data!!!");
    EXPECT_EQ(answers.Prompts()[1],
              "Wand download on COM2:\n"
              "station 0.0: program DEMO.HEX installed\n"
              "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
              "station 0.0: time set");
    EXPECT_THAT(window.lines, Contains(HasSubstr(" Wand station 0.0 on COM2: program DEMO.HEX installed")));
    EXPECT_THAT(LogRows(), Contains("Wand Program Loaded | station 0.0 on COM2: program DEMO.HEX"));

    // A port the registry does not map: the box says why no wand was loaded.
    form.mnuCOM[3]->trigger();
    MessageBoxRecorder closed;
    form.cmdAction[3]->click();
    EXPECT_THAT(closed.Prompts(), ElementsAre("The download stations on COM3 could not be opened: the port could not "
                                              "be opened (engine SE140.E10, EC520.E10, EN190.E120); no wand was loaded"));
}

// A Cancel in the middle of a step leaves the wand in it: awake between two
// packets of the time step, or in its monitor between two program records.
// Once the line has rested the wand has given that up, and the next
// download's station set-up and wake find it, with no restart. The wand sees
// no DTR, as the demo's.
TEST_F(WandProgramDownloadTest, AWandLeftMidSessionByACancelTakesTheNextDownload) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    struct Case {
        const char* label;
        // The wand is in the middle of the step.
        std::function<bool(const SimulatedWand&)> inStep;
        const char* row;
    };
    const Case cases[] = {
        {"Setting Time...",
         [](const SimulatedWand& w) { return !w.Commands().empty() && w.Commands().back().code == 17; },
         "during the time"},
        {"Downloading Program...", [](const SimulatedWand& w) { return w.ProgramUnits().size() == 1; },
         "during the program DEMO.HEX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PseudoTerminal line;
        ASSERT_GE(line.MasterFd(), 0);
        SimulatedWand::Options options;
        options.seesDtr = false;
        SimulatedWand wand(line, options);
        install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", line.SlavePath());
        bool cancelled = false;
        pumped.ClearPumps();
        pumped.AddPump(line.MasterFd(), [&] {
            const bool moved = wand.Serve();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (cancelled || window->objectName() != "OstrelLoad" || !window->isVisible()) continue;
                if (window->findChild<QLabel*>("Label1")->text() != c.label || !c.inStep(wand)) continue;
                cancelled = true;
                window->findChild<QPushButton*>("cmdCancel")->click();
            }
            return moved;
        });
        frmDownLoad form(nullptr, Folder());
        form.show();
        form.mnuSerial->trigger();
        form.mnuCOM[2]->trigger();
        MessageBoxRecorder answers;
        form.cmdAction[3]->click();
        ASSERT_TRUE(cancelled);
        EXPECT_THAT(answers.Shown(), ::testing::IsEmpty());
        EXPECT_THAT(LogRows(), Contains(HasSubstr(std::string("Cancel ended the wand download on COM2 at station 0.0 ") +
                                                  c.row)));

        // The user starts it again a few seconds later.
        pumped.Sleep(std::chrono::seconds(5));
        form.cmdAction[3]->click();
        EXPECT_THAT(answers.Prompts(), ElementsAre("Wand download on COM2:\n"
                                                   "station 0.0: program DEMO.HEX installed\n"
                                                   "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
                                                   "station 0.0: time set"));
        EXPECT_TRUE(wand.Installed());
        EXPECT_EQ(wand.CommandCodes().back(), 2);
    }
}

// The whole program in this process on a demo installation: Setup > Pellium >
// Prompts, every update option, COM2 a pseudo-terminal with a wand that
// answers; the engine is the real library. When the wand has taken the first
// unit of a program of many, the download is stopped one of five ways: its
// window's Cancel, the set-up window's close, the main window's close, a click
// on its Exit (each in a turn of the loop), or SIGTERM (in the engine's wait, outside the loop). The download ends within 5 s; the wand receives not one byte
// after the stop (the bytes written before it were all read off the line at
// that moment): nothing more of the program, no wake, no file, no time. After
// the stop only the row of where it ended, naming the last record sent; the
// program ends with 0, "Close" last (the first two ways leave it running: the
// test closes it once the download has ended).
enum class StopWay { Cancel, SetUpClose, MainClose, Exit, Sigterm };

// Real time, with a wand that answers whenever the program sleeps, not only
// when its loop turns: as the demo's wand, a process of its own, does. The
// work given to `inSleep` runs in the sleeps too: a stop signal sent there
// comes from outside the loop, as a kill from another process does.
class WandServingClock final : public classlib::Clock {
  public:
    std::function<void()> inSleep;

    std::chrono::system_clock::time_point WallNow() const override { return system_.WallNow(); }
    std::chrono::steady_clock::time_point SteadyNow() const override { return system_.SteadyNow(); }
    void Sleep(std::chrono::nanoseconds d) override {
        if (inSleep) inSleep();
        system_.Sleep(d);
    }

  private:
    classlib::SystemClock system_;
};

struct StopWayCase {
    StopWay way;
    const char* name;
    // Who the row names as ending the download.
    const char* by;
};

void PrintTo(const StopWayCase& c, std::ostream* out) {
    *out << c.name;
}

class WandDownloadWindowStop : public ::testing::TestWithParam<StopWayCase> {};

TEST_P(WandDownloadWindowStop, EndsWithinFiveSecondsAndTheWandReceivesNothingAfterTheStop) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const StopWayCase& c = GetParam();
    // The download makes the program folder the current one: the test's comes back.
    struct CurrentFolder {
        std::filesystem::path path = std::filesystem::current_path();
        ~CurrentFolder() {
            std::error_code ignored;
            std::filesystem::current_path(path, ignored);
        }
    } currentFolder;
    Installation install("wand-prompts-stop", false);
    ASSERT_TRUE(install.Made());
    // A wand call's settings, no automatic start.
    install.WriteParameterFile(4, kSerial, 1);
    constexpr int kUnits = 120;
    WriteFile(install.Program() / "DEMO.HEX", WandProgramHex(kUnits));
    PseudoTerminal line;
    ASSERT_GE(line.MasterFd(), 0);
    install.MapPort(line.SlavePath());
    SimulatedWand wand(line, SimulatedWand::Options{});

    // The program of this process on the installation, as it starts.
    const char* registryBefore = ::getenv("QVCOMM_REGISTRY");
    const std::optional<std::string> oldRegistry =
        registryBefore ? std::optional<std::string>(registryBefore) : std::nullopt;
    MainForm& form = MainForm::Instance();
    const std::filesystem::path oldParameterFile = form.ParameterFilePath;
    ::setenv("QVCOMM_REGISTRY", (install.Work() / "registry.ini").c_str(), 1);
    MyStatic::InstallInformation().Load(install.Program().string(), install.Work().string());
    InstallInformation::SetCommandLine(install.Work().string());
    form.ParameterFilePath = install.Program() / "qvcomm.dta";
    SessionState::Reset();
    WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
    MessageBoxRecorder boxes;

    const auto downloadWindow = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "OstrelLoad" && window->isVisible()) return window;
        return static_cast<QWidget*>(nullptr);
    };
    const auto setUpWindow = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* setUp = dynamic_cast<frmDownLoad*>(window)) return setUp;
        return static_cast<frmDownLoad*>(nullptr);
    };
    std::optional<Clock::time_point> stoppedAt, downloadEndedAt;
    size_t unitsAtStop = 0, commandsAtStop = 0, receivedAtStop = 0, boxesAtStop = 0;
    bool opened = false;
    const auto started = Clock::now();
    // Once the wand has taken the first unit: true when the stop is due now.
    const auto stopDue = [&] {
        if (stoppedAt || (wand.ProgramUnits().empty() && Clock::now() - started <= 60s)) return false;
        // What the program wrote so far is read off the line: whatever comes later was written after the stop.
        stoppedAt = Clock::now();
        unitsAtStop = wand.ProgramUnits().size();
        commandsAtStop = wand.Commands().size();
        receivedAtStop = wand.ReceivedLog().size();
        boxesAtStop = boxes.Shown().size();
        return true;
    };
    WandServingClock clock;
    clock.inSleep = [&] {
        wand.Serve();
        if (c.way == StopWay::Sigterm && stopDue()) ::kill(::getpid(), SIGTERM);
    };
    const classlib::ScopedClock scopedClock(clock);
    events::Timer serving(1);
    serving.Elapsed.Connect([&] {
        wand.Serve();
        if (stoppedAt) {
            if (!downloadEndedAt && !downloadWindow()) {
                downloadEndedAt = Clock::now();
                // Cancel and the set-up window's close leave the program running.
                if (!SessionState::mUnloading) form.close();
            }
            return;
        }
        // A user's stop comes in a turn of the loop.
        if (c.way == StopWay::Sigterm || !stopDue()) return;
        switch (c.way) {
            case StopWay::Cancel:
                if (auto* load = downloadWindow()) load->findChild<QPushButton*>("cmdCancel")->click();
                break;
            case StopWay::SetUpClose:
                if (auto* setUp = setUpWindow()) setUp->close();
                break;
            case StopWay::MainClose:
                form.close();
                break;
            case StopWay::Exit:
                // A user's click, which passes what keeps the input on the download's window.
                EXPECT_EQ(form.StatusCaption(), OstrelLoad::kStatusWhileRunning);
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent click(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                                      Qt::NoModifier);
                    QApplication::sendEvent(form.ExitButton, &click);
                }
                break;
            case StopWay::Sigterm:
                break;
        }
    });
    serving.Start();
    QObject context;
    // Once the window runs its loop: the window opened by its menu, the download started as a click does.
    events::Timer user(10);
    user.Elapsed.Connect([&] {
        if (opened || QThread::currentThread()->loopLevel() < 1) return;
        EventLog::Flush();
        if (!HasRowStarting(LogRows(install.Log()), "Open: ")) return;
        opened = true;
        QTimer::singleShot(0, &context, [&form] { StartPromptsDownload(form); });
    });
    user.Start();
    const int code = modStartup::Main();
    const auto programEnded = Clock::now();
    user.Stop();
    serving.Stop();
    wand.Serve();

    WandEngineLibrary::Instance().SetLibraryPath({});
    for (QWidget* window : QApplication::topLevelWidgets())
        if (dynamic_cast<frmDownLoad*>(window)) window->deleteLater();
    if (oldRegistry) {
        ::setenv("QVCOMM_REGISTRY", oldRegistry->c_str(), 1);
    } else {
        ::unsetenv("QVCOMM_REGISTRY");
    }
    form.ParameterFilePath = oldParameterFile;
    SessionFamilies::Instance() = SessionFamilies();
    Globals::ClockName.clear();
    SessionState::Reset();
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);

    const auto rows = LogRows(install.Log());
    const std::string context2 = "event log:\n" + Joined(rows);
    ASSERT_TRUE(stoppedAt && unitsAtStop > 0) << "the wand took no program\n" << context2;
    // The main window's close and SIGTERM end the program with the download.
    if (!downloadEndedAt) downloadEndedAt = programEnded;
    std::cout << "[ stop     ] " << c.name << ": the download ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(*downloadEndedAt - *stoppedAt).count()
              << " ms after the stop, the wand had " << unitsAtStop << " of " << kUnits << " units" << std::endl;
    EXPECT_LE(*downloadEndedAt - *stoppedAt, 5s) << context2;
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << context2;
    // Not one byte after the stop.
    EXPECT_EQ(wand.ReceivedAfter(receivedAtStop), "") << context2;
    EXPECT_EQ(wand.ProgramUnits().size(), unitsAtStop);
    EXPECT_THAT(wand.Files(), ::testing::IsEmpty());
    EXPECT_EQ(wand.Commands().size(), commandsAtStop);
    EXPECT_EQ(boxes.Shown().size(), boxesAtStop);
    // From the stop on: the stop signal's row for SIGTERM, "Window closed" for
    // the main window's close, then the one row of where the download ended.
    std::vector<std::string> expected;
    if (c.way == StopWay::Sigterm) expected.push_back("Stop signal / SIGTERM");
    if (c.way == StopWay::MainClose) expected.push_back("Window closed / the running session was stopped");
    expected.push_back(std::string("Wand Download Stopped / ") + c.by +
                       " ended the wand download on COM2 at station 0.0 during the program DEMO.HEX (not "
                       "installed); nothing more was sent after program record " +
                       std::to_string(unitsAtStop) + " (21 bytes)");
    const auto from = std::find(rows.begin(), rows.end(), expected.front());
    ASSERT_NE(from, rows.end()) << expected.front() << "\n" << context2;
    EXPECT_EQ(std::vector<std::string>(from, rows.end() - 1), expected) << context2;
}

INSTANTIATE_TEST_SUITE_P(Ways, WandDownloadWindowStop,
                         ::testing::Values(StopWayCase{StopWay::Cancel, "Cancel", "Cancel"},
                                           StopWayCase{StopWay::SetUpClose, "SetUpClose",
                                                       "the close of Pellium Prompts"},
                                           StopWayCase{StopWay::MainClose, "MainClose",
                                                       "the close of the main window"},
                                           StopWayCase{StopWay::Exit, "Exit", "Exit"},
                                           StopWayCase{StopWay::Sigterm, "Sigterm", "SIGTERM"}),
                         [](const ::testing::TestParamInfo<StopWayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv::test
