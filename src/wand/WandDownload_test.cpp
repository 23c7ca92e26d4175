/*
 * Runs the wand download against a scripted engine and checks the exact engine commands, the files
 * left behind, the event log rows and the lines on the window. A case first sets the global
 * settings and the script: wakes gives a wake result by master and station, results a command's
 * return value, and effects what happens while that command runs. It then makes one call into the
 * download or the dialling and compares what was recorded. Settings, session flags and recorders
 * outlive a single call, so cases that loop must reset whatever they compare by round.
 */
#include "wand/WandDownload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/WandEngineLibrary.h"
#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// This one record yields two punch rows, an O and an I. On the way 06/15/13 becomes 06/15/2013,
// 08:30:15 becomes 08:30, and E1234, D5 and J77 lose their letters.
const std::string kRecord = R"("4","06/15/13","08:30:15","","00012101","3","E1234","D5","J77")";
// Not readable as a punch: it ends up quoted in BADPUNCH.TXT and as a log row, and does not stop
// the records around it.
const std::string kStatus = "!1";

class WandDownloadTest : public WandTest {
  protected:
    // The download keeps a plain pointer to this fixture's engine, so the destructor has to take
    // it back.
    WandDownloadTest() {
        WandDownload::SetEngine(&engine);
        line.SetSettings("9600,N,8,1");
    }
    // The body runs before the engine member is destroyed, so the pointer is withdrawn while it
    // still points to a live object.
    ~WandDownloadTest() override { WandDownload::SetEngine(nullptr); }

    // The command appends its lines to the engine's data file, as a get does.
    void AppendsData(const std::string& command, const std::string& text, const std::string& file = "DOWNLOAD.TXT") {
        // Text and file are captured by value because the effect runs later, when the download
        // issues the command. It runs again each time the same command line is issued.
        engine.effects[command] = [this, text, file] { Transfer::AppendText(Folder() / file, text); };
    }
    // Returns the first file found in the ACME folder, so it suits only cases that write a single
    // punch file. If the folder itself is missing the iterator throws and the test fails.
    std::string PunchFile() const {
        for (const auto& entry : std::filesystem::directory_iterator(Folder() / "ACME")) return Transfer::ReadAllText(entry.path());
        return "";
    }
    // Matches by substring and keeps the order of display, so a size check on the result proves
    // that a message came exactly that often.
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& l : window.lines)
            if (l.find(text) != std::string::npos) found.push_back(l);
        return found;
    }

    ScriptedWandEngine engine;
};

TEST_F(WandDownloadTest, PortTextAndRateByTransmissionMethod) {
    struct Case {
        int method;
        int port;
        std::string init;
    };
    // The fields are method, port and expected text. Method 5 gives -PU, so its port 2 must not
    // show up in the command.
    for (const Case& c : std::vector<Case>{{2, 2, "-P2 -B38400"}, {1, 3, "-P3 -B9600"}, {5, 2, "-PU -B57600"}}) {
        engine.calls.clear();
        Globals::ConnectionType = c.method;
        Globals::CommPort = c.port;
        WandDownload::DownloadWands();
        EXPECT_EQ(engine.calls.front(), "InitWandComm " + c.init);
        EXPECT_EQ(engine.calls.back(), "CloseWandComm");
    }
    // The counter is not reset in the loop: three downloads, one end of call each.
    EXPECT_EQ(window.endCalls, 3);
}

// A refusal must leave everything as it was: no engine call, no end of call, and the recovery mark
// still set for a later download.
TEST_F(WandDownloadTest, EthernetIsRefusedWithALineAndAnEventNotABox) {
    Globals::ConnectionType = 4;
    window.recoverData = true;
    WandDownload::DownloadWands();
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_THAT(boxes.Shown(), IsEmpty());
    EXPECT_THAT(Lines(WandDownload::kRefusal), ::testing::SizeIs(1));
    EXPECT_THAT(LogRows(), ElementsAre(std::string("Wand Download Refused | ") + WandDownload::kRefusal));
    EXPECT_TRUE(window.recoverData);
    EXPECT_EQ(window.endCalls, 0);
}

