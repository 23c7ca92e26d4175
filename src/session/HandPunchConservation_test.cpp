// Every punch a HandPunch reader or a D-Series clock hands over ends exactly
// once in the clock database, or raw in BADPUNCH.TXT with an event row, or is
// still on the clock, whatever fails or stops: the assembled program against
// readers on an RS-485 line (a pseudo-terminal), readers behind the hand-reader
// SDK and a D-Series clock behind the Anviz SDK, checked by the punch ledger.
// The later readers and entries hold the most punches.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "anviz_handpunch/RsiCommunicator.h"
#include "core/BatchImport.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchSyncGate_test.h"
#include "session/CommDisplay.h"
#include "session/FailingTcdWriter_test.h"
#include "session/HandPunchReaders_test.h"
#include "records/TransferCallGroup.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedHandReader.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdk::SimulatedRsiSdk;

constexpr int kHandPunch = 3;
constexpr int kDSeries = 11;
constexpr int kLan = 3;
constexpr int kEthernet = 4;
constexpr int kUsb = 5;

// The hand-reader SDK simulated, telling each punch element it hands over.
struct WatchedRsiSdk : SimulatedRsiSdk {
    std::function<void()> onPunch;
    int32_t rsiGetDataLogElement(int32_t channel, sdk::RsiDataLogElement& element, int32_t flag) override {
        const int32_t result = SimulatedRsiSdk::rsiGetDataLogElement(channel, element, flag);
        if (result == 0 && element.Type() == sdk::RsiDataLogElement::kPunch && onPunch) onPunch();
        return result;
    }
};

// The moment of every HandPunch punch the simulators make: 20 October 2009, 12:24.
const classlib::OleDate kReaderMoment = classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0);

// Where a session is stopped while a punch waits for the locked clock database.
enum class StopInWait { End, Sigterm, Kill };

std::string Name(StopInWait stop) {
    switch (stop) {
        case StopInWait::End: return "End";
        case StopInWait::Sigterm: return "Sigterm";
        default: return "Kill";
    }
}
void PrintTo(StopInWait stop, std::ostream* os) { *os << Name(stop); }

