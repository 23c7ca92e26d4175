// A D-Series clock lets go of its punches only when told to mark them old, a
// step apart from their filing: every punch still ends once in the clock
// database, or raw in BADPUNCH.TXT with an event row, or on the clock,
// whatever stops the program between the steps. The assembled program with
// the simulated Anviz SDK over three poll-list entries (new punches reach the
// clock for the second and the third), killed at a step: the working folder
// and the clock are put back as they stood then, the program starts (its
// recovery) and calls again; the punch ledger checks the outcome.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "records/ITcdWriter.h"
#include "records/LockedDatabase_test.h"
#include "records/TcdFileWriter.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "session/CommDisplay.h"
#include "session/CrashImage_test.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PunchLedger.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = sdk::SimulatedAnvizSdk::Clock;

constexpr int kUsb = 5;
constexpr int kDSeries = 11;

// The punch file's writer, telling of each record it wrote.
struct WatchedWriter : ITcdWriter {
    WatchedWriter(int32_t file, std::function<void(int)> written)
        : file(NewTcdFileWriter(file)), written(std::move(written)) {}
    void WriteRecord(const TcdRecord& record) override {
        file->WriteRecord(record);
        written(++count);
    }
    void CloseWriter() override {}
    std::unique_ptr<TcdFileWriter> file;
    std::function<void(int)> written;
    int count = 0;
};