TEST_F(WandDownloadTest, FetchedDataBecomesThePunchFileAndTheBackup) {
    // Wake result 4 makes the download fetch from that station; without it no data command would
    // be sent.
    engine.wakes[{0, 0}] = 4;
    const std::string data = kRecord + "\r\n" + kStatus + "\r\n";
    AppendsData("-P2 -B38400 -DCS -Z", data);
    Transfer::AppendText(Folder() / "DOWNLOAD.BAK", "old\r\n");
    // The end of the call closes the punch file, which the download leaves open. PunchFile then
    // reads it from disk.
    window.endCallAction = [] { classlib::TextFile::Close(Globals::TcdFileNumber); };

    WandDownload::DownloadWands();

    // The order matters as much as the calls: the channel is opened before stations are counted,
    // the station is set before it is woken, and the text sink is dropped before the channel is
    // closed.
    EXPECT_THAT(engine.calls, ElementsAre("InitWandComm -P2 -B38400", "MasterCount", "MiniCount 0", "SetStation 0.0",
                                          "WakeResult 0.0", "EngineCmd -P2 -B38400 -DCS -Z", "RegisterSpecific none",
                                          "CloseWandComm"));
    // Numbered from 1: the batch holds as many records as the last number says.
    EXPECT_EQ(PunchFile(), "\"101\",\"1\",\"1234\",\"5\",\"77\",\"\",\"\",\"O\",\"\",\"\",\"06/15/2013\",\"08:30\",\"\",\"2\"\r\n"
                           "\"101\",\"2\",\"1234\",\"5\",\"77\",\"\",\"\",\"I\",\"06/15/2013\",\"08:30\",\"\",\"\",\"\",\"2\"\r\n");
    EXPECT_EQ(Globals::RecordsInBatch, 2);
    // The earlier "old" line is gone: the backup is replaced by this download's data, not added
    // to.
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), data);
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "<missing>");
    EXPECT_EQ(FileText("BADPUNCH.TXT"), "\"!1\"\r\n");
    // The line that does not read would have been the third punch.
    EXPECT_THAT(LogRows(), Contains(AllOf(HasSubstr("EP=Date/Time"), HasSubstr("| Punch 3 not appended"))));
    EXPECT_TRUE(SessionState::mDataReceived);
    EXPECT_EQ(Globals::ClockName, "ACME");
    EXPECT_EQ(window.endCalls, 1);
    // The engine had the port during the download; once it has closed its channel the program's
    // own line must be open again.
    EXPECT_TRUE(line.PortOpen());
    EXPECT_EQ(std::filesystem::current_path(), Folder());
    EXPECT_THAT(Lines(" Downloading Wand"), ::testing::SizeIs(1));
    EXPECT_THAT(Lines(" Single Download Station assumed"), ::testing::SizeIs(1));
    EXPECT_THAT(Lines(" Scanning data in DOWNLOAD.TXT"), ::testing::SizeIs(1));
}