class HandPunchConservationTest : public ::testing::Test {
  protected:
    HandPunchConservationTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
        zon.clock.SetYieldStep(10us);
        sdk::SetRsiSdk(&rsi);
        sdk::AnvizSdk::SetProvider(&anviz);
    }
    ~HandPunchConservationTest() override {
        sdk::SetRsiSdk(nullptr);
        sdk::AnvizSdk::SetProvider(nullptr);
        TermPoll::SetModalHandler(previousHandler_);
        BatchImport::PunchFileOpened = nullptr;
    }

    void AddEntry(int id, const std::string& phone) {
        test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id},
                                     {"LocationName", "Entry " + std::to_string(id)},
                                     {"LocationPhone", phone},
                                     {"SelectToDial", -1},
                                     {"DialTime", classlib::TimeSerial(11, 0, 0)}});
    }

    // Runs the program and presses a button; End comes `endAfterMs` later when given.
    void Press(const std::function<void(MainForm&)>& button, int endAfterMs = 0) {
        test::RunProgram([&](MainForm& form) {
            if (arrange) arrange(form);
            // Gone with the run: a session that ended before it must not have End pressed in a later test.
            events::Timer end(std::max(1, endAfterMs));
            end.SetAutoReset(false);
            end.Elapsed.Connect([] { MainForm::Instance().EndButton_Click(); });
            if (endAfterMs > 0) end.Start();
            button(form);
            shown = form.Comm1Display->Text();
        });
    }
    void Call(int endAfterMs = 0) {
        Press([](MainForm& form) { form.CallButton_Click(); }, endAfterMs);
    }
    void Host(int endAfterMs) {
        Press([](MainForm& form) { form.HostBeginButton_Click(); }, endAfterMs);
    }

    // Reads where the punches are and checks the rule; what was handed over is kept for a next look.
    ::testing::AssertionResult Conserved() {
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        auto holds = ledger.Holds();
        ledger.ClearState();
        return holds;
    }

    // The punches each reader gave (in order) against what it still holds, to the ledger.
    void AccountReaders(const std::map<int, std::vector<uint32_t>>& given, const std::function<size_t(int)>& left,
                        const std::function<bool(int)>& sent) {
        test::AccountReaders(ledger, zon, kReaderMoment, given, left, sent, nullptr,
                             [this](int n, size_t i) { return twice_.count({n, i}) > 0; });
    }
    // Reader n's punch i, stored and held by its reader at a kill: its next session stores it again.
    std::set<std::pair<int, size_t>> twice_;

    size_t Stored() const { return zon.company.StoredPunches().size(); }
    int EventRows(const std::string& type) const {
        EventLog::Flush();
        auto rows = dao::Database::Open(zon.install.folder.File("TCLOG.MDB").string())
                        ->OpenRecordset("SELECT COUNT(*) FROM LogTable WHERE EventType = ?",
                                        dao::RecordsetType::Snapshot, {classlib::Variant(type)});
        return classlib::CLng(rows->Field(0));
    }
    size_t BadPunchLines() const {
        const std::string text = test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT"));
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Another program holds the clock database's write lock while a punch is
    // in flight: the reader let go of it as it handed it over. The punch waits
    // for the lock on the disk already (the session's punch file, registered
    // for the recovery), so whatever stops the session in that wait, it ends
    // once in the database after the next start or session, and the rest
    // stays on the readers. End and SIGTERM end the session within 5 s; a kill
    // is the disk (and the readers) as they were in the wait. `press` starts
    // the session; `readersNow` returns what gives the readers back their
    // present state.
    void StopInTheLockWait(StopInWait stop, const std::function<void(MainForm&)>& press,
                           const std::function<std::function<void()>()>& readersNow, size_t given,
                           const std::function<void()>& account) {
        const fs::path killed = zon.install.folder.Path() / "killed";
        std::unique_ptr<test::HeldWriteLock> lock;
        std::unique_ptr<events::Timer> watch;
        std::optional<std::chrono::steady_clock::time_point> stopped, ended;
        std::function<void()> readersAtKill;
        arrange = [&](MainForm&) {
            if (olderFileFinished) FinishOlderFileOfTheName();
            lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
            watch = std::make_unique<events::Timer>(1);
            watch->Elapsed.Connect([&] {
                if (stopped || !Waiting()) return;
                stopped = classlib::TheClock().SteadyNow();
                switch (stop) {
                    case StopInWait::End:
                        MainForm::Instance().EndButton_Click();
                        break;
                    case StopInWait::Sigterm:
                        MainForm::Instance().StopSignal_Received(SIGTERM);
                        break;
                    case StopInWait::Kill:
                        Snapshot(killed);
                        readersAtKill = readersNow();
                        break;
                }
            });
            watch->Start();
        };
        Press(
            [&](MainForm& form) {
                press(form);
                ended = classlib::TheClock().SteadyNow();
                if (stop != StopInWait::End) return;
                // The lock is gone: the next session stores the punch that waited first, then the rest.
                watch.reset();
                lock.reset();
                press(form);
            },
            60000);
        watch.reset();
        lock.reset();
        arrange = nullptr;
        ASSERT_TRUE(stopped) << "no punch waited for the lock";
        ASSERT_TRUE(ended);
        if (stop != StopInWait::Kill) {
            EXPECT_LT(*ended - *stopped, 5s);
        }

        if (stop != StopInWait::End) {
            EXPECT_EQ(Stored(), 0u);
            if (stop == StopInWait::Kill) {
                Restore(killed);
                readersAtKill();
            }
            // The next start stores the punch that waited, the next session the rest.
            test::RestartProgram();
            Press(press, 60000);
        }
        EXPECT_EQ(Stored(), given) << shown;
        account();
        EXPECT_TRUE(Conserved()) << ledger.Summary();
    }

    // The first HandPunch host file of the day had its name before (the
    // history clean-up frees each name a year on): its row says it is finished.
    void FinishOlderFileOfTheName() const {
        const std::string file =
            (classlib::Paths::Combine(Globals::GetWorkingDirectory(), "ACME") /
             (classlib::Format(classlib::Variant(classlib::Now()), "mmdd") + "H001.TCD"))
                .string();
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute("INSERT INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished) "
                      "VALUES (?, 'W', 3, -1)",
                      {classlib::Variant(file)});
    }

    // The punch waits for the lock: its line is in the day's backup file, written before the database.
    bool Waiting() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(zon.clockDatabase.parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("000A.TCD") && fs::file_size(entry.path(), ec) > 0) return true;
        }
        return false;
    }
    // The files a kill leaves: the clock database (with its log, without its
    // shared memory), BADPUNCH.TXT and the clock's punch-file folder.
    void Snapshot(const fs::path& to) const {
        fs::create_directories(to);
        const fs::path db = zon.clockDatabase;
        for (const fs::path& file : {db, fs::path(db.string() + "-wal"), zon.install.folder.File("BADPUNCH.TXT")}) {
            if (fs::exists(file)) fs::copy_file(file, to / file.filename());
        }
        if (fs::exists(PunchFolder())) fs::copy(PunchFolder(), to / "punches", fs::copy_options::recursive);
    }
    void Restore(const fs::path& from) const {
        const fs::path db = zon.clockDatabase;
        for (const fs::path& file : {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"),
                                     zon.install.folder.File("BADPUNCH.TXT")}) {
            fs::remove(file);
            if (fs::exists(from / file.filename())) fs::copy_file(from / file.filename(), file);
        }
        fs::remove_all(PunchFolder());
        if (fs::exists(from / "punches")) fs::copy(from / "punches", PunchFolder(), fs::copy_options::recursive);
    }
    fs::path PunchFolder() const { return zon.install.folder.Path() / "ACME"; }

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    test::PseudoTerminal pty;
    WatchedRsiSdk rsi;
    sdk::SimulatedAnvizSdk anviz;
    test::PunchLedger ledger;
    // Runs in the program before the button is pressed.
    std::function<void(MainForm&)> arrange;
    // StopInTheLockWait: FinishOlderFileOfTheName first.
    bool olderFileFinished = false;
    // The communications display when the session returned.
    std::string shown;

  private:
    TermPoll::ModalHandler previousHandler_;
};

