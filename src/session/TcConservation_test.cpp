// Every punch a TC100/TC200 clock hands over ends exactly once in the clock
// database, or raw in BADPUNCH.TXT with an event row, or is still on the
// clock, whatever fails or stops: the assembled program on a pseudo-terminal
// with the simulated clock, checked by the punch ledger. Each entry of the
// poll list is one more download; later entries find new punches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "anviz_handpunch/TcLinkLibrary.h"
#include "core/BatchImport.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/Timer.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchFileImports.h"
#include "records/TcdFileReader.h"
#include "records/TcdFileWriter.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/PunchFiles.h"
#include "session/TermPoll.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedTcClock.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr int kBadges = 60;

class TcConservationTest : public ::testing::Test {
  protected:
    TcConservationTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        for (const char* name : {"Front Door", "Back Door", "Side Door"}) {
            test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                        {{"LocationID", 1},
                                         {"LocationName", name},
                                         {"LocationPhone", "1"},
                                         {"SelectToDial", -1},
                                         {"DialTime", classlib::TimeSerial(11, 0, 0)}});
        }
        for (int i = 0; i < kBadges; ++i) zon.AddEmployee(1001 + i, "Employee " + std::to_string(i));
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
        // Small steps: the clock answers from the window thread's timers inside the program's waits.
        zon.clock.SetYieldStep(10us);
        run.WriteParameterFile(2, 10);
        clock.onRequest = [this](const std::string& keyword) {
            ++requests;
            if (keyword == "kqnewcount") {
                if (downloads < newPerDownload.size()) Give(newPerDownload[downloads]);
                ++downloads;
            }
            if (onRequest) onRequest(requests);
        };
        clock.ServeOnTimer(pty);
    }
    ~TcConservationTest() override {
        clock.StopServing();
        TermPoll::SetModalHandler(previousHandler_);
        BatchImport::PunchFileOpened = nullptr;
    }

    // New punches on the clock: badges 1001 up, in at 06:00, 06:01, ...
    void Give(int count) {
        for (int i = 0; i < count; ++i, ++made_)
            clock.AddPunch(1001 + made_, classlib::DateTimeSerial(2024, 3, 15, 6, made_, 0), 1);
    }

    // 3 punches, a line that does not read, 19 punches: the line is in the
    // first batch. The ledger finds it by its text.
    std::string GiveABadLineInTheFirstBatch() {
        Give(3);
        const std::string bad = "(1,1900,2403xx,060000,1)";
        clock.AddPunchLine(bad);
        Give(19);
        ledger.HandedOver("ACME", 1900, classlib::DateTimeSerial(2024, 3, 1, 0, 0, 0),
                          test::PunchLedger::Precision::Minute, bad);
        notFromTheClock.insert(bad);
        return bad;
    }

    // Each punch file the call opens is written through a Writer on its file number.
    template <class Writer>
    void WriteThrough() {
        arrange = [](MainForm&) {
            auto opened = BatchImport::PunchFileOpened;
            BatchImport::PunchFileOpened = [opened](const std::string& clock, const std::string& path,
                                                    const std::string& type) {
                if (opened) opened(clock, path, type);
                Globals::TcdWriter = std::make_shared<Writer>(Globals::TcdFileNumber);
            };
        };
    }

    // Presses End on the window the way a click does, from inside the program's wait.
    void PressEnd() { MainForm::Instance().EndButton_Click(); }

    void Call() {
        test::RunProgram([&](MainForm& form) {
            if (arrange) arrange(form);
            form.CallButton_Click();
        });
    }

    static void Punch(const std::string& line, int64_t& badge, classlib::OleDate& when) {
        const auto f = classlib::Strings::Split(classlib::Strings::Trim(line, "()"), ',');
        badge = std::stoll(f[1]);
        when = classlib::DateTimeSerial(2000 + std::stoi(f[2].substr(0, 2)), std::stoi(f[2].substr(2, 2)),
                                        std::stoi(f[2].substr(4, 2)), std::stoi(f[3].substr(0, 2)),
                                        std::stoi(f[3].substr(2, 2)), std::stoi(f[3].substr(4, 2)));
    }

    // The ledger over everything the clock sent and still holds.
    ::testing::AssertionResult Conserved() {
        int64_t badge = 0;
        classlib::OleDate when;
        for (const auto& line : clock.Sent()) {
            if (notFromTheClock.count(line) || lost.count(line)) continue;
            Punch(line, badge, when);
            ledger.HandedOver("ACME", badge, when, test::PunchLedger::Precision::Minute, "", 1, line);
        }
        for (const auto& line : clock.Held()) {
            Punch(line, badge, when);
            ledger.StillOnClock("ACME", badge, when, test::PunchLedger::Precision::Minute, line);
        }
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        auto holds = ledger.Holds();
        ledger.ClearState();
        return holds;
    }

    size_t BadPunchLines() const {
        const std::string text = test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT"));
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    bool Logged(const std::string& prefix) const { return zon.log.Logged(prefix); }
    size_t Rows(const std::string& prefix) const {
        const auto rows = zon.LogRows();
        return static_cast<size_t>(
            std::count_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(prefix); }));
    }

    // The names in the clock's folder of punch files: files and their markers.
    std::vector<std::string> PunchFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(zon.install.folder.File("ACME")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::vector<PunchFileImports::Entry> Unfinished() const {
        auto database = dao::Database::Open(zon.clockDatabase.string(), true);
        auto unfinished = PunchFileImports(database).Unfinished();
        database->Close();
        return unfinished;
    }

    // What a start now would import: the records on the disk of the punch
    // files registered as not yet imported.
    size_t Recoverable() const {
        const auto unfinished = Unfinished();
        size_t records = 0;
        for (const auto& entry : unfinished) {
            const auto path = classlib::Paths::FromStored(entry.file);
            if (!std::filesystem::exists(path)) continue;
            auto reader = NewTcdFileReader(path);
            while (reader->Read()) ++records;
            reader->CloseReader();
        }
        return records;
    }

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    test::PseudoTerminal pty;
    test::SimulatedTcClock clock;
    test::PunchLedger ledger;
    // Punches new on the clock at each download, in turn.
    std::vector<int> newPerDownload;
    size_t downloads = 0;
    int requests = 0;
    // Lines the test handed the ledger itself (they give no punch).
    std::set<std::string> notFromTheClock;
    // Lines sent that a test expects lost, and checks itself.
    std::set<std::string> lost;
    // Called with the number of each request the clock takes (1 the first count).
    std::function<void(int)> onRequest;
    // Runs in the program before Call is pressed.
    std::function<void(MainForm&)> arrange;

  private:
    int made_ = 0;
    TermPoll::ModalHandler previousHandler_;
};