// Recovery applies only to a wand that reports no data; a wand with data is fetched and its
// recovery skipped.
TEST_F(WandDownloadTest, RecoveryKeepsItsOutputApartAndTheMarkClears) {
    engine.stations = {3};
    // Station 0.0 wakes with 4 and gets a fetch and a clock step. Station 0.1 wakes with 3 and
    // gets recovery, a fetch and a clock step. Station 0.2 wakes with 2 and gets nothing. That
    // makes the five steps expected below.
    engine.wakes = {{{0, 0}, 4}, {{0, 1}, 3}, {{0, 2}, 2}};
    window.recoverData = true;
    window.updateClock = true;
    AppendsData("-P2 -B38400 -DCS -Z", kRecord + "\r\n");
    AppendsData("-P2 -B38400 -DE -ORECOVER.TXT", "recovered\r\n", "RECOVER.TXT");
    // A result of 0 is a failure. The code sent to the sink while the command runs then appears as
    // the reason in the message.
    engine.results["-P2 -B38400 -T"] = 0;
    engine.effects["-P2 -B38400 -T"] = [this] { engine.specific("EC380.E10"); };
    window.endCallAction = [] { classlib::TextFile::Close(Globals::TcdFileNumber); };

    WandDownload::DownloadWands();

    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -P2 -B38400 -DCS -Z", "Engine -P2 -B38400 -T",
                                            "Engine -P2 -B38400 -DE -ORECOVER.TXT", "EngineCmd -P2 -B38400 -DCS -Z",
                                            "Engine -P2 -B38400 -T"));
    EXPECT_THAT(Lines("Wand has"),
                ElementsAre(HasSubstr(" AM Wand has data, polling now (data recovery skipped)"),
                            HasSubstr("Wand has no data (issuing data recovery command)")));
    // The failed clock step says why, on the window and in the event log.
    EXPECT_THAT(Lines("Error Setting Time: the wand did not take the time (engine EC380.E10)"), ::testing::SizeIs(2));
    EXPECT_THAT(LogRows(), Contains("Wand Time Not Set | station 0.0 (-P2 -B38400): the wand did not take the time "
                                    "(engine EC380.E10)"));
    // Both fetches were parsed (two records), the recovered data never.
    EXPECT_EQ(Globals::RecordsInBatch, 4);
    EXPECT_EQ(FileText("RECOVER.TXT"), "recovered\r\n");
    // The fetch command ran twice and its effect appended the record each time, hence two copies
    // here and 2 x 2 = 4 punch rows.
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), kRecord + "\r\n" + kRecord + "\r\n");
    // The recovery mark is used up by one download, while the clock setting stays on for the next.
    EXPECT_FALSE(window.recoverData);
    EXPECT_TRUE(window.updateClock);
}

// A fetch that failed keeps what it added to DOWNLOAD.TXT only when the wand
// was cleared, as its trace codes (or a wake when they cannot tell) show.
TEST_F(WandDownloadTest, FailedFetchKeepsItsDataOnlyWhenTheWandWasCleared) {
    struct Case {
        const char* name;
        std::vector<std::string> codes;
        bool kept;
        // End during the fetch: no wake can ask the wand afterwards.
        bool end = false;
    };
    // Each case lists the codes the engine reports during a failing fetch, and whether the fetched
    // record must survive. The end flag stands for a stop that arrives while the fetch is running.
    const std::vector<Case> cases{
        {"get cut short by End", {"EC310.E20", "EC320.E10", "EC390.E50"}, false, true},
        {"End before the clear was sent", {"EC290.10", "EC290.E10", "EC330.E10", "EC410.E20"}, false, true},
        // Sent, unanswered: the wake says the wand still has data.
        {"clear not acknowledged", {"EC280.E50", "EC290.40:5", "EC290.E30", "EC330.E10", "EC410.E20"}, false},
        {"end of session failed after the clear", {"EC225.E10", "EN130.E80"}, true},
        // Every step went through; End came in the closing rate change.
        {"End after the end of session was sent", {"EN150.10:packet 3 (end of session, 7 bytes)", "!3"}, true, true},
    };
    // Hides the fixture's line for the rest of this test. It is the key for both the result and
    // the effect.
    const std::string line = "-P2 -B38400 -DCS -Z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Folder() / "DOWNLOAD.TXT");
        std::filesystem::remove(Folder() / "DOWNLOAD.BAK");
        // Data from before the fetch must survive in every case, which shows that only the part
        // added by the failed fetch is taken back.
        Transfer::AppendText(Folder() / "DOWNLOAD.TXT", "earlier\r\n");
        engine.calls.clear();
        // The same answer is given to a wake after the failure, so asking the wand again says it
        // still holds its data.
        engine.wakes[{0, 0}] = 4;
        engine.results[line] = 0;
        engine.effects[line] = [this, c] {
            Transfer::AppendText(Folder() / "DOWNLOAD.TXT", kRecord + "\r\n");
            for (const std::string& code : c.codes) engine.specific(code);
            SessionState::mStopSession = c.end;
        };
        window.endCallAction = [] { classlib::TextFile::Close(Globals::TcdFileNumber); };
        WandDownload::DownloadWands();
        EXPECT_EQ(FileText("DOWNLOAD.BAK"), "earlier\r\n" + (c.kept ? kRecord + "\r\n" : ""));
        // Left set, the stop would carry over into the next case's download.
        SessionState::mStopSession = false;
    }
}

