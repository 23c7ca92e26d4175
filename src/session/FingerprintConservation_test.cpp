// Every punch a fingerprint clock hands over ends exactly once in the clock
// database, in BADPUNCH.TXT or still on the clock, whatever fails or stops:
// the assembled program polling and hosting three simulated clocks with
// punches on each, checked by the punch ledger, then run again to take what
// stayed behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "records/LockedDatabase_test.h"
#include "records/TcdFileWriter.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/FingerprintProgramRun_test.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/FailingDiskVfs.h"
#include "tests/support/PunchLedger.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClocks[] = {"DOOR", "GATE", "DOCK"};
constexpr int kPunchesEach = 3;

// Where a stop or a failure comes: the clock (0 to 2) and its SDK member, at its nth call.
struct Point {
    const char* name;
    int clock;
    const char* member;
    int nth;
};

class FingerprintConservationTest : public ::testing::Test {
  protected:
    FingerprintConservationTest() {
        run.WriteParameterFile(4, 5);
        fp.install.folder.WriteTextFile("PunchTypeRules.txt", "0=I\r\n1=O\r\n");
        // A host cycle every 30 s of virtual time passes in a few thousand yields.
        fp.clock.SetYieldStep(100ms);
        for (int i = 0; i < 3; ++i) {
            const std::string address = "10.0.0." + std::to_string(5 + i);
            test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                        {{"LocationID", 3 + i}, {"LocationName", kClocks[i]},
                                         {"LocationPhone", address}, {"SelectToDial", -1}});
            auto device = test::ZkemDeviceBuilder(fp.Zk(), address + ":4370").Device();
            device->options["EnableCommEndBeep"] = "0";
            device->onCall = [this, i](const std::string& member) {
                const int count = ++calls_[i][member];
                if (onCall) onCall(i, member, count);
            };
            for (int k = 0; k < kPunchesEach; ++k) {
                const int32_t badge = 1000 * (i + 1) + k;
                const classlib::OleDate when = classlib::DateTimeSerial(2024, 3, 15, 7 + k, 10 * i, 0);
                device->AddPunch(test::ZkPunch(badge, k % 2, when));
                ledger.HandedOver("ACME", badge, when);
            }
            devices.push_back(device);
        }
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& list) {
            list.Activate();
            list.PollSelections();
        });
    }
    ~FingerprintConservationTest() override {
        TermPoll::SetModalHandler(previousHandler_);
        BatchImport::PunchFileOpened = nullptr;
    }

    // End pressed at the next turn of the message loop, as a click comes.
    void EndAt(const Point& point) {
        onCall = [point](int clock, const std::string& member, int count) {
            if (clock == point.clock && member == point.member && count == point.nth)
                events::Timer::SingleShot(1, [] { MainForm::Instance().EndButton_Click(); });
        };
    }

    void Run(const std::function<void(MainForm&)>& scenario) {
        test::RunFingerprintProgram(fp, [&](MainForm& form) {
            if (atStart) atStart();
            scenario(form);
        });
    }
    void Call() {
        calls_.clear();
        Run([&](MainForm& form) { form.CallButton_Click(); });
    }
    // Hosting until End (pressed by a point, else after the first cycle and a pause).
    void Host() {
        calls_.clear();
        Run([&](MainForm& form) {
            form.HostBeginButton_Click();
            events::WaitUntil([&] { return !form.EndButton->isEnabled(); }, 5s);
            if (form.EndButton->isEnabled()) form.EndButton_Click();
            // Nothing is written after End.
            const size_t stored = fp.StoredPunches().size();
            events::WaitUntil([] { return false; }, 90s);
            EXPECT_EQ(fp.StoredPunches().size(), stored);
        });
    }
    void Restart() { Run([](MainForm&) {}); }

    // The ledger over what the clocks were given and still hold.
    ::testing::AssertionResult Conserved() {
        for (const auto& device : devices) {
            for (const sdk::ZkAttendance& punch : device->attendance)
                ledger.StillOnClock("ACME", std::stoll(punch.badge),
                                    classlib::DateTimeSerial(punch.year, punch.month, punch.day, punch.hour,
                                                             punch.minute, 0));
        }
        EventLog::Flush();
        ledger.ReadDatabase(fp.clockDatabase);
        ledger.ReadBadPunchFile(fp.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(fp.install.folder.File("TCLOG.MDB"));
        auto holds = ledger.Holds();
        ledger.ClearState();
        return holds;
    }
    size_t LeftOnClocks() const {
        size_t left = 0;
        for (const auto& device : devices) left += device->attendance.size();
        return left;
    }
    // BADPUNCH.TXT cannot be written: a folder stands in its place, or (`full`) the disk under it is full.
    void BlockBadPunchFile(bool full) {
        if (!full) {
            std::filesystem::create_directory(fp.install.folder.File("BADPUNCH.TXT"));
            return;
        }
        // The program's open file writes to a device that has no room.
        atStart = [] {
            classlib::TextFile::Close(Globals::BadPunchFileNumber);
            classlib::TextFile::Open("/dev/full", classlib::OpenMode::Append, Globals::BadPunchFileNumber);
        };
    }
    void UnblockBadPunchFile() {
        atStart = nullptr;
        std::error_code ec;
        if (std::filesystem::is_directory(fp.install.folder.File("BADPUNCH.TXT"), ec))
            std::filesystem::remove(fp.install.folder.File("BADPUNCH.TXT"));
    }
    // The database refuses the row of one badge.
    void RefuseRowsOf(int32_t badge) {
        dao::Database::Open(fp.clockDatabase.string())
            ->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.[Card ID] = " +
                      std::to_string(badge) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    void AcceptRows() { dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TRIGGER IF EXISTS refuse"); }
    // Another program takes the clock database's write lock at the clock's first call of the
    // member and keeps it until `lock` is reset.
    void LockAt(int clock, const std::string& member) {
        onCall = [this, clock, member](int at, const std::string& called, int) {
            if (at == clock && called == member && !lock)
                lock = std::make_unique<test::HeldWriteLock>(fp.clockDatabase, 24 * 3600 * 1000);
        };
    }

    // Whatever stayed behind is taken by the next call, each punch once (those not stored in BADPUNCH.TXT).
    void NextCallTakesTheRest(size_t stored = 9) {
        onCall = nullptr;
        Call();
        EXPECT_EQ(LeftOnClocks(), 0u);
        EXPECT_EQ(fp.StoredPunches().size(), stored);
        EXPECT_TRUE(Conserved());
    }

    test::Kx7Installation fp{false};
    test::ProgramRunState run{fp.install.folder, fp.clockDatabase};
    test::PunchLedger ledger;
    std::vector<std::shared_ptr<sdk::SimulatedZkemDevice>> devices;
    std::function<void(int clock, const std::string& member, int count)> onCall;
    // Inside each run, once the program has started.
    std::function<void()> atStart;
    std::unique_ptr<test::HeldWriteLock> lock;

  private:
    std::map<int, std::map<std::string, int>> calls_;
    TermPoll::ModalHandler previousHandler_;
};

TEST_F(FingerprintConservationTest, ACleanCallStoresEachPunchOnceAndARestartAddsNothing) {
    Call();
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_EQ(fp.StoredPunches().size(), 9u);
    EXPECT_TRUE(Conserved());
    Restart();
    EXPECT_EQ(fp.StoredPunches().size(), 9u);
    EXPECT_TRUE(Conserved());
}

class FingerprintEndDuringCallTest : public FingerprintConservationTest, public ::testing::WithParamInterface<Point> {};

TEST_P(FingerprintEndDuringCallTest, KeepsEachPunchInOnePlace) {
    EndAt(GetParam());
    Call();
    EXPECT_GT(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
    Restart();
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
}

INSTANTIATE_TEST_SUITE_P(
    Points, FingerprintEndDuringCallTest,
    ::testing::Values(Point{"DuringTheFirstReading", 0, "GetGeneralExtLogData", 2},
                      Point{"RightAfterTheFirstClear", 0, "ClearGLog", 1},
                      Point{"DuringTheSecondReading", 1, "GetGeneralExtLogData", 3},
                      Point{"AtTheThirdClock", 2, "DisableDevice", 1}),
    [](const auto& info) { return std::string(info.param.name); });

class FingerprintEndDuringHostTest : public FingerprintConservationTest, public ::testing::WithParamInterface<Point> {};

TEST_P(FingerprintEndDuringHostTest, KeepsEachPunchInOnePlace) {
    if (GetParam().member[0]) EndAt(GetParam());
    Host();
    EXPECT_TRUE(Conserved());
    Restart();
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
}

INSTANTIATE_TEST_SUITE_P(
    Points, FingerprintEndDuringHostTest,
    ::testing::Values(Point{"DuringTheFirstVisit", 0, "GetGeneralExtLogData", 2},
                      Point{"RightAfterTheFirstClear", 0, "ClearGLog", 1},
                      Point{"DuringTheSecondVisit", 1, "GetGeneralExtLogData", 3},
                      Point{"AtTheThirdClock", 2, "GetDeviceStatus", 2}, Point{"BetweenCycles", 0, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Badge 1234 at DOOR at 08:15:10 and at GATE at 08:15:50: to the minute, as the rows keep them,
// they are alike, and neither may pass for the other. The ledger, to the minute too, tells such
// punches apart only by their count: one punch of as many records.
class FingerprintSameMinuteTest : public FingerprintConservationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FingerprintSameMinuteTest, EachClocksPunchIsStored) {
    const bool host = GetParam();
    // A clock database made before the program kept the punches it took there.
    dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TABLE Kx7StoredPunchT");
    const auto at = [](int second) { return classlib::DateTimeSerial(2024, 3, 15, 8, 15, second); };
    devices[0]->AddPunch(test::ZkPunch(1234, 0, at(10)));
    devices[1]->AddPunch(test::ZkPunch(1234, 0, at(50)));
    size_t expected = 11;
    if (host) {
        // GATE's visit comes after DOOR's is stored. DOOR's clear fails: after a restart its log is
        // read again, its punch of the same second is the one stored, and one made since in the
        // same minute is another.
        devices[0]->failing["ClearGLog"] = -2;
        Host();
        EXPECT_EQ(devices[0]->attendance.size(), 4u);
        EXPECT_EQ(fp.StoredPunches().size(), 11u);
        devices[0]->failing.clear();
        devices[0]->AddPunch(test::ZkPunch(1234, 0, at(40)));
        ++expected;
        Restart();
        Host();
    } else {
        // GATE is not reached at the first call: its punch comes once DOOR's is stored.
        devices[1]->refuseConnect = true;
        Call();
        EXPECT_EQ(devices[1]->attendance.size(), 4u);
        devices[1]->refuseConnect = false;
        Call();
    }
    EXPECT_EQ(LeftOnClocks(), 0u);
    const auto stored = fp.StoredPunches();
    EXPECT_EQ(stored.size(), expected);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "1234 I 08:15/"), expected - 9) << testing::PrintToString(stored);
    ledger.HandedOver("ACME", 1234, at(0), test::PunchLedger::Precision::Minute, "", static_cast<int>(expected - 9));
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(Modes, FingerprintSameMinuteTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Host" : "Poll"); });

// GATE's entry is named DOOR too. A call takes its punches (its file admitted and, as the database
// is locked from its clear on, not taken out again) but its clear fails; then the first DOOR is
// read and cleared, by a call or a host visit: what the second handed over is still known as
// taken, and its log read again is stored once. Rows an older version made name only the entry.
struct SharedName {
    const char* name;
    bool host;
    bool olderRows;
};

void PrintTo(const SharedName& shared, std::ostream* out) { *out << shared.name; }

class FingerprintSharedNameTest : public FingerprintConservationTest, public ::testing::WithParamInterface<SharedName> {};

TEST_P(FingerprintSharedNameTest, OneClocksClearLeavesTheOthersPunchesTaken) {
    dao::Database::Open(fp.install.folder.File("company3.mdb").string())
        ->Execute("UPDATE PollT SET LocationName = 'DOOR' WHERE LocationName = 'GATE'");
    devices[1]->failing["ClearGLog"] = -2;
    LockAt(1, "ClearGLog");
    Call();
    lock.reset();
    onCall = nullptr;
    devices[1]->failing.clear();
    ASSERT_EQ(devices[1]->attendance.size(), 3u);
    const auto database = dao::Database::Open(fp.clockDatabase.string());
    if (GetParam().olderRows) {
        database->Execute("CREATE TABLE older AS SELECT [Clock Name], [Card ID], Moment FROM Kx7StoredPunchT");
        database->Execute("DROP TABLE Kx7StoredPunchT");
        database->Execute("ALTER TABLE older RENAME TO Kx7StoredPunchT");
    }
    // A punch made since at the first DOOR, so that its next reading clears it.
    const classlib::OleDate noon = classlib::DateTimeSerial(2024, 3, 15, 12, 0, 0);
    devices[0]->AddPunch(test::ZkPunch(1009, 0, noon));
    ledger.HandedOver("ACME", 1009, noon);
    Restart();
    if (GetParam().host) {
        Host();
    } else {
        Call();
    }
    EXPECT_EQ(devices[0]->attendance.size(), 0u);
    NextCallTakesTheRest(10);
    // Every clock is cleared: nothing is left that a later punch could pass for.
    EXPECT_TRUE(database->OpenRecordset("Kx7StoredPunchT", dao::RecordsetType::Snapshot)->Eof());
}

INSTANTIATE_TEST_SUITE_P(FirstDoorCleared, FingerprintSharedNameTest,
                         ::testing::Values(SharedName{"ByACall", false, false},
                                           SharedName{"ByAHostVisit", true, false},
                                           SharedName{"ByACallWithRowsOfAnOlderVersion", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// End comes while DOOR's queued tasks run: the rest of them stay queued, its log unread, and no
// clock after it is called; the next call runs every task and takes every punch.
TEST_F(FingerprintConservationTest, EndDuringTheTasksLeavesThemQueuedAndTheLogOnTheClock) {
    for (const int32_t badge : {1000, 1001})
        test::WorkingFolder::Insert(fp.clockDatabase, "ClockTasks",
                                    {{"Task", 2}, {"ClockID", "3_10.0.0.5"}, {"BadgeID", badge}});
    // End is clicked as DOOR's supervisor log is read, and comes at the next turn of the loop.
    onCall = [](int clock, const std::string& member, int) {
        if (clock == 0 && member == "ReadAllSLogData")
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { MainForm::Instance().EndButton_Click(); }, Qt::QueuedConnection);
    };
    Call();
    EXPECT_TRUE(fp.log.Logged("DOOR - Process Task | Task: Remove User, Clock ID: 3_10.0.0.5, User ID: 1000"));
    EXPECT_EQ(fp.Tasks(), (std::vector<std::string>{"2 3_10.0.0.5 1000", "2 3_10.0.0.5 1001"}));
    EXPECT_EQ(LeftOnClocks(), 9u);
    EXPECT_FALSE(fp.log.Logged("Attendance Log Kept"));
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
    EXPECT_TRUE(fp.Tasks().empty());
}

// DOOR is reached by a second road: its entry's address changed while its log waited (a new
// lease), or a second entry reaches it. Its first clear fails after its punches were taken (a
// call's file stays admitted, as the database is locked from that clear until GATE is reached);
// then it is read again by the other road, by a call or a host visit: each punch is stored once.
// GATE's punch of another badge in the second of one of DOOR's is GATE's own.
struct TwoRoads {
    const char* name;
    bool firstHost;
    bool secondHost;
    // The second road is a second entry, read in the same run; else DOOR's entry changes address.
    bool twoEntries;
};

void PrintTo(const TwoRoads& roads, std::ostream* out) { *out << roads.name; }

class FingerprintTwoRoadsTest : public FingerprintConservationTest, public ::testing::WithParamInterface<TwoRoads> {};

TEST_P(FingerprintTwoRoadsTest, EachPunchOfTheClockIsStoredOnce) {
    const TwoRoads& roads = GetParam();
    constexpr const char* kMoved = "10.0.0.15";
    fp.Zk().AddDevice(sdk::SimulatedZkem::NetworkKey(kMoved, 4370), devices[0]);
    if (roads.twoEntries)
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", 6}, {"LocationName", "DOOR2"}, {"LocationPhone", kMoved},
                                     {"SelectToDial", -1}});
    const classlib::OleDate doorsFirst = classlib::DateTimeSerial(2024, 3, 15, 7, 0, 0);
    devices[1]->AddPunch(test::ZkPunch(2999, 0, doorsFirst));
    ledger.HandedOver("ACME", 2999, doorsFirst);
    devices[0]->failing["ClearGLog"] = -2;
    onCall = [&](int clock, const std::string& member, int count) {
        if (clock == 0 && member == "ClearGLog" && count == 1 && !roads.firstHost)
            lock = std::make_unique<test::HeldWriteLock>(fp.clockDatabase, 24 * 3600 * 1000);
        // The second entry's clear, later in the run, succeeds.
        if (clock == 0 && member == "ClearGLog" && count == 2) devices[0]->failing.clear();
        if (clock == 1 && member == "IsTFTMachine" && count == 1) lock.reset();
    };
    if (roads.firstHost) {
        Host();
    } else {
        Call();
        EXPECT_TRUE(fp.log.Logged("Punch File Admitted | Clock: DOOR, log not cleared; "));
    }
    if (!roads.twoEntries) {
        EXPECT_EQ(devices[0]->attendance.size(), 3u);
        EXPECT_EQ(fp.StoredPunches().size(), 10u);
        onCall = nullptr;
        devices[0]->failing.clear();
        dao::Database::Open(fp.install.folder.File("company3.mdb").string())
            ->Execute(std::string("UPDATE PollT SET LocationPhone = '") + kMoved + "' WHERE LocationName = 'DOOR'");
        if (roads.secondHost) {
            Host();
        } else {
            Call();
        }
    }
    EXPECT_EQ(devices[0]->attendance.size(), 0u);
    NextCallTakesTheRest(10);
    // Every clock is cleared: nothing is left that a later punch could pass for.
    EXPECT_TRUE(dao::Database::Open(fp.clockDatabase.string())
                    ->OpenRecordset("Kx7StoredPunchT", dao::RecordsetType::Snapshot)
                    ->Eof());
}

INSTANTIATE_TEST_SUITE_P(Roads, FingerprintTwoRoadsTest,
                         ::testing::Values(TwoRoads{"ReaddressedHostThenHost", true, true, false},
                                           TwoRoads{"ReaddressedHostThenCall", true, false, false},
                                           TwoRoads{"ReaddressedCallThenCall", false, false, false},
                                           TwoRoads{"TwoEntriesHosted", true, true, true},
                                           TwoRoads{"TwoEntriesCalled", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FingerprintConservationTest, APunchThatCannotBeConvertedIsKeptOnceAndOneSecondsLaterToo) {
    // GATE's punches of work code -5 cannot be converted. The first is kept in BADPUNCH.TXT and
    // GATE's clear fails; after a restart its log is read again with a punch made since in the
    // same minute, raw alike but for its seconds.
    const auto at = [](int second) { return classlib::DateTimeSerial(2024, 3, 15, 8, 15, second); };
    fp.install.SetClockAssignments("GATE=workcode:dept\r\n");
    devices[1]->AddPunch(test::ZkPunch(1234, 0, at(10), -5));
    devices[1]->failing["ClearGLog"] = -2;
    Host();
    devices[1]->failing.clear();
    devices[1]->AddPunch(test::ZkPunch(1234, 0, at(40), -5));
    Restart();
    Host();
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_EQ(fp.StoredPunches().size(), 9u);
    const std::string kept = test::Kx7Installation::Read(fp.install.folder.File("BADPUNCH.TXT"));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
    for (int second : {10, 40}) ledger.HandedOver("ACME", 1234, at(second), test::PunchLedger::Precision::Second);
    EXPECT_TRUE(Conserved());
}

TEST_F(FingerprintConservationTest, APunchFileThatCannotBeOpenedLeavesEveryPunchOnItsClock) {
    // Where the clock's folder of punch files belongs stands a file.
    fp.install.folder.WriteTextFile("ACME", "");
    Call();
    EXPECT_EQ(LeftOnClocks(), 9u);
    EXPECT_TRUE(fp.StoredPunches().empty());
    EXPECT_TRUE(Conserved());
    std::filesystem::remove(fp.install.folder.File("ACME"));
    NextCallTakesTheRest();
}

TEST_F(FingerprintConservationTest, APunchFileThatCannotBeSavedToTheDiskKeepsTheLog) {
    // The second clock's file goes away once its reading has ended, before its clear.
    onCall = [&](int clock, const std::string& member, int count) {
        if (clock == 1 && member == "GetGeneralExtLogData" && count == kPunchesEach + 1)
            std::filesystem::remove(Globals::TcdFileName);
    };
    Call();
    EXPECT_EQ(devices[1]->attendance.size(), 3u);
    EXPECT_EQ(LeftOnClocks(), 3u);
    EXPECT_TRUE(fp.log.Logged("Attendance Log Kept | Clock: GATE, "));
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
}

// A writer on the punch file whose second record fails, as on a full disk.
struct FailingWriter : ITcdWriter {
    explicit FailingWriter(int32_t file) : file(NewTcdFileWriter(file)) {}
    void WriteRecord(const TcdRecord& record) override {
        if (++written == 2) throw classlib::RuntimeError(61, "Disk full");
        file->WriteRecord(record);
    }
    void CloseWriter() override {}
    std::unique_ptr<TcdFileWriter> file;
    int written = 0;
};

TEST_F(FingerprintConservationTest, ARecordThatFailsToWriteLeavesThatClocksPunchesOnIt) {
    // The second clock's punch file fails at its second record.
    int opened = 0;
    Run([&](MainForm& form) {
        auto register_ = BatchImport::PunchFileOpened;
        BatchImport::PunchFileOpened = [&, register_](const std::string& clock, const std::string& path,
                                                      const std::string& type) {
            if (register_) register_(clock, path, type);
            if (++opened == 2) Globals::TcdWriter = std::make_shared<FailingWriter>(Globals::TcdFileNumber);
        };
        form.CallButton_Click();
    });
    EXPECT_EQ(devices[1]->attendance.size(), 3u);
    EXPECT_EQ(LeftOnClocks(), 3u);
    EXPECT_EQ(fp.StoredPunches().size(), 6u);
    EXPECT_TRUE(fp.log.Logged("Poll Error | GATE: "));
    EXPECT_TRUE(Conserved());
    BatchImport::PunchFileOpened = nullptr;
    Restart();
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
}

TEST_F(FingerprintConservationTest, ALockedDatabaseLeavesEveryPunchOnItsClock) {
    auto lock = std::make_unique<test::HeldWriteLock>(fp.clockDatabase, 24 * 3600 * 1000);
    Call();
    lock.reset();
    EXPECT_EQ(LeftOnClocks(), 9u);
    EXPECT_TRUE(fp.StoredPunches().empty());
    EXPECT_TRUE(Conserved());
    NextCallTakesTheRest();
}

TEST_F(FingerprintConservationTest, AStopBetweenTheClearAndTheImportIsFinishedAtTheNextStart) {
    // From the second clock's clear on, the database takes no import, as after a kill there:
    // the cleared files wait in the bookkeeping.
    LockAt(1, "ClearGLog");
    Call();
    lock.reset();
    EXPECT_EQ(LeftOnClocks(), 3u);
    EXPECT_TRUE(fp.StoredPunches().empty());
    onCall = nullptr;
    Restart();
    EXPECT_EQ(fp.StoredPunches().size(), 6u);
    EXPECT_TRUE(Conserved());
    Restart();
    EXPECT_EQ(fp.StoredPunches().size(), 6u);
    NextCallTakesTheRest();
}

// Another program takes the clock database's write lock in the middle of the work and keeps it
// until the session is over; the next start and call take what was left, each punch once.
struct LockPoint {
    const char* name;
    bool host;
    // Where the lock is taken: the clock (0 to 2) and its SDK member, at its nth call.
    int clock;
    const char* member;
    int nth;
    // That clock's clear fails, too.
    bool clearFails;
    // An event row the run writes, when not empty.
    const char* event;
};

void PrintTo(const LockPoint& point, std::ostream* out) { *out << point.name; }

class FingerprintLockedDatabaseTest : public FingerprintConservationTest,
                                      public ::testing::WithParamInterface<LockPoint> {};

TEST_P(FingerprintLockedDatabaseTest, KeepsEachPunchInOnePlace) {
    const LockPoint& point = GetParam();
    if (point.clearFails) devices[point.clock]->failing["ClearGLog"] = -2;
    std::unique_ptr<test::HeldWriteLock> lock;
    onCall = [&](int clock, const std::string& member, int count) {
        if (clock == point.clock && member == point.member && count == point.nth && !lock)
            lock = std::make_unique<test::HeldWriteLock>(fp.clockDatabase, 24 * 3600 * 1000);
    };
    if (point.host) {
        Host();
    } else {
        Call();
    }
    ASSERT_TRUE(lock);
    lock.reset();
    if (*point.event) {
        EXPECT_TRUE(fp.log.Logged(point.event));
    }
    onCall = nullptr;
    devices[point.clock]->failing.clear();
    // A poll's files admitted meanwhile wait for the next start; punches stored whose clear failed
    // are in both places until the clock is read again.
    if (point.host && !point.clearFails) {
        EXPECT_TRUE(Conserved());
    }
    Restart();
    if (!point.clearFails) {
        EXPECT_TRUE(Conserved());
    }
    NextCallTakesTheRest();
}

INSTANTIATE_TEST_SUITE_P(
    Points, FingerprintLockedDatabaseTest,
    ::testing::Values(
        LockPoint{"PollFromTheSecondReading", false, 1, "GetGeneralExtLogData", 2, false,
                  "Attendance Log Kept | Clock: GATE, "},
        // The file cannot be taken out of the import again: it stays admitted, its punches taken,
        // and the next reading skips them.
        LockPoint{"PollBetweenAnAdmissionAndAClearThatFails", false, 1, "ClearGLog", 1, true,
                  "Punch File Admitted | Clock: GATE, log not cleared; "},
        LockPoint{"HostFromTheSecondReading", true, 1, "ReadGeneralLogData", 1, false, "Error In ReceivedPunch event"},
        LockPoint{"HostFromTheFirstClear", true, 0, "ClearGLog", 1, false, ""},
        LockPoint{"HostBetweenAVisitsStoreAndAClearThatFails", true, 0, "ClearGLog", 1, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A visit that fails in host mode, then a restart, whose duplicate filters are empty, and hosting
// again once the fault is mended: each punch is stored once. The fault is the second clock's.
enum class BadPunch { Writable, Folder, FullDisk };

struct HostFault {
    const char* name;
    // Its third punch names a department out of range: it cannot be converted.
    bool unconvertible;
    // The database refuses its third punch's row, until the fault is mended.
    bool refused;
    BadPunch badPunch;
    bool clearFails;
    // The write of its visit's commit fails, as on a full disk.
    bool commitFails;
    // Punches in the database at the end (the rest in BADPUNCH.TXT).
    size_t stored;
};

void PrintTo(const HostFault& fault, std::ostream* out) { *out << fault.name; }

class FingerprintHostFaultTest : public FingerprintConservationTest, public ::testing::WithParamInterface<HostFault> {};

TEST_P(FingerprintHostFaultTest, EachPunchIsStoredOnceAfterARestart) {
    const HostFault& fault = GetParam();
    if (fault.unconvertible) {
        fp.install.SetClockAssignments("GATE=workcode:dept\r\n");
        devices[1]->attendance[2].workCode = -5;
    }
    if (fault.refused) RefuseRowsOf(2002);
    if (fault.badPunch != BadPunch::Writable) BlockBadPunchFile(fault.badPunch == BadPunch::FullDisk);
    if (fault.clearFails) devices[1]->failing["ClearGLog"] = -2;
    std::optional<test::FailingDiskVfs> disk;
    if (fault.commitFails) {
        disk.emplace();
        // Armed as its log is read: the next write to the database's journal is the visit's commit.
        onCall = [&](int clock, const std::string& member, int count) {
            if (clock == 1 && member == "GetGeneralExtLogData" && count == 1)
                disk->FailNextWrite(fp.clockDatabase.string() + "-wal");
        };
    }
    Host();
    if (fault.badPunch != BadPunch::Writable) {
        EXPECT_EQ(devices[1]->attendance.size(), 3u);
    }
    if (fault.commitFails) {
        EXPECT_TRUE(disk->Failed());
        EXPECT_EQ(devices[1]->attendance.size(), 3u);
        EXPECT_EQ(fp.StoredPunches().size(), 6u);
        // The day's file holds the lines of the visits stored, not those of the one that stays on the clock.
        std::string daily;
        for (const auto& entry : std::filesystem::directory_iterator(fp.clockDatabase.parent_path()))
            if (entry.path().string().ends_with("000A.tcd")) daily += test::Kx7Installation::Read(entry.path());
        EXPECT_EQ(daily.find("2001"), std::string::npos) << daily;
        EXPECT_NE(daily.find("3001"), std::string::npos) << daily;
        onCall = nullptr;
    }
    // A visit stored whose clear failed is in both places until the clock is read again.
    if (!fault.clearFails) {
        EXPECT_TRUE(Conserved());
    }
    Restart();
    if (!fault.clearFails) {
        EXPECT_TRUE(Conserved());
    }
    fp.install.SetClockAssignments("");
    UnblockBadPunchFile();
    AcceptRows();
    devices[1]->failing.clear();
    Host();
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_EQ(fp.StoredPunches().size(), fault.stored);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(
    Points, FingerprintHostFaultTest,
    ::testing::Values(
        // Kept in BADPUNCH.TXT; the rest of the visit is stored and the log cleared.
        HostFault{"APunchThatCannotBeConverted", true, false, BadPunch::Writable, false, false, 8},
        HostFault{"ARowTheDatabaseRefuses", false, true, BadPunch::Writable, false, false, 8},
        // Kept nowhere: the visit stores nothing and the clock keeps its log.
        HostFault{"APunchThatCanBeKeptNowhere", true, false, BadPunch::Folder, false, false, 9},
        HostFault{"APunchThatCanBeKeptNowhereOnAFullDisk", true, false, BadPunch::FullDisk, false, false, 9},
        HostFault{"ARefusedRowThatCanBeKeptNowhere", false, true, BadPunch::Folder, false, false, 9},
        HostFault{"ARefusedRowThatCanBeKeptNowhereOnAFullDisk", false, true, BadPunch::FullDisk, false, false, 9},
        HostFault{"AClearThatFails", false, false, BadPunch::Writable, true, false, 9},
        // Read again after the restart, the punch put aside is in BADPUNCH.TXT already, raw or as
        // the rows refused: not kept twice, nor stored now that it converts or the rows are taken.
        HostFault{"AClearThatFailsAfterAPunchWasPutAside", true, false, BadPunch::Writable, true, false, 8},
        HostFault{"AClearThatFailsAfterARowWasRefused", false, true, BadPunch::Writable, true, false, 8},
        // The visit stores nothing: what it put aside is taken back from BADPUNCH.TXT.
        HostFault{"ACommitThatFails", true, false, BadPunch::Writable, false, true, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The program dies as the first clock is cleared: the clear has not taken effect, nothing else
// has happened. A poll's file is admitted for the import at the next start; a visit is stored,
// and a row the database refused kept in BADPUNCH.TXT. The clock's log is read again: each punch
// is taken once, also when the database refuses a row for a while (the poll's import of the file
// then stops there and waits for a later start).
struct KillAtTheClear {
    const char* name;
    bool host;
    // The database refuses the row of the first clock's second punch.
    bool refused;
};

void PrintTo(const KillAtTheClear& kill, std::ostream* out) { *out << kill.name; }

class FingerprintKillAtTheClearTest : public FingerprintConservationTest,
                                      public ::testing::WithParamInterface<KillAtTheClear> {};

TEST_P(FingerprintKillAtTheClearTest, EachPunchIsTakenOnce) {
    const auto [name, host, refused] = GetParam();
    if (refused) RefuseRowsOf(1001);
    const std::filesystem::path snapshot = fp.install.folder.File("at the kill.mdb");
    const std::filesystem::path badPunch = fp.install.folder.File("BADPUNCH.TXT");
    std::string file;
    std::string text;
    std::string kept;
    std::vector<std::vector<sdk::ZkAttendance>> held;
    onCall = [&](int clock, const std::string& member, int) {
        if (clock != 0 || member != "ClearGLog" || !held.empty()) return;
        if (!host) {
            file = Globals::TcdFileName;
            text = test::Kx7Installation::Read(file);
        }
        kept = test::Kx7Installation::Read(badPunch);
        dao::Database::Open(fp.clockDatabase.string())->Execute("VACUUM INTO ?", {snapshot.string()});
        for (const auto& device : devices) held.push_back(device->attendance);
    };
    if (host) {
        Host();
    } else {
        Call();
    }
    ASSERT_FALSE(held.empty());
    for (size_t i = 0; i < devices.size(); ++i) devices[i]->attendance = held[i];
    for (const char* journal : {"-wal", "-shm"}) std::filesystem::remove(fp.clockDatabase.string() + journal);
    std::filesystem::copy_file(snapshot, fp.clockDatabase, std::filesystem::copy_options::overwrite_existing);
    if (!host) std::ofstream(file, std::ios::binary) << text;
    std::ofstream(badPunch, std::ios::binary) << kept;
    onCall = nullptr;
    Restart();
    // The start-up finishes the poll's import; the first clock still holds those punches. A row
    // refused takes back the group it was in: the poll's file then waits whole for a later start.
    EXPECT_EQ(fp.StoredPunches().size(), refused ? (host ? 2u : 0u) : 3u);
    if (host || !refused) return NextCallTakesTheRest(refused ? 8 : 9);
    Call();
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_EQ(fp.StoredPunches().size(), 6u);
    // The rest of the first clock's file comes with the start once the database takes its rows.
    AcceptRows();
    Restart();
    EXPECT_EQ(fp.StoredPunches().size(), 9u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(Rows, FingerprintKillAtTheClearTest,
                         ::testing::Values(KillAtTheClear{"PollEveryRowTaken", false, false},
                                           KillAtTheClear{"PollARowRefused", false, true},
                                           KillAtTheClear{"HostEveryRowTaken", true, false},
                                           KillAtTheClear{"HostARowRefused", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