TEST_F(TcConservationTest, EveryEntryDownloadsAndStoresEachPunchOnce) {
    newPerDownload = {23, 12, 7};
    Call();
    EXPECT_EQ(clock.Sent().size(), 42u);
    EXPECT_EQ(zon.company.StoredPunches().size(), 42u);
    EXPECT_EQ(BadPunchLines(), 0u);
    EXPECT_TRUE(Conserved());

    // A restart after the clean call: nothing is taken or stored again.
    newPerDownload.clear();
    Call();
    EXPECT_EQ(zon.company.StoredPunches().size(), 42u);
    EXPECT_TRUE(Conserved());
}

// A badge punched twice in one minute: two punches, both stored.
TEST_F(TcConservationTest, TwoPunchesOfOneBadgeInOneMinuteAreBothStored) {
    clock.AddPunch(1001, classlib::DateTimeSerial(2024, 3, 15, 7, 0, 10), 1);
    clock.AddPunch(1001, classlib::DateTimeSerial(2024, 3, 15, 7, 0, 40), 1);
    newPerDownload = {1};
    Call();
    EXPECT_EQ(clock.Sent().size(), 3u);
    EXPECT_TRUE(Conserved());
}

// The clock lets go of a batch once it sent it: by the time the next batch
// is asked for, the one before is in a registered punch file on the disk, so
// a kill there leaves it to the start-up recovery, and its line that does not
// read is in BADPUNCH.TXT with an event row.
TEST_F(TcConservationTest, EachBatchIsOnTheDiskForTheRecoveryBeforeTheNextIsAskedFor) {
    const std::string bad = GiveABadLineInTheFirstBatch();
    const std::string told =
        "Punch not appended (transferred to file BADPUNCH.TXT) | COM2: a punch line that does not read: " + bad;
    std::vector<size_t> recoverable, badLines;
    bool toldBefore = false;
    // Requests 3 and 4: batches 2 and 3 of the first entry.
    onRequest = [&](int request) {
        if (request != 3 && request != 4) return;
        recoverable.push_back(Recoverable());
        badLines.push_back(BadPunchLines());
        if (request == 3) toldBefore = Logged(told);
    };
    Call();
    EXPECT_EQ(recoverable, (std::vector<size_t>{9, 19}));
    EXPECT_EQ(badLines, (std::vector<size_t>{1, 1}));
    EXPECT_TRUE(toldBefore) << testing::PrintToString(zon.LogRows());
    EXPECT_EQ(zon.company.StoredPunches().size(), 22u);
    EXPECT_EQ(Recoverable(), 0u);
    EXPECT_EQ(BadPunchLines(), 1u);
    EXPECT_TRUE(Conserved());
}