// Results 0, 2, -1 and 1 each lead to no command, even with the clock update switched on.
TEST_F(WandDownloadTest, WakeResultsThatArePassedOverLeaveNoLine) {
    engine.stations = {4};
    engine.wakes = {{{0, 0}, 0}, {{0, 1}, 2}, {{0, 2}, -1}, {{0, 3}, 1}};
    window.updateClock = true;
    WandDownload::DownloadWands();
    // Only the wand without a program is visited: no command, no clock.
    EXPECT_THAT(engine.Steps(), IsEmpty());
    EXPECT_THAT(Lines(" Downloading Wand"), ::testing::SizeIs(1));
    EXPECT_THAT(Lines(" No wands were found with data"), ::testing::SizeIs(1));
    EXPECT_EQ(window.endCalls, 1);
}

TEST_F(WandDownloadTest, UsbStationsEachCarryTheirOwnStation) {
    Globals::ConnectionType = 5;
    // Two masters with one station each, so the second wand is 1.0 and not 0.1. It wakes with 3
    // and, as no recovery is asked for, gets only its clock step.
    engine.stations = {1, 1};
    engine.wakes = {{{0, 0}, 4}, {{1, 0}, 3}};
    window.updateClock = true;
    WandDownload::DownloadWands();
    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -PU -B57600 -N0.0 -DCS -Z", "Engine -PU -B57600 -N0.0 -T",
                                            "Engine -PU -B57600 -N1.0 -T"));
    // The channel that each step closed is opened again for the next station.
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "InitWandComm -PU -B57600"), 2);
}

// If the punch file cannot be opened, the data must stay in DOWNLOAD.TXT and the call must not
// end, so that nothing fetched from the cleared wand is lost.
TEST_F(WandDownloadTest, FailedPunchFileGivesThePortBackAndKeepsTheData) {
    engine.wakes[{0, 0}] = 4;
    AppendsData("-P2 -B38400 -DCS -Z", kRecord + "\r\n");
    window.failOpenFile = true;
    window.recoverData = true;
    WandDownload::DownloadWands();
    EXPECT_EQ(engine.calls.back(), "CloseWandComm");
    EXPECT_TRUE(line.PortOpen());
    EXPECT_EQ(window.endCalls, 0);
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), kRecord + "\r\n");
    EXPECT_TRUE(window.recoverData);
}

TEST_F(WandDownloadTest, UnreadableDataFileIsKeptAndReported) {
    // A folder under the data file's name cannot be read as a file. It is empty, so a plain remove
    // would succeed, and the check that it still exists does prove something.
    std::filesystem::create_directory(Folder() / "DOWNLOAD.TXT");
    Transfer::AppendText(Folder() / "DOWNLOAD.BAK", "old\r\n");
    WandDownload::DownloadWands();
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "DOWNLOAD.TXT"));
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), "old\r\n");
    EXPECT_THAT(Lines("Unable to parse DOWNLOAD.TXT"), ::testing::SizeIs(1));
    EXPECT_EQ(window.endCalls, 1);
}

TEST_F(WandDownloadTest, DialWaitsForTheSpeed) {
    struct Case {
        std::deque<std::string> answers;
        std::string settings;
    };
    // In the first case the bare CONNECT carries no speed, so the wait goes on until "CONNECT
    // 2400/ARQ", where the number ends at the slash. Only the rate changes: 1200,N,8,1 becomes
    // 2400,N,8,1.
    const std::vector<Case> cases{
        {{"ATDT5551234\r", "", "\n\nCONNECT", "CONNECT 2400/ARQ"}, "2400,N,8,1"},
        // Verbose results begin with CR LF.
        {{"ATDT5551234\r", "\r\nCONNECT\r\n", "\r\nCONNECT 19200\r\n"}, "19200,N,8,1"},
        // A quick modem's answer comes with its echo.
        {{"ATDT5551234\r\r\nCONNECT 9600\r\n"}, "9600,N,8,1"},
    };
    Globals::ConnectionType = 1;
    for (const Case& c : cases) {
        // Starts from a rate that no case expects, so a match proves that the answer set it.
        line.SetSettings("1200,N,8,1");
        window.lines.clear();
        window.answers = c.answers;
        EXPECT_TRUE(WandDownload::DialWandModem());
        EXPECT_EQ(line.Settings(), c.settings);
        EXPECT_EQ(window.status, "Terminal is Connected at " + c.settings);
        EXPECT_THAT(window.lines, ElementsAre(c.answers.front(), HasSubstr(" CONNECT " + c.settings.substr(0, c.settings.find(',')))));
    }
}