// --- HandPunch readers behind the SDK (Ethernet) ---

class HandPunchSdkTest : public HandPunchConservationTest {
  protected:
    HandPunchSdkTest() {
        run.WriteParameterFile(kEthernet, kHandPunch);
        // Reader n at 10.0.0.n with n + (n - 1) punches: none on the first entry.
        for (int n = 1; n <= 3; ++n) {
            AddEntry(n, "10.0.0." + std::to_string(n));
            auto& reader = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0." + std::to_string(n), 3001))[n];
            for (int i = 0; i < 2 * (n - 1); ++i, ++badge_) {
                reader.log.push_back(SimulatedRsiSdk::Punch(static_cast<uint8_t>(n), badge_, 0x01));
                given_[n].push_back(badge_);
            }
        }
    }

    // The punches the readers gave and still hold, to the ledger.
    void Account() {
        AccountReaders(given_, [this](int n) { return Reader(n).log.size(); }, [this](int n) { return Reader(n).sent; });
    }
    SimulatedRsiSdk::Reader& Reader(int n) {
        return rsi.FindSite(SimulatedRsiSdk::SocketKey("10.0.0." + std::to_string(n), 3001))->at(n);
    }
    size_t Given() const { return static_cast<size_t>(badge_ - 2001); }
    // Reader n's last badge punches once more (at the one moment of every punch).
    void PunchAgain(int n) {
        Reader(n).log.push_back(SimulatedRsiSdk::Punch(static_cast<uint8_t>(n), given_[n].back(), 0x01));
        given_[n].push_back(given_[n].back());
    }

    const std::map<int, std::vector<uint32_t>>& Given_() const { return given_; }

  private:
    uint32_t badge_ = 2001;
    std::map<int, std::vector<uint32_t>> given_;
};

// A badge punched twice at one moment: two punches, both stored.
TEST_F(HandPunchSdkTest, TwoPunchesOfOneBadgeAtOneMomentAreBothStored) {
    PunchAgain(3);
    Call();
    EXPECT_EQ(Stored(), Given() + 1);
    Account();
    EXPECT_TRUE(Conserved());
}

// The session's history clean-up runs in the clock's punch folder: an old
// file of no import goes; one of an old name written lately stays.
TEST_F(HandPunchSdkTest, TheCleanUpPurgesTheClocksPunchFolder) {
    const fs::path folder = PunchFolder();
    fs::create_directories(folder);
    const fs::path old = folder / "12010001.TCD";
    const fs::path lately = folder / "12010002.TCD";
    for (const fs::path& file : {old, lately}) std::ofstream(file, std::ios::binary) << "";
    fs::last_write_time(old, std::chrono::file_clock::from_sys(zon.clock.WallNow() - std::chrono::days(100)));
    fs::last_write_time(lately, std::chrono::file_clock::from_sys(zon.clock.WallNow() - std::chrono::days(1)));

    Call();
    EXPECT_FALSE(fs::exists(old)) << testing::PrintToString(zon.LogRows());
    EXPECT_TRUE(fs::exists(lately));
    EXPECT_EQ(Stored(), Given());
    Account();
    EXPECT_TRUE(Conserved());
}

TEST_F(HandPunchSdkTest, ACallEmptiesEveryReaderAndSaysWhatEachEntryBrought) {
    Call();
    EXPECT_EQ(Stored(), Given());
    // What the event log says of the call is true of a call over the network: no serial port is in it.
    EXPECT_EQ(EventRows("Step Error"), 0) << testing::PrintToString(zon.LogRows());
    EXPECT_EQ(EventRows("Open Comm RSI modem Mode"), 0);
    EXPECT_EQ(EventRows("Open Socket RSI Ethernet Mode"), 1);
    EXPECT_NE(shown.find("downloading complete... 0 records collected, the readers hold no punches"), std::string::npos);
    EXPECT_NE(shown.find("downloading complete... 4 records collected"), std::string::npos);
    Account();
    EXPECT_TRUE(Conserved());

    // A restart after the clean call stores nothing again.
    Call();
    EXPECT_EQ(Stored(), Given());
    Account();
    EXPECT_TRUE(Conserved());
}

TEST_F(HandPunchSdkTest, ALockedDatabaseKeepsThePunchInBadPunchAndLeavesTheRestOnTheReaders) {
    std::unique_ptr<test::HeldWriteLock> lock;
    arrange = [&](MainForm&) { lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000); };
    Call();
    lock.reset();
    EXPECT_EQ(Stored(), 0u);
    EXPECT_EQ(BadPunchLines(), 1u);
    Account();
    EXPECT_TRUE(Conserved());

    // The next call takes the rest.
    arrange = nullptr;
    Call();
    EXPECT_EQ(Stored(), Given() - 1);
    Account();
    EXPECT_TRUE(Conserved());
}