// Public: the cases of the kill table arrange it.
class DSeriesLedgerTest : public ::testing::Test {
  public:
    DSeriesLedgerTest() {
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
        sdk::AnvizSdk::SetProvider(&anviz);
        run.WriteParameterFile(kUsb, kDSeries);
        for (int entry = 1; entry <= 3; ++entry) {
            test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                        {{"LocationID", entry},
                                         {"LocationName", "Entry " + std::to_string(entry)},
                                         {"LocationPhone", "usb"},
                                         {"SelectToDial", -1},
                                         {"DialTime", classlib::TimeSerial(11, 0, 0)}});
        }
        // None for the first entry; 3 reach the clock before the second, 5 before the third.
        arrivals_ = {3, 5};
        anviz.OnCall = [this](const std::string& call) {
            if (call.starts_with("CKT_UnregisterDevice") && !arrivals_.empty()) {
                Give(arrivals_.front());
                arrivals_.pop_front();
            }
            if (killAt && !image.Taken() && killAt(call)) Kill();
        };
    }
    ~DSeriesLedgerTest() override {
        sdk::AnvizSdk::SetProvider(nullptr);
        TermPoll::SetModalHandler(previousHandler_);
        BatchImport::PunchFileOpened = nullptr;
        Transfer::BadPunchSyncFault = nullptr;
    }

    void Give(int count) {
        for (int i = 0; i < count; ++i, ++made_) {
            const int32_t badge = 4001 + made_;
            zon.AddEmployee(badge, "Employee " + std::to_string(made_));
            const std::string at =
                "2024/03/15 08:" + std::string(made_ < 10 ? "0" : "") + std::to_string(made_) + ":00";
            Reach({badge, 0, 0, at});
            Handed(badge, classlib::DateTimeSerial(2024, 3, 15, 8, made_, 0), "", at);
        }
    }

    // A record whose date does not convert, known by its raw line: the reserved word and the badge. The
    // same bytes on another clock, or again later, are another punch: the ledger tells them by `minute`.
    void GiveBad(int32_t badge, int minute = 0) {
        const std::string at = "2024/99/99 08:00:00";
        Reach({badge, 0, 0, at});
        char raw[64];
        std::snprintf(raw, sizeof raw, "Hex: 00 00 00 00 %02X %02X %02X %02X", badge & 0xFF, (badge >> 8) & 0xFF,
                      (badge >> 16) & 0xFF, (badge >> 24) & 0xFF);
        Handed(badge, classlib::DateTimeSerial(2024, 3, 15, 9, minute, 0), raw, at);
    }

    // Every punch given reaches the program sooner or later: the ledger knows it from the start,
    // by the time its record carries.
    void Handed(int32_t badge, classlib::OleDate moment, const std::string& raw, const std::string& at) {
        moments_[{plugged->id, badge}] = moment;
        ledger.HandedOver("ACME", badge, moment, test::PunchLedger::Precision::Minute, raw, 1, at);
    }

    // A punch made on the clock on the USB port; one made after the kill is there whatever the kill undid.
    void Reach(const sdk::SimulatedAnvizSdk::Punch& punch) {
        plugged->newPunches.push_back(punch);
        if (image.Taken()) madeSinceKill_.emplace_back(plugged, punch);
    }

    // Another clock takes the USB port; the clocks before it keep what they hold.
    void Plug(int32_t id) {
        plugged = &anviz.AddUsbClock(id);
        clocks_.push_back(plugged);
    }

    // The program dies here: what the folder and the clocks hold now is what the next start finds.
    void Kill() {
        image.Take();
        for (Clock* each : clocks_) heldAtKill_[each] = each->newPunches;
    }
    // The call, the program going on past a kill to its end; then the state of the kill.
    void Call() {
        test::RunProgram([&](MainForm& form) {
            if (arrange) arrange(form);
            form.CallButton_Click();
        });
        Transfer::ImportPointHook = nullptr;
        if (!image.Taken() || put_back_) return;
        put_back_ = true;
        if (afterKill) afterKill();
        image.PutBack();
        for (Clock* each : clocks_) each->newPunches = heldAtKill_[each];
        for (const auto& [on, punch] : madeSinceKill_) on->newPunches.push_back(punch);
        killAt = nullptr;
        arrange = nullptr;
        BatchImport::PunchFileOpened = nullptr;
    }

    size_t Stored() const { return zon.company.StoredPunches().size(); }
    // The lines of BADPUNCH.TXT, and the event rows of a type.
    size_t BadPunchLines() const {
        return classlib::Strings::Split(test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT")), '\n')
                   .size() - 1;
    }
    int EventRows(const std::string& type) const {
        EventLog::Flush();
        const auto rows = zon.LogRows();
        return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                              [&](const std::string& row) { return row.starts_with(type + " | "); }));
    }

    ::testing::AssertionResult Conserved() {
        for (Clock* each : clocks_)
            for (const auto& held : each->newPunches)
                ledger.StillOnClock("ACME", held.personId, moments_[{each->id, held.personId}],
                                    test::PunchLedger::Precision::Minute, held.dateTime);
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        auto holds = ledger.Holds();
        if (!holds) holds << "\n" << ledger.Summary();
        ledger.ClearState();
        return holds;
    }

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    sdk::SimulatedAnvizSdk anviz;
    Clock& clock = anviz.AddUsbClock(7);
    Clock* plugged = &clock;
    test::CrashImage image{zon.install.folder.Path()};
    test::PunchLedger ledger;
    // The SDK call at which the program dies.
    std::function<bool(const std::string&)> killAt;
    // Runs in the program before Call is pressed.
    std::function<void(MainForm&)> arrange;
    // Changes the image before it is put back.
    std::function<void()> afterKill;

  private:
    std::vector<Clock*> clocks_{&clock};
    // The moment of each badge's punch, by the clock it was given to.
    std::map<std::pair<int32_t, int32_t>, classlib::OleDate> moments_;
    std::map<Clock*, std::vector<sdk::SimulatedAnvizSdk::Punch>> heldAtKill_;
    std::vector<std::pair<Clock*, sdk::SimulatedAnvizSdk::Punch>> madeSinceKill_;
    std::deque<int> arrivals_;
    int made_ = 0;
    bool put_back_ = false;
    TermPoll::ModalHandler previousHandler_;
};

// The n-th time the call is made.
std::function<bool(const std::string&)> AtCall(const std::string& name, int n) {
    auto seen = std::make_shared<int>(0);
    return [=](const std::string& call) { return call.starts_with(name) && ++*seen == n; };
}

struct KillCase {
    std::string name;
    std::function<void(DSeriesLedgerTest&)> arrange;
};

class DSeriesKillTest : public DSeriesLedgerTest, public ::testing::WithParamInterface<KillCase> {};