// End pressed while a slow clock sends its reply, at each entry: the reply
// in flight is read to its end and kept, no request follows, the rest stays
// on the clock and the next call takes it. The session ends within 5 s of
// the press.
struct EndPoint {
    const char* name;
    int request;           // the request whose reply is on the wire (1: the first count)
    int afterMs;           // End this long after the request
    size_t received;       // punches the clock handed over by the end
    int rowStored;         // stored by the download End broke off; -1: End came with its last reply
    bool closing = false;  // the window's close: its stop flags first, as the unload raises them
};

void PrintTo(const EndPoint& point, std::ostream* os) {
    *os << point.name;
}

class TcEndDuringDownloadTest : public TcConservationTest, public ::testing::WithParamInterface<EndPoint> {};

TEST_P(TcEndDuringDownloadTest, ReadsTheReplyInFlightKeepsItAndAsksNothingMore) {
    const EndPoint point = GetParam();
    newPerDownload = {23, 12, 7};
    // One reply line each 100 ms: a batch of ten is on the wire for 1.2 s.
    clock.lineEvery = 100ms;
    std::chrono::steady_clock::time_point pressed{}, ended{};
    int pressedAt = 0;
    onRequest = [&](int request) {
        if (request != point.request) return;
        events::Timer::SingleShot(point.afterMs, [&] {
            pressed = classlib::TheClock().SteadyNow();
            pressedAt = requests;
            if (point.closing) {
                SessionState::mUnloading = true;
                SessionState::mStopSession = true;
                SessionState::mAbortCall = true;
            }
            PressEnd();
        });
    };
    arrange = [&](MainForm&) {
        auto loop = SessionFamilies::Instance().CommLoopTC;
        SessionFamilies::Instance().CommLoopTC = [&, loop] {
            loop();
            ended = classlib::TheClock().SteadyNow();
            SessionFamilies::Instance().CommLoopTC = loop;
        };
    };
    Call();
    // Pressed with that reply still coming, and nothing was asked after it.
    EXPECT_EQ(pressedAt, point.request);
    EXPECT_EQ(requests, point.request);
    EXPECT_LE(ended - pressed, 5s);
    EXPECT_EQ(clock.Sent().size(), point.received);
    // The close stops the call's import too: the next start imports what it left.
    if (point.closing) test::RestartProgram();
    EXPECT_EQ(zon.company.StoredPunches().size(), point.received);
    EXPECT_EQ(BadPunchLines(), 0u);
    const std::string stopped = std::string("TC100/200 download stopped | COM2: ") +
                                (point.closing ? "The program is closing" : "The session was ended") +
                                "; nothing more is asked of the clock.; " + std::to_string(point.rowStored) +
                                " punches stored, 0 lines to BADPUNCH.TXT; the rest stays on the clock";
    if (point.rowStored >= 0) {
        EXPECT_TRUE(Logged(stopped)) << testing::PrintToString(zon.LogRows());
    }
    EXPECT_FALSE(Logged("TC100/200 download failed")) << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());

    onRequest = nullptr;
    arrange = nullptr;
    Call();
    EXPECT_EQ(clock.PunchesLeft(), 0u);
    EXPECT_EQ(zon.company.StoredPunches().size(), 42u);
    EXPECT_TRUE(Conserved());
}

