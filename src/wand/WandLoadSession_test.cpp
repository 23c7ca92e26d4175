#include "wand/WandLoadSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/EngineOutcome.h"
#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class WandLoadSessionTest : public WandTest {
  protected:
    WandLoadSessionTest() {
        view.promptInputs = [inputs = OneLevelPrompts(install.folder)] { return inputs; };
        view.checkPgm = [this] { return program; };
        view.checkPmpt = [this] { return prompts; };
        view.checkTime = [this] { return time; };
        view.setLabel = [this](const std::string& text) { labels.push_back(text); };
        view.text1 = [this](const std::string& text) { texts.push_back(text); };
        WandLoadSession::HexFileName = "WAND 1.HEX";
    }
    ~WandLoadSessionTest() override { WandLoadSession::HexFileName.clear(); }

    void Run() { WandLoadSession(engine, view, Folder()).RunDownload(); }

    ScriptedWandEngine engine;
    WandLoadSession::View view;
    bool program = true, prompts = true, time = true;
    std::vector<std::string> labels, texts;
};

TEST_F(WandLoadSessionTest, SerialSingleStationGetsProgramPromptsAndTime) {
    engine.initResults = {{"-P2M -B38400", 0}, {"-J -P2D -B38400", 0}};
    engine.wakes[{0, 0}] = 3;
    // What a get would leave in the session's data file.
    engine.effects["-P2 -B38400 -T"] = [this] { Transfer::AppendText(Folder() / "DOWNLOAD.TXT", "x\r\n"); };
    Run();
    EXPECT_THAT(engine.calls,
                ElementsAre("RegisterSpecific", "InitWandComm -P2M -B38400", "InitWandComm -J -P2D -B38400", "InitWandComm -P2 -B38400",
                            "MasterCount", "MiniCount 0", "SetStation 0.0", "WakeResult 0.0",
                            "EngineCmd -P2 -B38400 -I \"WAND 1.HEX\"", "EngineCmd -P2 -B38400 -S TARNWIK.FMT TARNWIK.XRF",
                            "RegisterSpecific", "Engine -P2 -B38400 -T", "RegisterSpecific none", "CloseWandComm"));
    EXPECT_THAT(labels, ElementsAre("Downloading Program...", "Downloading Prompts...", "Setting Time..."));
    // The field says each step in words; each engine text, the time step's too, reaches it again.
    EXPECT_THAT(texts, ElementsAre("Looking for the download stations on COM2", "Station 0.0: waking the wand",
                                   "Station 0.0, program WAND 1.HEX: resetting the wand to its monitor",
                                   "Station 0.0, program WAND 1.HEX: resetting the wand to its monitor",
                                   "Station 0.0: program WAND 1.HEX installed",
                                   "Station 0.0, prompts (TARNWIK.FMT, TARNWIK.XRF): sending",
                                   "Station 0.0, prompts (TARNWIK.FMT, TARNWIK.XRF): sending",
                                   "Station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent", "Station 0.0, time: setting",
                                   "Station 0.0, time: setting", "Station 0.0: time set"));
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "<missing>");
    // A data file from before holds a wand call's punches: it stays.
    engine.effects.clear();
    Transfer::AppendText(Folder() / "DOWNLOAD.TXT", "fetched\r\n");
    Run();
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "fetched\r\n");
    EXPECT_NE(FileText("TARNWIK.XRF"), "<missing>");
    // What reached the wand: one box at the end, a line and an event each.
    const std::string summary =
        "Wand download on COM2:\nstation 0.0: program WAND 1.HEX installed\n"
        "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\nstation 0.0: time set";
    EXPECT_THAT(boxes.Prompts(), ElementsAre(summary, summary));
    EXPECT_THAT(window.lines, Contains(HasSubstr(" Wand station 0.0 on COM2: program WAND 1.HEX installed")));
    EXPECT_THAT(LogRows(), Contains("Wand Prompts Loaded | station 0.0 on COM2: prompts (TARNWIK.FMT, TARNWIK.XRF)"));
    EXPECT_THAT(LogRows(), Contains("Wand Time Set | station 0.0 on COM2: time"));
}

TEST_F(WandLoadSessionTest, UsbDaisyChainNamesEachStation) {
    Globals::ConnectionType = 5;
    engine.initResults = {{"-J -PUD -B57600", 1}};
    engine.stations = {2};
    engine.wakes = {{{0, 1}, 3}};
    program = prompts = false;
    Run();
    EXPECT_EQ(engine.calls[1], "InitWandComm -J -PUD -B57600");
    EXPECT_THAT(engine.Steps(), ElementsAre("Engine -PUD -B57600 -N0.1 -T"));
}