TEST_F(HandPunchSdkTest, EndDuringThePollStoresWhatCameAndTheNextCallTheRest) {
    // End as the fourth punch is handed over (the third entry's second).
    int punches = 0;
    rsi.onPunch = [&] {
        if (++punches == 4) MainForm::Instance().EndButton_Click();
    };
    Call();
    EXPECT_EQ(Stored(), 4u);
    Account();
    EXPECT_TRUE(Conserved());

    rsi.onPunch = nullptr;
    Call();
    EXPECT_EQ(Stored(), Given()) << shown << testing::PrintToString(zon.LogRows());
    Account();
    EXPECT_TRUE(Conserved());
}

// A record whose date cannot be, which BADPUNCH.TXT (a folder stands in its
// place) cannot take either, is gone from the reader and kept nowhere: its
// event row says so, and the call takes no more punches from the readers.
TEST_F(HandPunchSdkTest, ARecordBadPunchCannotTakeEndsTheCallWithTheRestOnTheReaders) {
    sdk::RsiDataLogElement impossible = SimulatedRsiSdk::Punch(2, 2999, 0x01);
    impossible.bytes[5] = 13;
    rsi.FindSite(SimulatedRsiSdk::SocketKey("10.0.0.2", 3001))->at(2).log.push_front(impossible);
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    fs::remove(badPunch);
    fs::create_directories(badPunch);
    Call();
    fs::remove_all(badPunch);
    EXPECT_TRUE(zon.log.Logged("Punch not kept | HandPunch record: impossible time stamp 13/20/9 12:24"));
    EXPECT_EQ(Stored(), 0u);
    EXPECT_EQ(rsi.FindSite(SimulatedRsiSdk::SocketKey("10.0.0.3", 3001))->at(3).log.size(), 4u);
    // The record no place could take stays with its reader, which sent it and got no normal request since.
    EXPECT_EQ(Reader(2).log.size(), 3u);
    EXPECT_TRUE(Reader(2).sent);

    // BADPUNCH.TXT can take it now: the next call's repeat brings it there, once, and the rest is stored.
    Call();
    EXPECT_EQ(Stored(), Given());
    const std::string bad = test::WorkingFolder::ReadTextFile(badPunch);
    EXPECT_EQ(std::count(bad.begin(), bad.end(), '\n'), 1) << bad;
    EXPECT_NE(bad.find("Hex: "), std::string::npos);
    EXPECT_TRUE(Reader(2).log.empty());
}

class HandPunchSdkLockWaitTest : public HandPunchSdkTest, public ::testing::WithParamInterface<StopInWait> {};

TEST_P(HandPunchSdkLockWaitTest, APunchInTheLockWaitEndsOnceWhateverStopsTheCall) {
    StopInTheLockWait(
        GetParam(), [](MainForm& form) { form.CallButton_Click(); },
        [this] {
            std::map<int, std::deque<sdk::RsiDataLogElement>> logs;
            for (int n = 1; n <= 3; ++n) logs[n] = Reader(n).log;
            return [this, logs] {
                for (const auto& [n, log] : logs) Reader(n).log = log;
            };
        },
        Given(), [this] { Account(); });
}

INSTANTIATE_TEST_SUITE_P(Stops, HandPunchSdkLockWaitTest,
                         ::testing::Values(StopInWait::End, StopInWait::Sigterm, StopInWait::Kill),
                         [](const auto& info) { return Name(info.param); });

// How the wait for a held sync of the stored punches ends.
enum class HeldSyncEnd { Passes, Fails, End, Sigterm, Kill };

std::string Name(HeldSyncEnd how) {
    switch (how) {
        case HeldSyncEnd::Passes: return "Passes";
        case HeldSyncEnd::Fails: return "Fails";
        case HeldSyncEnd::End: return "End";
        case HeldSyncEnd::Sigterm: return "Sigterm";
        default: return "Kill";
    }
}
void PrintTo(HeldSyncEnd how, std::ostream* os) { *os << Name(how); }

class HandPunchHeldSyncTest : public HandPunchSdkTest, public ::testing::WithParamInterface<HeldSyncEnd> {};