TEST_F(WandDownloadTest, DialFailuresEndTheCall) {
    struct Case {
        std::deque<std::string> answers;
        std::string failure;
    };
    // A speed of 20 digits is a garbled answer: the call fails, nothing throws.
    const std::string garbled = "CONNECT 12345678901234567890";
    // The cases cover a refusal, silence and a garbled speed. All three must take the same path:
    // failure line, modem reset, log row, end of call, and no engine call.
    for (const Case& c : std::vector<Case>{{{"ATDT1\r", "NO CARRIER"}, "NO CARRIER"},
                                           {{"ATDT1\r"}, "no answer"},
                                           {{"ATDT1\r", garbled}, garbled}}) {
        window.lines.clear();
        window.endCalls = 0;
        window.answers = c.answers;
        Globals::ConnectionType = 1;
        // Measured on the fixture's clock. Even with no answer at all, the dial wait and the modem
        // reset together must stay under 70 seconds.
        const auto start = clock.SteadyNow();
        WandDownload::WandModemSession();
        EXPECT_THAT(window.lines, ElementsAre("ATDT1\r", HasSubstr(" Call Failed: " + c.failure),
                                              HasSubstr(" Resetting modem. Please wait"),
                                              HasSubstr(" Modem reset completed")));
        EXPECT_EQ(window.status, "<*> Not Connected <*>");
        // Log rows pile up over the rounds, so only the last one belongs to this case.
        EXPECT_EQ(LogRows().back(), "Outbound Call Failed | " + c.failure);
        EXPECT_EQ(window.endCalls, 1);
        EXPECT_THAT(engine.calls, IsEmpty());
        EXPECT_LT(clock.SteadyNow() - start, std::chrono::seconds(70));
    }
}

// A stop by the user ends the wait with false but is not a failed call, so no row is logged.
TEST_F(WandDownloadTest, EndStopsTheDialWait) {
    SessionState::mUserStopped = true;
    EXPECT_FALSE(WandDownload::DialWandModem());
    EXPECT_THAT(LogRows(), IsEmpty());
}

TEST_F(WandDownloadTest, MissingEngineIsOneLineAndEveryStepFails) {
    // With no engine set, the download goes to the shared library object, whose path names a file
    // that cannot be loaded.
    WandDownload::SetEngine(nullptr);
    WandEngineLibrary::Instance().SetLibraryPath(Folder() / "libwandio32x.so");
    WandDownload::DownloadWands();
    WandDownload::DownloadWands();
    // Clears the path and the remembered failure, so later users of the shared object get a fresh
    // load attempt.
    WandEngineLibrary::Instance().SetLibraryPath({});
    // The load is tried once and its failure remembered, hence one line for two downloads. Each
    // engine call then returns 0, so both downloads find no wands.
    EXPECT_THAT(Lines("Unable to load the wand engine libwandio32x.so"), ::testing::SizeIs(1));
    EXPECT_THAT(Lines(" No wands were found with data"), ::testing::SizeIs(2));
    EXPECT_EQ(window.endCalls, 2);
    EXPECT_TRUE(line.PortOpen());
}

// Without a modem the session skips dialling: the status has no speed, and the first engine call
// is already the download's.
TEST_F(WandDownloadTest, DirectLineSessionConnectsAndDownloads) {
    WandDownload::WandModemSession();
    EXPECT_THAT(window.lines.front(), HasSubstr(" Connected"));
    EXPECT_EQ(window.status, "Connected");
    EXPECT_THAT(window.busy, ElementsAre(true, false));
    EXPECT_THAT(window.endButton, ElementsAre(false));
    EXPECT_EQ(engine.calls.front(), "InitWandComm -P2 -B38400");
}

}  // namespace
}  // namespace qv::test