TEST_F(WandLoadSessionTest, CancelAtScannerWithDataSkipsTheRestOfItsMaster) {
    engine.stations = {2, 1};
    engine.wakes = {{{0, 0}, 4}, {{0, 1}, 3}, {{1, 0}, 4}};
    MessageBoxRecorder answers({MessageBox::Cancel, MessageBox::OK});
    Run();
    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -P2M -B38400 -N1.0 -I \"WAND 1.HEX\"",
                                            "EngineCmd -P2M -B38400 -N1.0 -S TARNWIK.FMT TARNWIK.XRF",
                                            "Engine -P2M -B38400 -N1.0 -T"));
    ASSERT_EQ(answers.Shown().size(), 3u);
    EXPECT_EQ(answers.Shown()[0].title, "Scanner Has Data!!!");
    EXPECT_EQ(answers.Shown()[0].style,
              MessageBox::OKCancel | MessageBox::Question | MessageBox::DefaultButton2);
    EXPECT_EQ(answers.Prompts()[2],
              "Wand download on COM2:\n"
              "station 0.0: not loaded: Cancel at \"Scanner Has Data!!!\" (its data stays; the later stations of "
              "this master were passed over)\n"
              "station 1.0: program WAND 1.HEX installed\n"
              "station 1.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
              "station 1.0: time set");
}

TEST_F(WandLoadSessionTest, FailuresAndRefusals) {
    engine.wakes[{0, 0}] = 1;
    engine.results = {{"-P2M -B38400 -N0.0 -T", 0}};
    // The engine's codes of a clock step the wand did not take.
    engine.effects["-P2M -B38400 -N0.0 -T"] = [this] {
        for (const char* code : {"EC300.E40", "EC380.E10", "EN320.E20", "!0"}) engine.specific(code);
    };
    WandLoadSession::HexFileName = "-O.HEX";
    std::filesystem::remove(Folder() / "DOWNLOAD.FMT");
    // Without a template the files cannot be built: nothing else happens.
    Run();
    EXPECT_THAT(engine.calls, IsEmpty());
    install.folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT A\r\nPROMPT NEW OPERATION\r\nCOLUMN A\r\n");
    MessageBoxRecorder answers;
    Run();
    // The name would be an option: refused; the prompts and the failed time go on.
    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -P2M -B38400 -N0.0 -S TARNWIK.FMT TARNWIK.XRF",
                                            "Engine -P2M -B38400 -N0.0 -T"));
    EXPECT_THAT(answers.Prompts(),
                ElementsAre("Error Downloading Program: the file name -O.HEX cannot be sent to a wand",
                            "Error Setting Time: the wand did not take the time (engine EC300.E40, EC380.E10, EN320.E20)",
                            "Wand download on COM2:\n"
                            "station 0.0: program not installed: the file name -O.HEX cannot be sent to a wand\n"
                            "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
                            "station 0.0: time not set: the wand did not take the time (engine EC300.E40, "
                            "EC380.E10, EN320.E20)"));
    EXPECT_EQ(answers.Shown().back().style, MessageBox::Exclamation);
    EXPECT_THAT(LogRows(), Contains("Wand Time Not Set | station 0.0 on COM2: time: the wand did not take the time "
                                    "(engine EC300.E40, EC380.E10, EN320.E20)"));
    for (const std::string name : {"A B.HEX", "a\"b.HEX", "/x.HEX", "../x.HEX", "-x.HEX", ""})
        EXPECT_EQ(WandLoadSession::IsSendableFileName(name), name == "A B.HEX") << name;

    Globals::ConnectionType = 1;
    engine.calls.clear();
    MessageBoxRecorder refused;
    Run();
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_THAT(refused.Prompts(), ElementsAre(WandLoadSession::kRefusal));

    // No download station opens: said, not a silent close.
    Globals::ConnectionType = 2;
    engine.initResults = {{"-P2M -B38400", 0}, {"-J -P2D -B38400", 0}, {"-P2 -B38400", 0}};
    MessageBoxRecorder closed;
    Run();
    EXPECT_THAT(closed.Prompts(),
                ElementsAre("The download stations on COM2 could not be opened: the engine named no cause; no wand "
                            "was loaded"));
    EXPECT_THAT(LogRows(), Contains(HasSubstr("Wand Download Failed | ")));

    // Opened, but no wand answered the wake.
    engine.initResults.clear();
    engine.wakes.clear();
    MessageBoxRecorder none;
    Run();
    EXPECT_THAT(none.Prompts(),
                ElementsAre("No wand answered at the download stations on COM2; no wand was loaded"));
    EXPECT_THAT(LogRows(), Contains("No Wand Loaded | No wand answered at the download stations on COM2; no wand "
                                    "was loaded"));
}