// A reader keeps the punch it handed over until its next normal request, which
// waits for that punch's sync; the other readers go on. With the disk holding
// every sync from the first punch on, each reader hands over one punch at most
// and is asked for no more. However that wait ends, each punch is once in the
// database or still on its reader: a failed sync ends the call with its event
// row, End and SIGTERM end it within 5 s (the sync still held is reported),
// and a kill leaves the committed rows and the readers' records to the restart.
TEST_P(HandPunchHeldSyncTest, EachPunchEndsOnceWhateverEndsTheWaitForItsSync) {
    const HeldSyncEnd how = GetParam();
    constexpr int kReadersWithPunches = 2;
    std::optional<test::GatedDisk> disk;
    int handed = 0;
    int handedAtTheEnd = 0;
    std::optional<std::chrono::steady_clock::time_point> heldSince;
    rsi.onPunch = [&] {
        if (++handed == 1) disk.emplace();
    };
    std::unique_ptr<events::Timer> watch;
    std::optional<std::chrono::steady_clock::time_point> stopped, ended;
    const fs::path killed = zon.install.folder.Path() / "killed";
    std::function<void()> readersAtKill;
    arrange = [&](MainForm&) {
        watch = std::make_unique<events::Timer>(1);
        watch->Elapsed.Connect([&] {
            if (stopped || !disk || !disk->Holding()) return;
            if (!heldSince) heldSince = std::chrono::steady_clock::now();
            // Long enough for a session that would go on to have asked again.
            if (std::chrono::steady_clock::now() - *heldSince < 300ms) return;
            stopped = std::chrono::steady_clock::now();
            handedAtTheEnd = handed;
            switch (how) {
                case HeldSyncEnd::Passes: disk->Release(1000); break;
                case HeldSyncEnd::Fails: disk->Release(1000, EIO); break;
                case HeldSyncEnd::End: MainForm::Instance().EndButton_Click(); break;
                case HeldSyncEnd::Sigterm: MainForm::Instance().StopSignal_Received(SIGTERM); break;
                case HeldSyncEnd::Kill:
                    // The commits are in the log, not yet synced: what a kill leaves of them.
                    Snapshot(killed);
                    twice_ = test::HeldAtTheKill(zon, Given_(), [this](int n) { return Reader(n).log.size(); },
                                                 [this](int n) { return Reader(n).sent; });
                    readersAtKill = [this, readers = std::map<int, SimulatedRsiSdk::Reader>{
                                               {2, Reader(2)}, {3, Reader(3)}}] {
                        for (const auto& [n, reader] : readers) Reader(n) = reader;
                    };
                    disk->Release(1000);
                    break;
            }
        });
        watch->Start();
    };
    Press([&](MainForm& form) {
        form.CallButton_Click();
        ended = std::chrono::steady_clock::now();
    });
    watch.reset();
    arrange = nullptr;
    rsi.onPunch = nullptr;
    ASSERT_TRUE(stopped) << "no store waited for a sync; " << handed << " punches taken";
    EXPECT_GE(handedAtTheEnd, 1);
    EXPECT_LE(handedAtTheEnd, kReadersWithPunches) << "punches taken while the syncs were held";
    if (how == HeldSyncEnd::End || how == HeldSyncEnd::Sigterm) {
        EXPECT_LT(*ended - *stopped, 5s);
        EXPECT_TRUE(zon.log.Logged("System Error | The punches stored in " + zon.clockDatabase.string() +
                                   " did not reach the disk within 2 seconds"))
            << testing::PrintToString(zon.LogRows());
    }
    if (how == HeldSyncEnd::Fails) {
        EXPECT_TRUE(zon.log.Logged("System Error | Couldn't make the punches in " + zon.clockDatabase.string() +
                                   " durable: Input/output error"))
            << testing::PrintToString(zon.LogRows());
    }
    EXPECT_EQ(Stored(), how == HeldSyncEnd::Passes || how == HeldSyncEnd::Kill ? Given() : size_t(handedAtTheEnd)) << shown;
    Account();
    EXPECT_TRUE(Conserved()) << ledger.Summary();

    // The disk is sound again; the next start (after a stop or a kill) or call takes the rest.
    disk.reset();
    if (how == HeldSyncEnd::Kill) {
        Restore(killed);
        readersAtKill();
    }
    if (how == HeldSyncEnd::Sigterm || how == HeldSyncEnd::Kill) test::RestartProgram();
    Call();
    EXPECT_GE(Stored(), Given()) << shown;
    EXPECT_LE(Stored(), Given() + twice_.size()) << shown;
    Account();
    EXPECT_TRUE(Conserved()) << ledger.Summary();
}

INSTANTIATE_TEST_SUITE_P(Ends, HandPunchHeldSyncTest,
                         ::testing::Values(HeldSyncEnd::Passes, HeldSyncEnd::Fails, HeldSyncEnd::End,
                                           HeldSyncEnd::Sigterm, HeldSyncEnd::Kill),
                         [](const auto& info) { return Name(info.param); });