// Requests: 1-4 the first entry (count, batches of 10, 10, 3), 5-7 the
// second (12 punches), 8-9 the third (7).
INSTANTIATE_TEST_SUITE_P(ReplyOnTheWire, TcEndDuringDownloadTest,
                         ::testing::Values(EndPoint{"FirstCount", 1, 50, 0, 0},
                                           EndPoint{"FirstBatch", 2, 250, 10, 10},
                                           EndPoint{"SecondBatch", 3, 250, 20, 20},
                                           EndPoint{"LastBatch", 4, 250, 23, -1},
                                           EndPoint{"SecondEntrysCount", 5, 50, 23, 0},
                                           EndPoint{"SecondEntrysFirstBatch", 6, 250, 33, 10},
                                           EndPoint{"ThirdEntrysBatch", 9, 250, 42, -1},
                                           EndPoint{"SecondBatchClosing", 3, 250, 20, 20, true},
                                           EndPoint{"SecondEntrysFirstBatchClosing", 6, 250, 33, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock so slow that its batch would hold the session past 5 s: the reply
// gives up 3 s after End, what came is stored, and the row says the rest of
// the batch is lost.
TEST_F(TcConservationTest, EndDuringABatchTooSlowForTheStopKeepsWhatCameAndSaysTheRestIsLost) {
    newPerDownload = {23};
    clock.lineEvery = 1s;
    std::chrono::steady_clock::time_point pressed{}, ended{};
    onRequest = [&](int request) {
        if (request != 2) return;
        // The header and the first punch are in.
        events::Timer::SingleShot(2500, [&] {
            pressed = classlib::TheClock().SteadyNow();
            PressEnd();
        });
    };
    test::RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        ended = classlib::TheClock().SteadyNow();
    });
    EXPECT_LE(ended - pressed, 5s);
    EXPECT_EQ(requests, 2);
    // Three more lines came in the 3 s after End.
    EXPECT_EQ(zon.company.StoredPunches().size(), 4u);
    ASSERT_EQ(clock.Sent().size(), 10u);
    EXPECT_EQ(clock.PunchesLeft(), 13u);
    EXPECT_TRUE(
        Logged("TC100/200 download stopped | COM2: The session was ended while the clock was sending, and "
               "its reply did not end within 3 seconds.; 4 punches stored, 0 lines to BADPUNCH.TXT; what "
               "the clock had still to send is lost"))
        << testing::PrintToString(zon.LogRows());
    lost.insert(clock.Sent().begin() + 4, clock.Sent().end());
    EXPECT_TRUE(Conserved());
}

// A silent line: End while the program waits for the clock's first reply.
// The wait gives up 3 s after End, and the row says that nothing came, not
// that the clock was sending; every punch stays on the clock.
TEST_F(TcConservationTest, EndWhileTheClockSendsNothingSaysNothingCame) {
    newPerDownload = {23};
    clock.replyDelay = 600s;
    std::chrono::steady_clock::time_point pressed{}, ended{};
    onRequest = [&](int request) {
        if (request != 1) return;
        events::Timer::SingleShot(500, [&] {
            pressed = classlib::TheClock().SteadyNow();
            PressEnd();
        });
    };
    test::RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        ended = classlib::TheClock().SteadyNow();
    });
    EXPECT_LE(ended - pressed, 5s);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(clock.PunchesLeft(), 23u);
    EXPECT_TRUE(Logged("TC100/200 download stopped | COM2: The session was ended while the clock was asked, and no "
                       "reply came within 3 seconds.; 0 punches stored, 0 lines to BADPUNCH.TXT; nothing came from "
                       "the clock after the last request"))
        << testing::PrintToString(zon.LogRows());
    for (const std::string& row : zon.LogRows()) EXPECT_EQ(row.find("still to send"), std::string::npos) << row;
    EXPECT_TRUE(Conserved());
}