// The cause of a failed engine call is its first failed step; a packet's
// retry or a port's code before it does not hide it.
TEST(EngineOutcome, CauseOfAFailedCall) {
    struct Case {
        std::vector<std::string> texts;
        int16_t result;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {{"EC430.E50", "EN140.E10", "EN320.E20", "!0"},
         0,
         "the wand's program kept running after the reset: it did not go back to its monitor (engine EC430.E50, "
         "EN140.E10, EN320.E20)"},
        {{"SE100.E10", "EC280.E60:21", "EC480.10", "EC480.E60", "EC510.E80", "EN140.E20", "EN320.E20"},
         0,
         "the wand did not accept a program record (engine SE100.E10, EC280.E60:21, EC480.E60, EC510.E80, "
         "EN140.E20, EN320.E20)"},
        {{"SE140.E10", "EN190.E120", "SE140.E10", "EN190.E120"},
         0,
         "the port could not be opened (engine SE140.E10, EN190.E120)"},
        {{"SE190.E10", "EN320.E20"}, 0, "the serial port failed (engine SE190.E10, EN320.E20)"},
        {{"% 40", "SE100.E20", "EC480.E40", "!3"}, -1, "stopped by the user (engine SE100.E20, EC480.E40)"},
        {{"!0"}, 0, "the engine named no cause"},
    };
    for (const Case& c : cases) {
        EngineOutcome outcome;
        for (const std::string& text : c.texts) outcome.Add(text);
        EXPECT_EQ(outcome.Cause(c.result), c.cause) << c.texts.front();
    }
}

TEST_F(WandLoadSessionTest, ProgressTexts) {
    struct Case {
        std::string text;
        bool progress;
        std::string caption;
        int value;
    };
    for (const Case& c : std::vector<Case>{{"% 45", true, " 45%", 45}, {"%", true, "%", 0},
                                           {"% 100", true, " 100%", 100}, {"EN180", false, "", 0}}) {
        std::string caption;
        int value = 0;
        EXPECT_EQ(WandLoadSession::ReadProgress(c.text, caption, value), c.progress) << c.text;
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(value, c.value);
    }
}

// The gauge: the station's checked steps in equal parts, each part filled by
// the engine's progress texts of its step, which start at 0 and go back to 0
// when the transfer ends; a step's end fills its part. The program's part
// begins with the reset, which says nothing for seconds: the gauge moves
// through it by time (the engine asks for the stop in its waits) until the
// monitor answers.
TEST_F(WandLoadSessionTest, GaugeMovesOverTheStepsOfTheStation) {
    std::vector<int> gauge;
    view.setProgress = [&](int percent) { gauge.push_back(percent); };
    engine.wakes[{0, 0}] = 3;
    const auto progress = [this](std::vector<std::string> texts) {
        return [this, texts] {
            for (const std::string& text : texts) engine.specific(text);
        };
    };
    engine.effects["-P2M -B38400 -N0.0 -I \"WAND 1.HEX\""] = [&] {
        // The reset's waits: 2.5 s, then 7.5 s into the step.
        for (const auto wait : {std::chrono::milliseconds(2500), std::chrono::milliseconds(5000)}) {
            clock.Advance(wait);
            ASSERT_TRUE(engine.stop);
            EXPECT_FALSE(engine.stop());
        }
        progress({"EC440:0102", "% 0", "% 40", "% 80", "% 0"})();
    };
    engine.effects["-P2M -B38400 -N0.0 -S TARNWIK.FMT TARNWIK.XRF"] = progress({"% 0", "% 100", "% 0"});
    Run();
    // The reset moves the gauge short of its part; the monitor's answer fills
    // it, the program's file percent fills the rest.
    EXPECT_THAT(gauge, ElementsAre(0, 6, 9, 13, 21, 29, 33, 66, 66, 100));
    // Two stations with the prompts alone: each station's walk starts the gauge again.
    gauge.clear();
    program = time = false;
    engine.stations = {2};
    engine.wakes[{0, 1}] = 3;
    engine.effects["-P2M -B38400 -N0.0 -S TARNWIK.FMT TARNWIK.XRF"] = progress({"% 0", "% 50", "% 0"});
    engine.effects.erase("-P2M -B38400 -N0.0 -I \"WAND 1.HEX\"");
    Run();
    EXPECT_THAT(gauge, ElementsAre(0, 50, 100, 0, 100));
}

// The program's stop raised inside each engine call in turn, over two
// stations with every step: the engine call it came in is the last that
// reaches a wand (then only the channel's release), no box opens, and the
// one row after it says where the stop ended the download.
class StoppingEngine : public ScriptedWandEngine {
  public:
    // Raised in the call of this number (1 for the first); 0: never.
    size_t stopAt = 0;
    std::function<void()> onStop;
    // What stops: the program's stop unless set.
    std::function<void()> raise = [] { SessionState::mUnloading = true; };