TEST_F(HandPunchConservationTest, TheDemosHandReadersHavePunchesThatAreStored) {
    const fs::path root = fs::temp_directory_path() / ("qv-hand-demo-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path script = fs::path(QV_TEST_DATA_DIR).parent_path().parent_path() / "demo" / "make-working-folder";
    const std::string command = "bash '" + script.string() + "' '" + (root / "work").string() + "' '" +
                                (root / "work" / "program").string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(rsi.LoadFile((root / "work" / SimulatedRsiSdk::kReadersFile).string()));

    // The demo's poll list, and the readers the Ethernet entries reach.
    run.WriteParameterFile(kEthernet, kHandPunch);
    std::vector<std::pair<std::string, int>> reached;
    size_t punches = 0;
    {
        auto rows = dao::Database::Open((root / "work" / "company3.mdb").string())
                        ->OpenRecordset("SELECT LocationID, LocationPhone FROM PollT", dao::RecordsetType::Snapshot);
        for (; !rows->Eof(); rows->MoveNext()) {
            const int id = classlib::CLng(rows->Field("LocationID"));
            const std::string phone = classlib::CStr(rows->Field("LocationPhone"));
            AddEntry(id, phone);
            const auto [host, port] = RsiCommunicator::SocketAddress(phone);
            SimulatedRsiSdk::Site* site = rsi.FindSite(SimulatedRsiSdk::SocketKey(host, port));
            if (!site || !site->count(id)) continue;
            reached.emplace_back(SimulatedRsiSdk::SocketKey(host, port), id);
            punches += site->at(id).log.size();
        }
    }
    fs::remove_all(root);
    ASSERT_FALSE(reached.empty());
    ASSERT_GT(punches, 0u);

    Call();
    EXPECT_EQ(Stored(), punches);
    for (const auto& [key, id] : reached) EXPECT_TRUE(rsi.FindSite(key)->at(id).log.empty()) << key << " reader " << id;
}

TEST_F(HandPunchConservationTest, BadDepartmentLinesAreInTheEventLogOfTheStartUp) {
    zon.install.folder.WriteTextFile("RsiDepartments.txt", "1x2=3100\r\n5=31a0 ; typed wrong\r\n6=4100\r\n");
    // As at a real start: no event log is open before the window's load opens it.
    EventLog::Flush();
    const auto open = Globals::LogRecordset;
    Globals::LogRecordset.reset();
    test::RunProgram([](MainForm&) {});
    EventLog::Flush();
    Globals::LogRecordset = open;
    const auto rows = zon.LogRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RSI Departments | Invalid clock ID. Must be all digits"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RSI Departments | Invalid department code. Must be all digits."), 1);
}

// --- HandPunch readers on the RS-485 line ---

class HandPunchLanTest : public HandPunchConservationTest {
  protected:
    HandPunchLanTest() {
        run.WriteParameterFile(kLan, kHandPunch);
        // Readers 1 to 4 with 0, 1, 2 and 5 punches.
        const int counts[] = {0, 1, 2, 5};
        for (int n = 1; n <= 4; ++n) {
            for (int i = 0; i < counts[n - 1]; ++i, ++badge_) {
                readers.readers[n].records.push_back(SimulatedHandReader::PunchData(
                    static_cast<uint8_t>(n), badge_, 0x11, std::string("\x00\x00\x00\x05", 4)));
                given_[n].push_back(badge_);
            }
        }
        readers.Attach(pty);
    }
    void Account() {
        AccountReaders(given_, [this](int n) { return readers.readers[n].records.size(); },
                       [this](int n) { return readers.readers[n].sent; });
    }
    size_t Given() const { return static_cast<size_t>(badge_ - 3001); }

    using SimulatedHandReader = test::SimulatedHandReader;
    SimulatedHandReader readers{{1, 2, 3, 4}, false};

  private:
    uint32_t badge_ = 3001;
    std::map<int, std::vector<uint32_t>> given_;
};

TEST_F(HandPunchLanTest, EndMidRoundStoresWhatCameAndTheNextSessionTheRest) {
    // Greeting 5 s, then rounds of 4 s: End in the middle of the second round.
    Host(11500);
    EXPECT_GT(Stored(), 0u);
    EXPECT_LT(Stored(), Given());
    Account();
    EXPECT_TRUE(Conserved());

    Host(60000);
    EXPECT_EQ(Stored(), Given());
    Account();
    EXPECT_TRUE(Conserved());

    // A restart after the clean session stores nothing again.
    Host(20000);
    EXPECT_EQ(Stored(), Given());
    Account();
    EXPECT_TRUE(Conserved());
}

TEST_F(HandPunchLanTest, ALockedDatabaseKeepsEachPunchInBadPunchOrOnTheReader) {
    std::unique_ptr<test::HeldWriteLock> lock;
    arrange = [&](MainForm&) { lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000); };
    Host(60000);
    lock.reset();
    EXPECT_EQ(Stored(), 0u);
    EXPECT_GE(BadPunchLines(), 1u);
    Account();
    EXPECT_TRUE(Conserved());
}

class HandPunchLanLockWaitTest : public HandPunchLanTest, public ::testing::WithParamInterface<StopInWait> {
  protected:
    void StopTheSessionInTheLockWait() {
        StopInTheLockWait(
            GetParam(), [](MainForm& form) { form.HostBeginButton_Click(); },
            [this] {
                std::map<int, std::deque<std::string>> records;
                for (const auto& [n, reader] : readers.readers) records[n] = reader.records;
                return [this, records] {
                    for (const auto& [n, held] : records) readers.readers[n].records = held;
                };
            },
            Given(), [this] { Account(); });
    }
};

TEST_P(HandPunchLanLockWaitTest, APunchInTheLockWaitEndsOnceWhateverStopsTheSession) {
    StopTheSessionInTheLockWait();
}

// The session's punch file is known only by its marker (the database is
// locked from the start), and the finished row of an older file of its name
// is there: the punch that waited is still stored once.
TEST_P(HandPunchLanLockWaitTest, APunchInTheLockWaitEndsOnceThoughAnOlderFileHadItsName) {
    olderFileFinished = true;
    StopTheSessionInTheLockWait();
}

INSTANTIATE_TEST_SUITE_P(Stops, HandPunchLanLockWaitTest,
                         ::testing::Values(StopInWait::End, StopInWait::Sigterm, StopInWait::Kill),
                         [](const auto& info) { return Name(info.param); });

