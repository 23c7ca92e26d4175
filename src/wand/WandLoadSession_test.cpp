#include "wand/WandLoadSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WandLoadSessionTest : public WandTest {
  protected:
    WandLoadSessionTest() {
        install.folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT A\r\nPROMPT NEW OPERATION\r\nCOLUMN A\r\n");
        view.promptInputs = [] {
            PromptFiles::Inputs inputs;
            inputs.levels[0] = {true, "EMPLOYEE ID", ""};
            return inputs;
        };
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
                ElementsAre("InitWandComm -P2M -B38400", "InitWandComm -J -P2D -B38400", "InitWandComm -P2 -B38400",
                            "MasterCount", "MiniCount 0", "SetStation 0.0", "WakeResult 0.0",
                            "EngineCmd -P2 -B38400 -I \"WAND 1.HEX\"", "EngineCmd -P2 -B38400 -S TARNWIK.FMT TARNWIK.XRF",
                            "RegisterSpecific", "Engine -P2 -B38400 -T", "RegisterSpecific none", "CloseWandComm"));
    EXPECT_THAT(labels, ElementsAre("Downloading Program...", "Downloading Prompts...", "Setting Time..."));
    // The time step's texts reach this window too.
    EXPECT_THAT(texts, ElementsAre("!1", "!1", "!1"));
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "<missing>");
    // A data file from before holds a wand call's punches: it stays.
    engine.effects.clear();
    Transfer::AppendText(Folder() / "DOWNLOAD.TXT", "fetched\r\n");
    Run();
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "fetched\r\n");
    EXPECT_NE(FileText("TARNWIK.XRF"), "<missing>");
    EXPECT_THAT(boxes.Shown(), IsEmpty());
}

TEST_F(WandLoadSessionTest, UsbDaisyChainNamesEachStation) {
    Globals::ConnectionType = 5;
    engine.initResults = {{"-J -PUD -B57600", 1}};
    engine.stations = {2};
    engine.wakes = {{{0, 1}, 3}};
    program = prompts = false;
    Run();
    EXPECT_EQ(engine.calls.front(), "InitWandComm -J -PUD -B57600");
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
    ASSERT_EQ(answers.Shown().size(), 2u);
    EXPECT_EQ(answers.Shown()[0].title, "Scanner Has Data!!!");
    EXPECT_EQ(answers.Shown()[0].style,
              MessageBox::OKCancel | MessageBox::Question | MessageBox::DefaultButton2);
}

TEST_F(WandLoadSessionTest, FailuresAndRefusals) {
    engine.wakes[{0, 0}] = 1;
    engine.results = {{"-P2M -B38400 -N0.0 -T", 0}};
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
                            "Error Setting Time"));
    for (const std::string name : {"A B.HEX", "a\"b.HEX", "/x.HEX", "../x.HEX", "-x.HEX", ""})
        EXPECT_EQ(WandLoadSession::IsSendableFileName(name), name == "A B.HEX") << name;

    Globals::ConnectionType = 1;
    engine.calls.clear();
    MessageBoxRecorder refused;
    Run();
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_THAT(refused.Prompts(), ElementsAre(WandLoadSession::kRefusal));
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

}  // namespace
}  // namespace qv::test