    // The calls that wait on a wand end as the engine ends them: a failure or a user abort.
    int16_t InitWandComm(const std::string& line) override { return Stop(ScriptedWandEngine::InitWandComm(line), 0); }
    int16_t MasterCount() override { return Stop(ScriptedWandEngine::MasterCount()); }
    int16_t MiniCount(int master) override { return Stop(ScriptedWandEngine::MiniCount(master)); }
    int16_t SetStation(int master, int station) override {
        return Stop(ScriptedWandEngine::SetStation(master, station));
    }
    int16_t WakeResult(int master, int station) override {
        return Stop(ScriptedWandEngine::WakeResult(master, station), -1);
    }
    int16_t Engine(const std::string& line) override { return Stop(ScriptedWandEngine::Engine(line), -1); }
    int16_t EngineCmd(const std::string& line, TextSink sink) override {
        return Stop(ScriptedWandEngine::EngineCmd(line, std::move(sink)), -1);
    }

  private:
    int16_t Stop(int16_t result) { return Stop(result, result); }
    int16_t Stop(int16_t result, int16_t stopped) {
        if (calls.size() != stopAt) return result;
        raise();
        if (onStop) onStop();
        // The query the engine asks inside its waits hears it.
        return stop && stop() ? stopped : result;
    }
};

TEST_F(WandLoadSessionTest, AStopOrCancelInAnyEngineCallEndsTheDownloadThere) {
    StoppingEngine stopping;
    stopping.stations = {2};
    stopping.wakes = {{{0, 0}, 3}, {{0, 1}, 3}};
    WandLoadSession(stopping, view, Folder()).RunDownload();
    const std::vector<std::string> whole = stopping.calls;
    ASSERT_THAT(whole, Contains("Engine -P2M -B38400 -N0.1 -T"));
    const std::string releaseNone = "RegisterSpecific none";
    for (const bool cancel : {false, true}) {
        for (size_t at = 2; whole[at - 1] != releaseNone; ++at) {
            if (whole[at - 1].starts_with("RegisterSpecific")) continue;
            SCOPED_TRACE((cancel ? "Cancel in " : "stop in ") + whole[at - 1]);
            SessionState::mUnloading = false;
            StoppingEngine engine;
            engine.stations = {2};
            engine.wakes = stopping.wakes;
            engine.stopAt = at;
            size_t rowsAtStop = 0;
            engine.onStop = [&] { rowsAtStop = LogRows().size(); };
            MessageBoxRecorder none;
            WandLoadSession session(engine, view, Folder());
            if (cancel) engine.raise = [&session] { session.Cancel("Cancel"); };
            session.RunDownload();
            EXPECT_THAT(std::vector<std::string>(engine.calls.begin() + static_cast<long>(at), engine.calls.end()),
                        ElementsAre(releaseNone, "CloseWandComm"));
            EXPECT_THAT(none.Prompts(), IsEmpty());
            const auto rows = LogRows();
            ASSERT_EQ(rows.size(), rowsAtStop + 1);
            EXPECT_THAT(rows.back(), HasSubstr(std::string("Wand Download Stopped | ") +
                                               (cancel ? "Cancel" : "the stop") +
                                               " ended the wand download on COM2 "));
            EXPECT_FALSE(engine.stop);
        }
    }
    SessionState::mUnloading = false;
}

// The engine names its last write to the wand when it hears the stop: the row says it.
TEST_F(WandLoadSessionTest, TheRowSaysWhatTheWandGotLast) {
    engine.wakes[{0, 0}] = 3;
    WandLoadSession session(engine, view, Folder());
    engine.effects["-P2M -B38400 -N0.0 -I \"WAND 1.HEX\""] = [&] {
        session.Cancel("Cancel");
        ASSERT_TRUE(engine.stop && engine.stop());
        engine.specific("EN150.10:program record 3 (21 bytes)");
        engine.specific("EC480.E40");
    };
    engine.results["-P2M -B38400 -N0.0 -I \"WAND 1.HEX\""] = -1;
    MessageBoxRecorder none;
    session.RunDownload();
    EXPECT_THAT(none.Prompts(), IsEmpty());
    EXPECT_EQ(LogRows().back(),
              "Wand Download Stopped | Cancel ended the wand download on COM2 at station 0.0 during the program "
                "WAND 1.HEX (not installed); nothing more was sent after program record 3 (21 bytes)");
    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -P2M -B38400 -N0.0 -I \"WAND 1.HEX\""));
}

}  // namespace
}  // namespace qv::test