// BADPUNCH.TXT cannot be written (a folder stands in its place, or the disk is
// full) while a punch must go there: a record whose date cannot be is kept
// nowhere, which its event row says, and no more punches are taken from the
// readers; a punch the locked database would not take stays in the session's
// punch file for the next start. The later readers hold the most punches.
struct BadPunchCase {
    std::string name;
    bool fullDisk;
    bool impossibleDate;
    friend void PrintTo(const BadPunchCase& c, std::ostream* os) { *os << c.name; }
};

class HandPunchBadPunchTest : public HandPunchLanTest, public ::testing::WithParamInterface<BadPunchCase> {};

TEST_P(HandPunchBadPunchTest, APunchBadPunchCannotTakeIsReportedAndNoMoreAreTaken) {
    const BadPunchCase& c = GetParam();
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    // Reader 3's first record has month 13; what the readers give after it stays on them.
    std::string impossible = SimulatedHandReader::PunchData(3, 3999, 0x11, std::string("\x00\x00\x00\x05", 4));
    impossible[5] = 13;
    if (c.impossibleDate) readers.readers[3].records.push_front(impossible);
    std::unique_ptr<test::HeldWriteLock> lock;
    if (!c.fullDisk) fs::create_directories(badPunch);
    arrange = [&](MainForm&) {
        if (c.fullDisk) {
            if (classlib::TextFile::IsOpen(Globals::BadPunchFileNumber)) classlib::TextFile::Close(Globals::BadPunchFileNumber);
            classlib::TextFile::Open("/dev/full", classlib::OpenMode::Append, Globals::BadPunchFileNumber);
        }
        if (!c.impossibleDate) lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
    };
    Host(60000);
    lock.reset();
    arrange = nullptr;
    fs::remove_all(badPunch);
    if (c.impossibleDate) {
        EXPECT_TRUE(zon.log.Logged("Punch not kept | HandPunch record: impossible time stamp 13/20/9 12:24"));
        EXPECT_FALSE(zon.log.Logged("Punch not appended (transferred to file BADPUNCH.TXT)"));
        EXPECT_EQ(Stored(), 1u);
    } else {
        EXPECT_TRUE(zon.log.Logged("Punch left on its reader"));
        EXPECT_EQ(Stored(), 0u);
    }
    // The session stopped at that record: the last reader still holds all of its punches, and the
    // reader of the record no place took still holds it, sent.
    EXPECT_EQ(readers.readers[4].records.size(), 5u);
    if (c.impossibleDate) {
        EXPECT_TRUE(readers.readers[3].sent);
    }

    // The next session's repeat brings that record again, the rest follows.
    test::RestartProgram();
    Host(60000);
    EXPECT_EQ(Stored(), Given());
    if (c.impossibleDate) {
        // Kept raw once, now that BADPUNCH.TXT can take it; the ledger knows no punch of an impossible date.
        const std::string bad = test::WorkingFolder::ReadTextFile(badPunch);
        EXPECT_EQ(std::count(bad.begin(), bad.end(), '\n'), 1) << bad;
        EXPECT_TRUE(readers.readers[3].records.empty());
        return;
    }
    Account();
    EXPECT_TRUE(Conserved()) << ledger.Summary();
}

INSTANTIATE_TEST_SUITE_P(Cases, HandPunchBadPunchTest,
                         ::testing::Values(BadPunchCase{"FolderImpossibleDate", false, true},
                                           BadPunchCase{"FullDiskImpossibleDate", true, true},
                                           BadPunchCase{"FolderLockedDatabase", false, false},
                                           BadPunchCase{"FullDiskLockedDatabase", true, false}),
                         [](const auto& info) { return info.param.name; });

// --- D-Series over USB ---

class DSeriesConservationTest : public HandPunchConservationTest {
  protected:
    DSeriesConservationTest() {
        run.WriteParameterFile(kUsb, kDSeries);
        AddEntry(1, "usb");
        for (int i = 0; i < 8; ++i) {
            zon.AddEmployee(4001 + i, "Employee " + std::to_string(i));
            Give(4001 + i, "2024/03/15 08:0" + std::to_string(i) + ":00", classlib::DateTimeSerial(2024, 3, 15, 8, i, 0));
        }
    }
    // A record for the clock to hand over; one that does not convert is known by its raw line.
    void Give(int32_t badge, const std::string& dateTime, classlib::OleDate moment, const std::string& raw = "") {
        clock.newPunches.push_back({badge, 0, 0, dateTime});
        given_.push_back({badge, moment, raw});
    }
    void Account() {
        for (const Given& punch : given_) {
            ledger.HandedOver("ACME", punch.badge, punch.moment, test::PunchLedger::Precision::Minute, punch.raw);
            bool held = false;
            for (const auto& record : clock.newPunches) held = held || record.personId == punch.badge;
            if (held) ledger.StillOnClock("ACME", punch.badge, punch.moment);
        }
    }

    sdk::SimulatedAnvizSdk::Clock& clock = anviz.AddUsbClock(7);