// Killed in the third entry's pass (5 punches; the second's 3 are stored):
// the start finishes what was registered, and the next call stores the rest
// and marks what the clock still offers of it, each punch once.
TEST_P(DSeriesKillTest, TheStartAndTheNextCallStoreEachPunchOnce) {
    GetParam().arrange(*this);
    Call();
    ASSERT_TRUE(image.Taken()) << "the kill came; SDK calls: " << ::testing::PrintToString(anviz.Calls);

    test::RestartProgram();
    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(Conserved());

    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DSeriesKillTest,
    ::testing::Values(
        KillCase{"WhileWritingThePunchFile",
                 [](DSeriesLedgerTest& t) {
                     // Registered as the program opens it; killed after its third record of five.
                     t.arrange = [&t](MainForm&) {
                         auto files = std::make_shared<int>(0);
                         BatchImport::PunchFileOpened = [&t, files](const std::string& clock, const std::string& file,
                                                                    const std::string& type) {
                             Transfer::RegisterPunchFile(clock, file, type);
                             if (++*files < 2) return;
                             Globals::TcdWriter = std::make_shared<WatchedWriter>(Globals::TcdFileNumber, [&t](int n) {
                                 if (n == 3) t.Kill();
                             });
                         };
                     };
                 }},
        KillCase{"WithTheFileWholeAndNotYetRegistered",
                 [](DSeriesLedgerTest& t) {
                     t.killAt = AtCall("CKT_ClearClockingRecord", 2);
                     // What the kill leaves had it come before the registration.
                     t.afterKill = [&t] {
                         auto database = dao::Database::Open(t.image.InImageOf(t.zon.clockDatabase).string());
                         database->Execute("DELETE FROM PunchFileImportT WHERE [Punch File] LIKE '%0002.TCD'");
                         database->Close();
                     };
                 }},
        KillCase{"AtTheMark", [](DSeriesLedgerTest& t) { t.killAt = AtCall("CKT_ClearClockingRecord", 2); }},
        KillCase{"DuringTheImport",
                 [](DSeriesLedgerTest& t) {
                     // The second file's records committed, its finish not yet on the disk.
                     t.arrange = [&t](MainForm&) {
                         auto groups = std::make_shared<int>(0);
                         Transfer::ImportPointHook = [&t, groups](Transfer::ImportPoint point, int32_t) {
                             if (point == Transfer::ImportPoint::GroupStored && ++*groups == 2 && !t.image.Taken())
                                 t.Kill();
                         };
                     };
                 }}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// Killed at the mark, and the database locked by another program through the
// start and the next call: the punches stay on the clock, marked at a later call.
TEST_F(DSeriesLedgerTest, ALockedDatabaseAfterAKillAtTheMarkLeavesThePunchesOnTheClock) {
    killAt = AtCall("CKT_ClearClockingRecord", 2);
    Call();
    ASSERT_TRUE(image.Taken());
    std::unique_ptr<test::HeldWriteLock> lock;
    lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
    test::RestartProgram();
    Call();
    EXPECT_EQ(clock.newPunches.size(), 5u);
    EXPECT_GE(EventRows("Punches not marked"), 1);
    lock.reset();
    EXPECT_EQ(Stored(), 3u);

    test::RestartProgram();
    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(Conserved());
}

// A record that does not convert, alone on the clock for the first entry: it
// is in BADPUNCH.TXT when the program dies before the clock marks it. The next
// call finds it there and does not keep it twice.
TEST_F(DSeriesLedgerTest, ABadRecordKeptBeforeAKillAtItsMarkIsNotKeptTwice) {
    GiveBad(4100);
    killAt = AtCall("CKT_ClearClockingRecord", 1);
    Call();
    ASSERT_TRUE(image.Taken());
    EXPECT_EQ(BadPunchLines(), 1u);

    test::RestartProgram();
    Call();
    EXPECT_EQ(BadPunchLines(), 1u);
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_GE(EventRows("Punch kept in BADPUNCH.TXT by an earlier call"), 1);
    EXPECT_TRUE(Conserved());
}

// Killed at the mark; the next call's download is cut short after its first
// batch (2 of the 5 records): a part of them tells nothing, so nothing is
// filed or marked; the call after that marks them.
TEST_F(DSeriesLedgerTest, ADownloadCutShortAfterAKillAtTheMarkFilesNothingTwice) {
    killAt = AtCall("CKT_ClearClockingRecord", 2);
    Call();
    ASSERT_TRUE(image.Taken());
    test::RestartProgram();
    EXPECT_EQ(Stored(), 8u);

    anviz.BatchSize = 2;
    anviz.OnCall = [this, batches = 0](const std::string& call) mutable {
        if (call.starts_with("CKT_GetClockingRecordProgress") && ++batches == 2)
            anviz.Failing.insert("CKT_GetClockingRecordProgress");
    };
    Call();
    anviz.Failing.clear();
    anviz.OnCall = nullptr;
    EXPECT_EQ(Stored(), 8u);
    EXPECT_EQ(clock.newPunches.size(), 5u);
    EXPECT_EQ(EventRows("Punches not marked"), 1);

    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(Conserved());
}

// The clock does not mark the punches (the SDK fails): they were filed and
// are imported; the next call marks them without filing them again.
// A badge punched twice in one minute: two records seconds apart, both stored.
TEST_F(DSeriesLedgerTest, TwoPunchesOfOneBadgeInOneMinuteAreBothStored) {
    zon.AddEmployee(4100, "Pat Doe");
    for (const char* at : {"2024/03/15 07:30:10", "2024/03/15 07:30:40"}) {
        Reach({4100, 0, 0, at});
        Handed(4100, classlib::DateTimeSerial(2024, 3, 15, 7, 30, 0), "", at);
    }
    Call();
    EXPECT_EQ(Stored(), 10u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(Conserved());
}

TEST_F(DSeriesLedgerTest, PunchesTheClockDidNotMarkAreMarkedAtTheNextCallNotStoredTwice) {
    anviz.Failing.insert("CKT_ClearClockingRecord");
    Call();
    anviz.Failing.clear();
    // The third entry finds the second's 3 first, and leaves its own to the next call.
    EXPECT_EQ(Stored(), 3u);
    EXPECT_EQ(clock.newPunches.size(), 8u);
    EXPECT_EQ(EventRows("Punches not marked"), 2);

    Call();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_EQ(EventRows("Punches filed before"), 1);
    EXPECT_TRUE(Conserved());
}

// BADPUNCH.TXT cannot take the third entry's record that does not convert (a
// folder stands in its place; it leads to a full disk): that pass marks
// nothing and imports nothing, the earlier one is stored, and the next call
// keeps the record and stores the rest.
TEST_F(DSeriesLedgerTest, BadPunchThatCannotBeWrittenLeavesThatPassOnTheClock) {
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    const fs::path aside = zon.install.folder.File("BADPUNCH.OLD");
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a folder", [&] { fs::create_directories(badPunch); }},
        {"a full disk", [&] { fs::create_symlink("/dev/full", badPunch); }},
    };
    for (size_t row = 0; row < cases.size(); ++row) {
        SCOPED_TRACE(cases[row].first);
        const size_t stored = Stored();
        // 2 punches reach the clock for the second entry; 3 and the record for the third.
        anviz.OnCall = [this, row, seen = 0](const std::string& call) mutable {
            if (!call.starts_with("CKT_UnregisterDevice")) return;
            if (++seen == 1) Give(2);
            if (seen == 2) {
                Give(3);
                GiveBad(static_cast<int32_t>(4100 + row));
            }
        };
        if (fs::exists(badPunch)) fs::rename(badPunch, aside);
        cases[row].second();
        Call();
        fs::remove_all(badPunch);
        if (fs::exists(aside)) fs::rename(aside, badPunch);
        EXPECT_EQ(Stored(), stored + 2);
        EXPECT_EQ(clock.newPunches.size(), 4u);
        EXPECT_GE(EventRows("Bad punches not kept"), static_cast<int>(row) + 1);
        EXPECT_TRUE(Conserved());

        anviz.OnCall = nullptr;
        Call();
        EXPECT_TRUE(clock.newPunches.empty());
        EXPECT_EQ(Stored(), stored + 5);
        EXPECT_EQ(BadPunchLines(), row + 1);
        EXPECT_TRUE(Conserved());
    }
}

// Two clocks in turn on the USB port, each with a record that does not
// convert, the same bytes on both: the first clock's at the first entry, the
// second's at the second entry with 3 punches, and 4 more on the second clock
// for the third entry. Each record is its own punch, kept once, whatever
// stops the second's pass: only that clock's marker tells that BADPUNCH.TXT
// holds it, not the same bytes that the first one left there.
struct SameBytesCase {
    std::string name;
    std::function<void(DSeriesLedgerTest&)> arrange;
    bool kills = true;
};

void PrintTo(const SameBytesCase& c, std::ostream* os) {
    *os << c.name;
}

class DSeriesSameBytesTest : public DSeriesLedgerTest, public ::testing::WithParamInterface<SameBytesCase> {};

TEST_P(DSeriesSameBytesTest, EachRecordIsKeptOnceByItsOwnClocksMarker) {
    GiveBad(4100, 0);
    Give(2);
    anviz.OnCall = [this, entries = 0](const std::string& call) mutable {
        if (call.starts_with("CKT_UnregisterDevice")) {
            if (++entries == 1) {
                Plug(8);
                GiveBad(4100, 1);
                Give(3);
            }
            if (entries == 2) Give(4);
        }
        if (killAt && !image.Taken() && killAt(call)) Kill();
    };
    GetParam().arrange(*this);
    Call();
    ASSERT_EQ(image.Taken(), GetParam().kills);
    if (GetParam().kills) {
        test::RestartProgram();
        Call();
    }
    EXPECT_EQ(Stored(), 9u);
    EXPECT_EQ(BadPunchLines(), 2u);
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(plugged->newPunches.empty());
    EXPECT_TRUE(Conserved());
}

// The second clock's record as BADPUNCH.TXT takes it: the n-th line kept.
void KillAtBadPunchLine(DSeriesLedgerTest& t, int n) {
    Transfer::BadPunchSyncFault = [&t, n, seen = 0]() mutable {
        if (++seen == n && !t.image.Taken()) t.Kill();
    };
}

INSTANTIATE_TEST_SUITE_P(
    SecondClocksPass, DSeriesSameBytesTest,
    ::testing::Values(SameBytesCase{"NoStop", [](DSeriesLedgerTest&) {}, false},
                      SameBytesCase{"WithItsMarkerWrittenAndItsLineNot",
                                    [](DSeriesLedgerTest& t) {
                                        KillAtBadPunchLine(t, 2);
                                        // What the kill leaves had it come before the line was written.
                                        t.afterKill = [&t] {
                                            const fs::path file = t.image.InImageOf(t.zon.install.folder.File("BADPUNCH.TXT"));
                                            const std::string text = test::WorkingFolder::ReadTextFile(file);
                                            fs::resize_file(file, text.find("\r\n") + 2);
                                        };
                                    }},
                      SameBytesCase{"AsBadPunchTakesItsLine", [](DSeriesLedgerTest& t) { KillAtBadPunchLine(t, 2); }},
                      SameBytesCase{"AtItsMark",
                                    [](DSeriesLedgerTest& t) { t.killAt = AtCall("CKT_ClearClockingRecord", 2); }},
                      SameBytesCase{"AtItsMarkItsPunchFileGoneSince",
                                    [](DSeriesLedgerTest& t) {
                                        t.killAt = AtCall("CKT_ClearClockingRecord", 2);
                                        // A clerk removes the file before the next start: its punches are filed again.
                                        t.afterKill = [&t] {
                                            const fs::path folder = t.image.InImageOf(t.zon.install.folder.File("ACME"));
                                            for (const auto& entry : fs::directory_iterator(folder))
                                                if (entry.path().filename().string().ends_with("0002.TCD"))
                                                    fs::remove(entry.path());
                                        };
                                    }}),
    [](const ::testing::TestParamInfo<SameBytesCase>& info) { return info.param.name; });

// The database refuses every row (a trigger stands for a full or damaged
// one): a call files the punches, marks them old on the clock, and their
// import stops. The next call runs with the PC's date put back 5 days, or 61
// days on (the files then as old by their writing too); its history clean-up
// keeps the files whose import is not finished, and once the database takes
// rows again the start stores each punch once.
class DSeriesCleanUpTest : public DSeriesLedgerTest, public ::testing::WithParamInterface<int> {
  protected:
    void Refuse(bool refuse) {
        auto database = dao::Database::Open(zon.clockDatabase.string());
        database->Execute(refuse ? "CREATE TRIGGER Refuse BEFORE INSERT ON [Clock Data Table] "
                                   "BEGIN SELECT RAISE(ABORT, 'the database refuses rows'); END"
                                 : "DROP TRIGGER Refuse");
        database->Close();
    }
};

TEST_P(DSeriesCleanUpTest, FilesWhoseImportIsNotFinishedOutliveTheCleanUp) {
    Refuse(true);
    Call();
    EXPECT_EQ(Stored(), 0u);
    EXPECT_TRUE(clock.newPunches.empty());
    // Written as the program's clock said.
    const fs::path folder = zon.install.folder.File("ACME");
    const auto written = std::chrono::file_clock::from_sys(zon.clock.WallNow());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".TCD") fs::last_write_time(entry.path(), written), ++files;
    ASSERT_EQ(files, 2u);

    zon.clock.SetWallTime(zon.clock.WallNow() + std::chrono::days(GetParam()));
    Give(1);
    Call();
    EXPECT_EQ(Stored(), 0u);
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(folder)) kept += entry.path().extension() == ".TCD" ? 1 : 0;
    EXPECT_EQ(kept, 3u);

    Refuse(false);
    test::RestartProgram();
    EXPECT_EQ(Stored(), 9u);
    EXPECT_EQ(EventRows("Unfinished import: punch file missing"), 0);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(NextCall, DSeriesCleanUpTest, ::testing::Values(-5, 61),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("DatePutBack5Days") : std::string("61DaysOn");
                         });