TEST_F(TcConservationTest, ABadLineInTheFirstBatchGoesToBadPunchAndTheRestIsStored) {
    GiveABadLineInTheFirstBatch();
    Call();
    EXPECT_EQ(std::count(clock.Requests().begin(), clock.Requests().end(), "(1,kqnewdata,10)"), 3);
    EXPECT_EQ(zon.company.StoredPunches().size(), 22u);
    EXPECT_EQ(BadPunchLines(), 1u);
    // The download went through: no failure, the count of what was stored.
    EXPECT_FALSE(Logged("TC100/200 download failed"));
    EXPECT_TRUE(Logged("Punch not appended (transferred to file BADPUNCH.TXT) | 1 line from COM2: Type mismatch; "
                       "22 punches stored, 1 line to BADPUNCH.TXT"))
        << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

TEST_F(TcConservationTest, ABatchShortOfItsHeaderIsStoredWholeAndSaidSo) {
    newPerDownload = {23};
    clock.shortBatch = 1;
    clock.shortBy = 2;
    Call();
    EXPECT_EQ(zon.company.StoredPunches().size(), 23u);
    EXPECT_TRUE(Logged("TC100/200 download | COM2: The clock announced 12 punch lines and sent 10.; 23 punches "
                       "stored, 0 lines to BADPUNCH.TXT"))
        << testing::PrintToString(zon.LogRows());
    EXPECT_FALSE(Logged("TC100/200 download failed"));
    EXPECT_TRUE(Conserved());
}

TEST_F(TcConservationTest, AClockTricklingALineHoldsEachEntryOnlyForTheLineLimit) {
    newPerDownload = {23};
    // One character every 3 seconds, never a line end.
    clock.endlessOn = "kqnewdata";
    clock.endlessEvery = 3s;
    const auto start = classlib::TheClock().SteadyNow();
    Call();
    EXPECT_LT(classlib::TheClock().SteadyNow() - start, 60s);
    size_t failed = 0;
    for (const auto& row : zon.LogRows())
        failed += row.find("TC100/200 download failed | COM2: The clock sent no complete line within 10 seconds.") == 0;
    EXPECT_EQ(failed, 3u) << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

// The file is opened before the clock is asked for punches; its failure
// ends the call with every punch still on the clock, whether BADPUNCH.TXT
// could take them or not (a folder stands in its place).
class TcPunchFileNotOpenedTest : public TcConservationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TcPunchFileNotOpenedTest, LeavesEveryPunchOnTheClock) {
    newPerDownload = {23, 4};
    if (GetParam()) std::filesystem::create_directory(zon.install.folder.File("BADPUNCH.TXT"));
    // Where the clock's folder of punch files belongs stands a file.
    zon.install.folder.WriteTextFile("ACME", "");
    Call();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(clock.Sent().empty());
    EXPECT_EQ(clock.PunchesLeft(), 23u);
    EXPECT_TRUE(zon.company.StoredPunches().empty());
    EXPECT_TRUE(
        Logged("TC100/200 download failed | COM2: the punch file could not be opened; 0 punches stored, 0 "
               "lines to BADPUNCH.TXT"))
        << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(BadPunchWritableOrNot, TcPunchFileNotOpenedTest, ::testing::Bool());

// The file opened for punches the clock announced but did not send is not
// left for the start-up recovery.
TEST_F(TcConservationTest, AClockThatAnnouncesPunchesItDoesNotHaveLeavesNoFileBehind) {
    clock.countExtra = 2;
    Call();
    EXPECT_EQ(requests, 6);
    EXPECT_TRUE(Unfinished().empty());
    EXPECT_FALSE(Logged("TC100/200 download failed")) << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

// A writer on the punch file that takes no record, as on a full disk.
struct NothingWritten : ITcdWriter {
    explicit NothingWritten(int32_t) {}
    void WriteRecord(const TcdRecord&) override { throw classlib::RuntimeError(61, "Disk full"); }
    void CloseWriter() override {}
};

// A download that puts no punch in the file opened for it, before those that
// do: it leaves no file, registration nor marker behind and sends no batch;
// the batch of a later one counts what its file holds. With the clock
// database locked through the first download, its file is registered by a
// marker beside it.
struct NoPunchCase {
    const char* name;
    enum { AnnouncedAndNotSent, EveryLineUnreadable, EveryWriteFails } first;
    std::vector<int> newPerDownload;
    size_t stored;
    size_t badLines;
    bool locked = false;
};

void PrintTo(const NoPunchCase& c, std::ostream* os) {
    *os << c.name;
}

class TcNoPunchTest : public TcConservationTest, public ::testing::WithParamInterface<NoPunchCase> {};

TEST_P(TcNoPunchTest, LeavesNoFileAndSendsNoBatch) {
    const NoPunchCase& c = GetParam();
    newPerDownload = c.newPerDownload;
    if (c.first == NoPunchCase::AnnouncedAndNotSent) clock.countExtra = 2;
    if (c.first == NoPunchCase::EveryWriteFails) WriteThrough<NothingWritten>();
    if (c.first == NoPunchCase::EveryLineUnreadable) {
        for (int32_t badge : {1900, 1901}) {
            const std::string bad = "(1," + std::to_string(badge) + ",2403xx,060000,1)";
            clock.AddPunchLine(bad);
            ledger.HandedOver("ACME", badge, classlib::DateTimeSerial(2024, 3, 1, 0, 0, 0),
                              test::PunchLedger::Precision::Minute, bad);
            notFromTheClock.insert(bad);
        }
    }
    std::unique_ptr<test::HeldWriteLock> lock;
    if (c.locked) lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
    // What the first download left, seen as the second asks for its count; the lock is gone then.
    std::vector<std::string> leftByTheFirst{"not seen"};
    size_t registeredByTheFirst = 0;
    onRequest = [&](int request) {
        if (request != 3) return;
        leftByTheFirst = PunchFolder();
        registeredByTheFirst = Unfinished().size();
        lock.reset();
    };
    Call();
    EXPECT_TRUE(leftByTheFirst.empty()) << testing::PrintToString(leftByTheFirst);
    EXPECT_EQ(registeredByTheFirst, 0u);
    EXPECT_EQ(Rows("Unfinished import"), 0u) << testing::PrintToString(zon.LogRows());
    if (c.locked) {
        EXPECT_TRUE(Logged("Punch file not registered for import")) << testing::PrintToString(zon.LogRows());
    }
    EXPECT_EQ(zon.company.StoredPunches().size(), c.stored);
    EXPECT_EQ(BadPunchLines(), c.badLines);
    const size_t batches = c.stored > 0 ? 1 : 0;
    const auto names = PunchFolder();
    EXPECT_EQ(names.size(), batches) << testing::PrintToString(names);
    EXPECT_TRUE(Unfinished().empty());
    EXPECT_EQ(Rows("0 record(s) in batch."), 0u) << testing::PrintToString(zon.LogRows());
    EXPECT_EQ(Rows(std::to_string(c.stored) + " record(s) in batch."), batches);
    EXPECT_EQ(Rows("Start of data transfer"), batches);
    EXPECT_EQ(Rows("Data transferred to the archive file."), batches);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(FirstDownload, TcNoPunchTest,
                         ::testing::Values(NoPunchCase{"AnnouncedAndNotSent", NoPunchCase::AnnouncedAndNotSent,
                                                       {0, 3}, 3, 0},
                                           NoPunchCase{"EveryLineUnreadable", NoPunchCase::EveryLineUnreadable,
                                                       {0, 4}, 4, 2},
                                           NoPunchCase{"EveryLineUnreadableTheDatabaseLocked",
                                                       NoPunchCase::EveryLineUnreadable, {0, 4}, 4, 2, true},
                                           NoPunchCase{"EveryWriteFails", NoPunchCase::EveryWriteFails, {3, 2}, 0, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer on the punch file whose fifth record fails, as on a full disk.
struct FailingWriter : ITcdWriter {
    explicit FailingWriter(int32_t file) : file(NewTcdFileWriter(file)) {}
    void WriteRecord(const TcdRecord& record) override {
        if (++written == 5) throw classlib::RuntimeError(61, "Disk full");
        file->WriteRecord(record);
    }
    void CloseWriter() override {}
    std::unique_ptr<TcdFileWriter> file;
    int written = 0;
};

TEST_F(TcConservationTest, ARecordThatFailsToWriteGoesWithTheRestToBadPunch) {
    newPerDownload = {23, 4};
    // When batch 2 is asked for, batch 1's six unwritten punches are kept and said so.
    size_t keptBefore = 0;
    bool toldBefore = false;
    onRequest = [&](int request) {
        if (request != 3) return;
        keptBefore = BadPunchLines();
        toldBefore = Logged("Punch not appended (transferred to file BADPUNCH.TXT) | COM2: writing ");
    };
    WriteThrough<FailingWriter>();
    Call();
    EXPECT_EQ(clock.Sent().size(), 27u);
    // Four of each download's punches reached their file; the rest are in BADPUNCH.TXT.
    EXPECT_EQ(zon.company.StoredPunches().size(), 8u);
    EXPECT_EQ(keptBefore, 6u);
    EXPECT_TRUE(toldBefore) << testing::PrintToString(zon.LogRows());
    EXPECT_EQ(BadPunchLines(), 19u);
    EXPECT_TRUE(Logged("Punch not appended (transferred to file BADPUNCH.TXT) | 19 punches not in the punch file"));
    // Each batch counts what its file holds.
    EXPECT_EQ(Rows("4 record(s) in batch."), 2u) << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

// A writer whose sync of the punch file fails after the first batch, as on
// a disk that reports an error: the file is still there for the import.
struct UnsyncedWriter : ITcdWriter {
    explicit UnsyncedWriter(int32_t number) : number(number), file(NewTcdFileWriter(number)) {}
    void WriteRecord(const TcdRecord& record) override {
        file->WriteRecord(record);
        // Written and flushed; the sync of the file number then fails.
        if (++written == 10) classlib::TextFile::Close(number);
    }
    void CloseWriter() override {}
    int32_t number;
    std::unique_ptr<TcdFileWriter> file;
    int written = 0;
};

// A batch not on the disk must not let the clock hand over more: the
// download ends, that batch is imported as written and not counted as
// stored, and the rest stays on the clock.
TEST_F(TcConservationTest, APunchFileThatCannotBeSyncedEndsTheDownloadAfterThatBatch) {
    newPerDownload = {23};
    WriteThrough<UnsyncedWriter>();
    Call();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(clock.PunchesLeft(), 13u);
    EXPECT_EQ(zon.company.StoredPunches().size(), 10u);
    EXPECT_EQ(BadPunchLines(), 0u);
    EXPECT_TRUE(
        Logged("TC100/200 download failed | COM2: the punch file could not be put on the disk: Bad file "
               "name or number; 0 punches stored, 0 lines to BADPUNCH.TXT, 10 punches sent to the database "
               "from a punch file not on the disk"))
        << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(Conserved());
}

// BADPUNCH.TXT cannot be written (a folder stands in its place, or it is on
// a full disk) when a line must go there, a line that does not read or the
// punches the punch file failed to take: the clock let go of them, and they
// are kept nowhere, so the session asks no clock for more; the row says how
// many were lost and names the first.
struct BadPunchFault {
    const char* name;
    bool fullDisk;    // else a folder
    bool writeFails;  // the punch file fails at its fifth record; else a line does not read
};

void PrintTo(const BadPunchFault& fault, std::ostream* os) {
    *os << fault.name;
}

class TcBadPunchUnwritableTest : public TcConservationTest,
                                 public ::testing::WithParamInterface<BadPunchFault> {};

TEST_P(TcBadPunchUnwritableTest, EndsTheSessionAndTheRowSaysWhatWasLost) {
    const BadPunchFault fault = GetParam();
    const auto badPunch = zon.install.folder.File("BADPUNCH.TXT");
    // A write to /dev/full fails as on a full disk.
    if (fault.fullDisk)
        std::filesystem::create_symlink("/dev/full", badPunch);
    else
        std::filesystem::create_directory(badPunch);
    newPerDownload = {0, 12};
    Give(3);
    std::string first = "(1,1900,2403xx,060000,1)";
    if (fault.writeFails) {
        Give(20);
        WriteThrough<FailingWriter>();
    } else {
        clock.AddPunchLine(first);
        Give(19);
    }
    Call();
    EXPECT_EQ(requests, 2);
    ASSERT_EQ(clock.Sent().size(), 10u);
    EXPECT_EQ(clock.PunchesLeft(), 13u);
    const size_t stored = fault.writeFails ? 4 : 9;
    EXPECT_EQ(zon.company.StoredPunches().size(), stored);
    // The punch-file line of the first punch the file failed to take.
    if (fault.writeFails) first = R"("1","1","1005","","","","","I","2024/3/15","06:04","","","","1")";
    for (size_t i = fault.writeFails ? 4 : 3; i < (fault.writeFails ? 10 : 4); ++i)
        lost.insert(clock.Sent()[i]);
    const std::string row =
        "TC100/200 download failed | COM2: BADPUNCH.TXT did not take a line the clock sent: " + first + "; " +
        std::to_string(stored) + " punches stored, 0 lines to BADPUNCH.TXT, " +
        (fault.writeFails ? "6 lines" : "1 line") + " lost (see the debug log)";
    EXPECT_TRUE(Logged(row)) << testing::PrintToString(zon.LogRows());
    // Read, the full disk would give zeros for ever.
    if (fault.fullDisk) std::filesystem::remove(badPunch);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(FolderOrFullDisk, TcBadPunchUnwritableTest,
                         ::testing::Values(BadPunchFault{"LineNotReadFolder", false, false},
                                           BadPunchFault{"LineNotReadFullDisk", true, false},
                                           BadPunchFault{"WriteFailsFolder", false, true},
                                           BadPunchFault{"WriteFailsFullDisk", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holds the clock database from a point of the first call
// on, End pressed or not with a batch on the wire: the import cannot store a
// punch, so what the clock sent waits in a registered punch file, and the
// next call, with the lock gone, stores it once along with the new punches.
struct LockPoint {
    const char* name;
    int lockAt;  // the request the lock comes with; 0: once the first punch file is registered; -1: before the call
    int endAt;   // the request End comes 250 ms after; 0: none
    size_t sent;
    // The first punch file's name was an older file's, whose row says it is finished.
    bool olderFileOfTheName = false;
};

void PrintTo(const LockPoint& point, std::ostream* os) {
    *os << point.name;
}

class TcLockedDatabaseTest : public TcConservationTest, public ::testing::WithParamInterface<LockPoint> {};

TEST_P(TcLockedDatabaseTest, LeavesThePunchFileForTheNextCall) {
    const LockPoint point = GetParam();
    newPerDownload = {23, 0, 0, 4};
    clock.lineEvery = 100ms;
    std::unique_ptr<test::HeldWriteLock> lock;
    bool locked = false;
    const auto lockNow = [&] {
        if (!locked) lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
        locked = true;
    };
    onRequest = [&](int request) {
        if (request == point.lockAt) lockNow();
        if (request == point.endAt) events::Timer::SingleShot(250, [this] { PressEnd(); });
    };
    test::RunProgram([&](MainForm& form) {
        if (point.olderFileOfTheName) {
            const auto file = PunchFiles::ClockFolder("ACME") / PunchFiles::FileName(classlib::Now(), 1, "");
            dao::Database::Open(zon.clockDatabase.string())
                ->Execute("INSERT INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished) "
                          "VALUES (?, 'F', 23, -1)",
                          {classlib::Variant(file.string())});
        }
        if (point.lockAt < 0) lockNow();
        auto opened = BatchImport::PunchFileOpened;
        BatchImport::PunchFileOpened = [&, opened](const std::string& clock, const std::string& path,
                                                   const std::string& type) {
            if (opened) opened(clock, path, type);
            if (point.lockAt == 0) lockNow();
        };
        form.CallButton_Click();
        EXPECT_EQ(clock.Sent().size(), point.sent);
        EXPECT_TRUE(zon.company.StoredPunches().empty());
        EXPECT_EQ(BadPunchLines(), 0u);

        // Released: the next call's import finishes the first file too.
        lock.reset();
        onRequest = nullptr;
        form.CallButton_Click();
    });
    EXPECT_EQ(clock.Sent().size(), 27u);
    EXPECT_EQ(zon.company.StoredPunches().size(), 27u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(LockTakenAt, TcLockedDatabaseTest,
                         ::testing::Values(LockPoint{"FileRegistered", 0, 0, 23},
                                           LockPoint{"FirstCount", 1, 0, 23},
                                           LockPoint{"FirstBatchOnTheWireThenEnd", 2, 2, 10},
                                           LockPoint{"SecondBatchOnTheWireThenEnd", 3, 3, 20},
                                           LockPoint{"BeforeTheCallAnOlderFileOfTheNameFinished", -1, 0, 23, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcConservationTest, EndDuringThePauseBetweenPassesEndsTheSessionAtOnce) {
    // Auto: the entries are due at 11:00, so every pass finds nothing due and the loop pauses.
    std::chrono::steady_clock::time_point pressed{}, ended{};
    test::RunProgram([&](MainForm& form) {
        auto loop = SessionFamilies::Instance().CommLoopTC;
        SessionFamilies::Instance().CommLoopTC = [&, loop] {
            pressed = classlib::TheClock().SteadyNow() + 3500ms;
            events::Timer::SingleShot(3500, [this] { PressEnd(); });
            loop();
            ended = classlib::TheClock().SteadyNow();
        };
        form.AutoDialButton_Click();
    });
    ASSERT_NE(ended, std::chrono::steady_clock::time_point{});
    EXPECT_GE(ended, pressed);
    EXPECT_LE(ended - pressed, 50ms);
    EXPECT_TRUE(clock.Requests().empty());
}

// Auto started at 10:45, between the dial times: the entry of 8:00 is next
// due tomorrow and is passed over; those of 10:47 and 11:30 download today.
TEST_F(TcConservationTest, AutoStartedBetweenDialTimesDownloadsTheLaterEntriesToday) {
    {
        auto database = dao::Database::Open(zon.install.folder.File("company3.mdb").string());
        for (const auto& [name, hour, minute] :
             {std::tuple{"Front Door", 8, 0}, std::tuple{"Back Door", 10, 47}, std::tuple{"Side Door", 11, 30}})
            database->Execute("UPDATE PollT SET DialTime = ? WHERE LocationName = ?",
                              {classlib::TimeSerial(hour, minute, 0), std::string(name)});
        database->Close();
    }
    newPerDownload = {5, 7, 9};
    std::vector<classlib::OleDate> downloadedAt;
    onRequest = [&](int) {
        if (downloadedAt.size() < downloads) downloadedAt.push_back(classlib::Now());
    };
    test::RunProgram([&](MainForm& form) {
        events::Timer user(1000);
        bool ended = false;
        user.Elapsed.Connect([&] {
            if (ended || classlib::Now() < classlib::DateTimeSerial(2024, 3, 15, 11, 40, 0)) return;
            ended = true;
            PressEnd();
        });
        user.Start();
        form.AutoDialButton_Click();
        user.Stop();
    });
    ASSERT_EQ(downloadedAt.size(), 2u);
    EXPECT_FALSE(downloadedAt[0] < classlib::DateTimeSerial(2024, 3, 15, 10, 47, 0));
    EXPECT_LT(downloadedAt[0], classlib::DateTimeSerial(2024, 3, 15, 10, 50, 0));
    EXPECT_FALSE(downloadedAt[1] < classlib::DateTimeSerial(2024, 3, 15, 11, 30, 0));
    EXPECT_EQ(zon.company.StoredPunches().size(), 12u);
    EXPECT_TRUE(Conserved());
}

TEST_F(TcConservationTest, AMissingLibraryIsLoggedOnceAndTakesNothing) {
    newPerDownload = {5};
    struct Missing {
        Missing() { TcLinkLibrary::Forget("libtclink-missing.so"); }
        ~Missing() { TcLinkLibrary::Forget(); }
    } missing;
    size_t shown = 0;
    test::RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        const std::string text = form.Comm1Display->Text();
        for (size_t at = text.find("TC100/200 library not loaded"); at != std::string::npos;
             at = text.find("TC100/200 library not loaded", at + 1))
            ++shown;
    });
    EXPECT_EQ(shown, 1u);
    EXPECT_TRUE(clock.Requests().empty());
    size_t rows = 0;
    for (const auto& row : zon.LogRows())
        if (row.find("TC100/200 library not loaded: libtclink-missing.so") != std::string::npos) ++rows;
    EXPECT_EQ(rows, 1u);
    EXPECT_TRUE(Conserved());
}

}  // namespace
}  // namespace qv