  private:
    struct Given {
        int32_t badge;
        classlib::OleDate moment;
        std::string raw;
    };
    std::vector<Given> given_;
};

TEST_F(DSeriesConservationTest, ACallStoresEachPunchOnceAndARestartNothingMore) {
    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    Account();
    EXPECT_TRUE(Conserved());

    Call();
    EXPECT_EQ(Stored(), 8u);
    Account();
    EXPECT_TRUE(Conserved());
}

TEST_F(DSeriesConservationTest, FailuresLeaveThePunchesOnTheClockForTheNextCall) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"punch file cannot be opened",
         [&] { zon.install.folder.WriteTextFile("ACME", ""); },
         [&] { fs::remove(zon.install.folder.File("ACME")); }},
        {"a record fails to write",
         [&] {
             BatchImport::PunchFileOpened = [](const std::string&, const std::string&, const std::string&) {
                 Globals::TcdWriter = std::make_shared<test::FailingTcdWriter>(Globals::TcdFileNumber, 3);
             };
         },
         [] { BatchImport::PunchFileOpened = nullptr; }},
        {"End during the download",
         [&] {
             anviz.OnCall = [](const std::string& call) {
                 if (call.starts_with("CKT_GetClockingRecordProgress")) MainForm::Instance().EndButton_Click();
             };
         },
         [&] { anviz.OnCall = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange = [&](MainForm&) { c.arrange(); };
        Call();
        c.undo();
        Account();
        EXPECT_TRUE(Conserved());
    }
    arrange = nullptr;
    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    Account();
    EXPECT_TRUE(Conserved());
}

// A record whose date does not convert is kept raw in BADPUNCH.TXT before any
// record is marked old. When BADPUNCH.TXT cannot take it (a folder stands in
// its place), nothing is marked nor imported: every record stays on the clock
// and the next call keeps it. Among good punches, then alone.
TEST_F(DSeriesConservationTest, ABadRecordThatBadPunchCannotTakeKeepsEveryRecordOnTheClock) {
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    // Its raw line starts with the reserved word and the badge (4009 or 4010, little-endian).
    const std::vector<std::pair<int32_t, std::string>> bad = {{4009, "Hex: 00 00 00 00 A9 0F 00 00"},
                                                              {4010, "Hex: 00 00 00 00 AA 0F 00 00"}};
    for (size_t row = 0; row < bad.size(); ++row) {
        SCOPED_TRACE(row == 0 ? "among good punches" : "alone");
        Give(bad[row].first, "2024/99/99 08:00:00", classlib::DateTimeSerial(2024, 3, 15, 9, 0, 0), bad[row].second);
        const size_t onClock = clock.newPunches.size();
        const size_t stored = Stored();
        // What the last row kept waits aside.
        const fs::path aside = zon.install.folder.File("BADPUNCH.OLD");
        if (fs::exists(badPunch)) fs::rename(badPunch, aside);
        fs::create_directories(badPunch);
        Call();
        fs::remove_all(badPunch);
        if (fs::exists(aside)) fs::rename(aside, badPunch);
        EXPECT_EQ(clock.newPunches.size(), onClock);
        EXPECT_EQ(Stored(), stored);
        EXPECT_TRUE(zon.log.Logged("Bad punches not kept"));
        Account();
        EXPECT_TRUE(Conserved());

        Call();
        EXPECT_TRUE(clock.newPunches.empty());
        EXPECT_EQ(Stored(), 8u);
        EXPECT_EQ(BadPunchLines(), row + 1);
        Account();
        EXPECT_TRUE(Conserved());
    }
}

TEST_F(DSeriesConservationTest, ALockedDatabaseLeavesTheFileToTheStartUpWhichStoresEachPunchOnce) {
    std::unique_ptr<test::HeldWriteLock> lock;
    arrange = [&](MainForm&) { lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000); };
    Call();
    lock.reset();
    arrange = nullptr;
    EXPECT_EQ(Stored(), 0u);
    EXPECT_TRUE(clock.newPunches.empty());

    // The window closes as the recovery stores its first group: the import
    // stops only between two groups of records, each stored whole with its
    // count (the file's eight records are one group unless the group's time
    // runs out first; large files: TransferCallGroup_test).
    {
        int32_t firstGroup = 0;
        Transfer::ImportPointHook = [&](Transfer::ImportPoint point, int32_t count) {
            if (point != Transfer::ImportPoint::GroupStored || firstGroup > 0) return;
            firstGroup = count;
            MainForm::Instance().ExitButton_Click();
        };
        test::RestartProgram();
        Transfer::ImportPointHook = nullptr;
        ASSERT_GT(firstGroup, 0);
        EXPECT_EQ(Stored(), static_cast<size_t>(firstGroup));
        EXPECT_EQ(EventRows("Unfinished import stopped by the close"), firstGroup < 8 ? 1 : 0);
    }
    // A start left to run its recovery stores the rest; the next nothing more.
    for (int restart = 0; restart < 2; ++restart) {
        test::RestartProgram();
        EXPECT_EQ(Stored(), 8u) << "restart " << restart;
        Account();
        EXPECT_TRUE(Conserved());
    }
}

}  // namespace
}  // namespace qv