// The clock does not mark a pass with a record that does not convert: the
// record's line is in BADPUNCH.TXT and its marker says so. Before the next
// call a clerk deletes an earlier line of BADPUNCH.TXT, or renames the file:
// the next call marks the pass without keeping the record again (one line,
// one "Punch not appended" row), and a record with the same bytes that an
// earlier call kept does not stand for it.
TEST_F(DSeriesLedgerTest, ARecordKeptBeforeAFailedMarkIsNotKeptAgainWhateverTheClerkDoes) {
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    const std::vector<std::pair<std::string, std::function<void()>>> clerks = {
        {"the line above deleted",
         [&] {
             const std::string text = test::WorkingFolder::ReadTextFile(badPunch);
             std::ofstream(badPunch, std::ios::binary | std::ios::trunc) << text.substr(text.find("\r\n") + 2);
         }},
        {"the file renamed", [&] { fs::rename(badPunch, zon.install.folder.File("BADPUNCH.OLD")); }},
    };
    // A line of the clerk's own above; the first call keeps a record of the same bytes as those to come.
    std::ofstream(badPunch, std::ios::binary) << "Hex: 01 02\r\n";
    GiveBad(4100, 0);
    anviz.OnCall = nullptr;
    Call();
    ASSERT_EQ(BadPunchLines(), 2u) << test::WorkingFolder::ReadTextFile(badPunch) << testing::PrintToString(zon.LogRows());
    for (size_t row = 0; row < clerks.size(); ++row) {
        SCOPED_TRACE(clerks[row].first);
        GiveBad(4100, static_cast<int>(row) + 1);
        Give(2);
        anviz.Failing.insert("CKT_ClearClockingRecord");
        Call();
        anviz.Failing.clear();
        const int appended = EventRows("Punch not appended (transferred to file BADPUNCH.TXT)");
        clerks[row].second();

        Call();
        EXPECT_TRUE(clock.newPunches.empty());
        EXPECT_EQ(EventRows("Punch not appended (transferred to file BADPUNCH.TXT)"), appended);
        EXPECT_GE(EventRows("Punch kept in BADPUNCH.TXT by an earlier call"), static_cast<int>(row) + 1);
    }
    // Each record's line once in BADPUNCH.TXT and what the clerk renamed: the same bytes three times.
    const std::string kept = test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.OLD")) +
                             (fs::exists(badPunch) ? test::WorkingFolder::ReadTextFile(badPunch) : std::string());
    EXPECT_EQ(classlib::Strings::Split(kept, '\n').size() - 1, 3u) << kept;
    EXPECT_EQ(Stored(), 4u);
    ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.OLD"));
    EXPECT_TRUE(Conserved());
}

}  // namespace
}  // namespace qv
