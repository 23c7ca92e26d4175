#include "records/TransferCallGroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <csignal>

#include "core/BatchImport.h"
#include "core/SessionState.h"
#include "common/ItemNotFoundException.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Recordset.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchFileImports.h"
#include "records/PunchRows_test.h"
#include "records/TransferFiles.h"
#include "records/TransferFixture_test.h"
#include "tests/support/PunchLedger.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

// The line as the transfer archives a record: dates written out in full.
std::string Archived(std::string line) {
    for (size_t at; (at = line.find("10/20/09")) != std::string::npos;) line.replace(at, 8, "2009/10/20");
    return line;
}

// A quoted TCD line of badge 12 (or another) on 20 October 2009.
std::string Punch(int seq, const std::string& type, const std::string& timeIn,
                  const std::string& timeOut = "", int badge = 12) {
    auto q = [](const std::string& text) { return "\"" + text + "\""; };
    return q("1") + "," + q(std::to_string(seq)) + "," + q(std::to_string(badge)) + ",\"\",\"\",\"\",\"\"," +
           q(type) + "," + q(timeIn.empty() ? "" : "10/20/09") + "," + q(timeIn) + "," +
           q(timeOut.empty() ? "" : "10/20/09") + "," + q(timeOut) + ",\"\",\"\"\r\n";
}

// Puts the test's working folder on a memory file system where there is one,
// so that tens of thousands of committed transactions take seconds, not minutes.
class MemoryTempFolder {
  public:
    MemoryTempFolder() {
        if (const char* old = getenv("TMPDIR")) old_ = old;
        if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    }
    ~MemoryTempFolder() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

  private:
    std::optional<std::string> old_;
};

class TransferTest : public test::TransferFixture {
  protected:
    TransferTest() {
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::UploadType = "F";
        Globals::TerminalType = 1;
        test::SetParameter(clockFile, "MatchMax_Shift_Len", 12);
    }
    ~TransferTest() override {
        Globals::UploadType = "F";
        Globals::TerminalType = 5;
        Globals::TcdFileName.clear();
        Globals::RecordsInBatch = 0;
    }

    // Punch type, time in and time out ("" for none) of every row, by Counter.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        auto set = dao::Database::Open(clockFile.string())
                       ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter",
                                       dao::RecordsetType::Snapshot);
        auto time = [&](const char* field) {
            const Variant v = set->Field(field);
            return v.IsNull() ? std::string() : classlib::Format(v, "hh:nn");
        };
        for (; !set->Eof(); set->MoveNext()) {
            rows.push_back(classlib::CStr(set->Field("Punch Type")) + " " + time("Time In") + "/" +
                           time("Time Out"));
        }
        return rows;
    }
    std::filesystem::path PunchFile(const std::string& name, const std::string& text) {
        return folder().WriteTextFile("Files/" + name, text);
    }
    // The batch import of a punch file, as the main window calls it.
    void Import(const std::string& text, const std::string& clockName = "ACME") {
        const auto file = PunchFile("1020000A.TCD", text);
        Globals::TcdFileName = file.string();
        Transfer::ImportVQ51Data(clockName, view, nullptr);
    }
    bool ViewShows(const std::string& part) {
        for (const std::string& line : view.lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    std::filesystem::path archive = folder().File("Data/ACME.ARC");
};

// --- the batch import ---

TEST_F(TransferTest, BatchImportWritesEachRecordArchivesTheFileAndKeepsIt) {
    folder().WriteTextFile("Data/acme.arc", "earlier\r\n");  // the same file as ACME.ARC
    const std::string text = Punch(1, "I", "08:00") + Punch(2, "", "12:00") + Punch(3, "O", "12:30") +
                             Punch(4, "O", "", "17:00") + Punch(5, "", "18:00");
    Globals::RecordsInBatch = 5;
    Import(text);

    // The toggles become "O" and "I"; an "O" keeps its time, in whichever side it came.
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00", "O /12:30", "O /17:00", "I 18:00/"));
    EXPECT_EQ(FileText(folder().File("Data/acme.arc")), "earlier\r\n" + text);
    EXPECT_FALSE(std::filesystem::exists(archive));  // no second archive under the other spelling
    EXPECT_EQ(FileText(folder().File("Files/1020000A.TCD")), text);
    // The gauge moves between two groups of records: here the one group.
    EXPECT_THAT(view.progress, ElementsAre(5));
    EXPECT_THAT(
        Events(),
        ElementsAre(Pair("5 record(s) in batch.", ""), Pair("Start of data transfer", "ACME database"),
                    Pair("Data transferred to the archive file.", "The original clock file was retained.")));
    EXPECT_TRUE(ViewShows(" 5 record(s) in batch."));
    EXPECT_TRUE(ViewShows(" Clockfile= " + Globals::TcdFileName));
    EXPECT_TRUE(ViewShows(" Adding records to database..."));
    EXPECT_THAT(view.lines.back(), testing::EndsWith(" Transfer for clock ACME complete"));
}

// The group under way goes back with its count: no row of it stays, and the
// recovery stores the whole file once the record is taken.
TEST_F(TransferTest, BatchImportFailingAtARecordRollsBackItsGroupAndLeavesItToTheRecovery) {
    auto refusing = dao::Database::Open(clockFile.string());
    refusing->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.[Card ID] = 99 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Import(Punch(1, "I", "08:00") + Punch(2, "I", "09:00", "", 13) + Punch(3, "I", "10:00", "", 99) +
           Punch(4, "I", "11:00"));

    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(std::filesystem::exists(archive));
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_EQ(Events()[2].first, "DBEngine.Rollback error [ImportVQ51Data]");
    EXPECT_THAT(Events()[2].second, HasSubstr("refused"));
    EXPECT_THAT(view.lines.back(), testing::StartsWith("DBEngine.Rollback error [ImportVQ51Data], "));
    EXPECT_FALSE(ViewShows("complete"));
    // The database was let go: another connection can write at once.
    EXPECT_NO_THROW(test::AddPunch(clockFile, 12, "I", DateSerial(2009, 10, 21)));

    refusing->Execute("DROP TRIGGER refuse");
    Transfer::FinishInterruptedImports(view);
    EXPECT_THAT(Rows(), ElementsAre("I 00:00/", "I 08:00/", "I 09:00/", "I 10:00/", "I 11:00/"));
}

TEST_F(TransferTest, BatchImportThatCannotStartReportsTheStepAndWritesNothing) {
    folder().AddCompany("Up", "../Data/ACME", "Data");
    const struct {
        std::string clockName, line;
    } cases[] = {
        {"NOWHERE",
         "System error [ImportVQ51Data], Line: 3 Clock name 'NOWHERE' was not found in Company3.mdb"},
        {"../Data/ACME",
         "System error [ImportVQ51Data], Line: 3 Clock name '../Data/ACME' is not a plain file name."},
    };
    for (const auto& c : cases) {
        view.lines.clear();
        Import(Punch(1, "I", "08:00"), c.clockName);
        EXPECT_EQ(view.lines.back(), c.line);
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_EQ(Events().back().first, "System error [ImportVQ51Data], Line: 3");

    Globals::TcdFileName = folder().File("Files/missing.TCD").string();
    Transfer::ImportVQ51Data("ACME", view, nullptr);
    EXPECT_THAT(view.lines.back(), testing::StartsWith("System error [ImportVQ51Data], Line: 5 "));
}

TEST_F(TransferTest, BatchImportWithoutANameUsesTheCompanysClockAndWhoIsInIsNotArchived) {
    Globals::ClockName = "HEADER";
    Import(Punch(1, "I", "08:00"), "");
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(Events()[1],
              std::make_pair(std::string("Start of data transfer"), std::string("HEADER database")));
    EXPECT_THAT(view.lines.back(), testing::EndsWith(" Transfer for clock HEADER complete"));

    std::filesystem::remove(archive);
    Globals::UploadType = "W";
    Import(Punch(1, "I", "09:00"));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(archive));
    const auto events = Events();
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back().first, "Start of data transfer");
}

class LargeTransferTest : private MemoryTempFolder, public TransferTest {};

TEST_F(LargeTransferTest, BatchImportCountsPastThe16BitLimit) {
    std::string text;
    for (int i = 1; i <= 32770; ++i) text += Punch(i, "I", "08:00");
    Import(text);
    EXPECT_EQ(test::PunchCount(clockFile), 32770);
    EXPECT_EQ(view.progress.back(), 32770);
    EXPECT_THAT(view.lines.back(), testing::EndsWith(" complete"));
}

// --- imports cut short ---

class InterruptedImportTest : private MemoryTempFolder, public TransferTest {
  protected:
    // Distinct punches 1 to n of badge 12.
    static std::string Punches(int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) text += Punch(i, "I", "08:00");
        return text;
    }
    int DistinctPunches() {
        return classlib::CLng(dao::Database::Open(clockFile.string())
                                  ->OpenRecordset("SELECT COUNT(DISTINCT Punch) AS n FROM [Clock Data Table]",
                                                  dao::RecordsetType::Snapshot)
                                  ->Field("n"));
    }
    bool HasEventStartingWith(const std::string& event, const std::string& description) {
        for (const auto& row : Events())
            if (row.first == event && row.second.rfind(description, 0) == 0) return true;
        return false;
    }

    // Punches of badges `from` on, in at 08:00, that the clock handed over
    // (or, when `onClock`, still holds) as the ledger is told.
    std::string Given(int from, int count, bool onClock = false) {
        std::string text;
        for (int badge = from; badge < from + count; ++badge) {
            text += Punch(badge, "I", "08:00", "", badge);
            const auto moment = classlib::DateTimeSerial(2009, 10, 20, 8, 0, 0);
            if (onClock) ledger.StillOnClock("ACME", badge, moment);
            else ledger.HandedOver("ACME", badge, moment);
        }
        return text;
    }
    ::testing::AssertionResult Conserved() {
        ledger.ReadDatabase(clockFile, "ACME");
        ledger.ReadBadPunchFile(folder().File("BADPUNCH.TXT"));
        auto holds = ledger.Holds();
        ledger.ClearState();
        return holds;
    }
    // The call registers its file while another program holds the clock
    // database: the registration waits in the file's marker.
    void RegisterLocked(const std::filesystem::path& file) {
        const test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
        Transfer::RegisterPunchFile("ACME", file.string(), "F");
        ASSERT_TRUE(std::filesystem::exists(file.string() + ".PENDING"));
    }
    template <class Change>
    void WithImports(const Change& change) {
        auto database = dao::Database::Open(clockFile.string());
        PunchFileImports imports(database);
        ASSERT_TRUE(imports.Prepare());
        change(database, imports);
        database->Close();
    }

    // A stop for the tables below: the flag it raises, whether it stands
    // before the import, and the row that tells of it (none: the import runs through).
    struct StopCase {
        bool* stop;
        bool before;
        const char* row;
        // The user gave the End that stands before (the End button).
        bool pressed = false;
    };
    // The clock's table emptied and a punch file of 3,000 punches registered, as a call leaves it.
    std::filesystem::path FreshPunchFile(int number) {
        dao::Database::Open(clockFile.string())->Execute("DELETE FROM [Clock Data Table]");
        const auto file = PunchFile("1020000" + std::to_string(number) + ".TCD", Punches(3000));
        Transfer::RegisterPunchFile("ACME", file.string(), "F");
        return file;
    }

    test::PunchLedger ledger;
};

// A child process runs the import and is killed at a point inside it: the
// count kept with the rows agrees with them, and the next start stores the
// rest, each punch once, and archives the file once.
TEST_F(InterruptedImportTest, AnImportKilledMidwayIsFinishedWithEachPunchStoredOnce) {
    const struct {
        Transfer::ImportPoint point;
        int32_t at;  // the kill comes at the first point reached past this many records
        int32_t stored;  // rows at least stored at the kill
        bool halfArchived = false;  // the kill came halfway through the archive's append
    } cases[] = {
        {Transfer::ImportPoint::GroupStored, 1, 1},
        {Transfer::ImportPoint::BetweenGroups, 1001, 1001},
        {Transfer::ImportPoint::BeforeArchive, 0, 4000},
        {Transfer::ImportPoint::BeforeArchive, 0, 4000, true},
        {Transfer::ImportPoint::BeforeFinish, 0, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.point)) + (c.halfArchived ? " half archived" : ""));
        dao::Database::Open(clockFile.string())->Execute("DELETE FROM [Clock Data Table]");
        const std::string text = Punches(4000);
        const auto file = PunchFile("10200001.TCD", text);
        Globals::TcdFileName = file.string();
        Globals::RecordsInBatch = 4000;
        std::filesystem::remove(archive);

        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The parent's event-log connection is not used from here.
            Globals::LogRecordset.reset();
            Globals::LogDatabase.reset();
            Transfer::ImportPointHook = [&](Transfer::ImportPoint point, int32_t count) {
                if (point == c.point && count >= c.at) ::raise(SIGKILL);
            };
            Transfer::ImportVQ51Data("ACME", view, nullptr);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        if (c.halfArchived) Transfer::AppendText(archive, text.substr(0, text.size() / 2));
        const int atKill = test::PunchCount(clockFile);
        EXPECT_GE(atKill, c.stored);
        int32_t counted = -1;
        WithImports([&](auto&, PunchFileImports& imports) {
            for (const auto& entry : imports.Unfinished())
                if (entry.file == file.string()) counted = entry.recordsImported;
        });
        EXPECT_EQ(counted, atKill);

        // The next start finishes it.
        Transfer::FinishInterruptedImports(view);
        EXPECT_EQ(test::PunchCount(clockFile), 4000);
        EXPECT_EQ(DistinctPunches(), 4000);
        EXPECT_TRUE(HasEvent("Unfinished import completed",
                             file.string() + ": " + std::to_string(4000 - atKill) + " record(s) added"));
        EXPECT_TRUE(ViewShows("Finishing the import of " + file.string()));
        EXPECT_EQ(FileText(archive), text);

        // Nothing is left to finish.
        Transfer::FinishInterruptedImports(view);
        EXPECT_EQ(test::PunchCount(clockFile), 4000);
    }
}

// A view that shows no progress (the start-up recovery's gauge has no maximum):
// the close or an End that comes during the recovery still reaches it between
// two groups; it stops there and leaves the rest to the next start. The
// recovery that runs under a session's End (the End came first) runs through.
TEST_F(InterruptedImportTest, AStopReachesTheRecoveryThoughItsGaugeStaysStill) {
    const StopCase cases[] = {
        {&SessionState::mUnloading, false, "Unfinished import stopped by the close"},
        {&SessionState::mStopSession, false, "Unfinished import stopped by End"},
        {&SessionState::mStopSession, true, nullptr},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "End before");
        const auto file = FreshPunchFile(++number);
        struct StillView : test::RecordingView {
            void UpdateProgress(int32_t) override {}
        } still;
        *c.stop = c.before;
        if (!c.before) QTimer::singleShot(0, [&c] { *c.stop = true; });
        Transfer::FinishInterruptedImports(still);
        *c.stop = false;
        const int stored = test::PunchCount(clockFile);
        if (c.row) {
            EXPECT_GT(stored, 0);
            EXPECT_LT(stored, 3000);
            EXPECT_TRUE(HasEvent(c.row, file.string() + ": " + std::to_string(stored) + " record(s) added"));
            Transfer::FinishInterruptedImports(view);
        }
        EXPECT_EQ(test::PunchCount(clockFile), 3000);
        EXPECT_EQ(DistinctPunches(), 3000);
    }
}

// A stop during the call's own import (the close, SIGTERM, End) is heard
// between two groups: the import stops there and says so, and the recovery
// stores the rest once no stop stands. A close, or an End the user gave,
// before the import keeps it from beginning at all; an End of a session that
// ended itself does not stop it.
TEST_F(InterruptedImportTest, AStopDuringTheImportEndsItBetweenTwoGroups) {
    const StopCase cases[] = {
        {&SessionState::mUnloading, false, "Import stopped by the close"},
        {&SessionState::mStopSession, false, "Import stopped by End"},
        {&SessionState::mUnloading, true, "Import stopped by the close"},
        {&SessionState::mStopSession, true, "Import stopped by End", true},
        {&SessionState::mStopSession, true, nullptr},
    };
    const auto begun = [this] {
        const auto rows = Events();
        return std::count_if(rows.begin(), rows.end(),
                             [](const auto& row) { return row.first == "Start of data transfer"; });
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "End before");
        view.lines.clear();
        const auto file = FreshPunchFile(++number);
        Globals::TcdFileName = file.string();
        Globals::RecordsInBatch = 3000;
        *c.stop = c.before;
        SessionState::mEndPressed = c.pressed;
        int groups = 0;
        Transfer::ImportPointHook = [&](Transfer::ImportPoint point, int32_t) {
            if (point == Transfer::ImportPoint::GroupStored && ++groups == 1) *c.stop = true;
        };
        const auto begunBefore = begun();
        Transfer::ImportVQ51Data("ACME", view, nullptr);
        Transfer::ImportPointHook = nullptr;
        const int stored = test::PunchCount(clockFile);
        if (!c.row) {
            *c.stop = false;
            EXPECT_EQ(stored, 3000);
            continue;
        }
        if (c.before) {
            // Nothing of the file was read, its database not even opened.
            EXPECT_EQ(stored, 0);
            EXPECT_EQ(begun(), begunBefore);
        } else {
            EXPECT_GT(stored, 0);
        }
        EXPECT_LT(stored, 3000);
        EXPECT_TRUE(HasEvent(c.row, file.string() + ": " + std::to_string(stored) + " record(s) added"));
        EXPECT_FALSE(ViewShows("Transfer for clock ACME complete"));

        // Nothing is recovered while the stop stands; the next start stores the rest.
        Transfer::FinishInterruptedImports(view);
        EXPECT_EQ(test::PunchCount(clockFile), stored);
        *c.stop = false;
        SessionState::mEndPressed = false;
        Transfer::FinishInterruptedImports(view);
        EXPECT_EQ(test::PunchCount(clockFile), 3000);
        EXPECT_EQ(DistinctPunches(), 3000);
    }
}

TEST_F(InterruptedImportTest, APunchFileOfACallCutShortIsImportedAndAMissingOneReported) {
    const std::string text = Punches(3);
    const auto file = PunchFile("10200001.TCD", text);
    const auto gone = folder().File("Files/10200002.TCD");
    // Registered when the calls opened them; no import ran.
    Transfer::RegisterPunchFile("ACME", file.string(), "F");
    Transfer::RegisterPunchFile("ACME", gone.string(), "F");

    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 3);
    EXPECT_EQ(FileText(archive), text);
    EXPECT_TRUE(HasEvent("Unfinished import completed", file.string() + ": 3 record(s) added"));
    EXPECT_TRUE(HasEvent("Unfinished import: punch file missing", gone.string()));

    // A later import of the call's own file starts from its first record.
    Globals::TcdFileName = file.string();
    Transfer::ImportVQ51Data("ACME", view, nullptr);
    EXPECT_EQ(test::PunchCount(clockFile), 6);
    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 6);
}

TEST_F(InterruptedImportTest, AnOlderClockDatabaseGetsTheBookkeepingAtItsFirstImport) {
    dao::Database::Open(clockFile.string())->Execute("DROP TABLE PunchFileImportT");
    Transfer::FinishInterruptedImports(view);
    EXPECT_FALSE(dao::Database::Open(clockFile.string())->TableExists("PunchFileImportT"));

    Import(Punch(1, "I", "08:00"));
    EXPECT_EQ(test::PunchCount(clockFile), 1);
    EXPECT_TRUE(dao::Database::Open(clockFile.string())->TableExists("PunchFileImportT"));
}

// A fingerprint call group: its files were registered when the polls opened
// them. The transfer marks them imported; a file kept out on purpose (the
// clock's log was not cleared) is never imported by the recovery.
TEST_F(InterruptedImportTest, ACallGroupIsImportedOnceAndAFileKeptOutNotAtAll) {
    const auto polled = PunchFile("10200001.TCD", Punch(1, "I", "08:00") + Punch(2, "O", "", "12:00"));
    const auto kept = PunchFile("10200002.TCD", Punch(1, "I", "09:00", "", 13));
    Transfer::RegisterPunchFile("ACME", polled.string(), "F");
    Transfer::RegisterPunchFile("ACME", kept.string(), "F");
    EXPECT_TRUE(Transfer::KeepPunchFileOut("ACME", kept.string()));

    Transfer::TransferCallGroup({polled.string()}, view, nullptr);
    EXPECT_EQ(test::PunchCount(clockFile), 2);
    // The next start.
    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 2);
    EXPECT_TRUE(std::filesystem::exists(kept));

    // Where the clock's database cannot be reached the file goes out of the recovery's way.
    const auto other = PunchFile("10200003.TCD", Punch(1, "I", "10:00", "", 14));
    Transfer::RegisterPunchFile("ACME", other.string(), "F");
    EXPECT_TRUE(Transfer::KeepPunchFileOut("NOWHERE", other.string()));
    EXPECT_TRUE(HasEventStartingWith("Punch file not withdrawn from import", other.string()));
    EXPECT_TRUE(std::filesystem::exists(other.string() + ".KEPT"));
    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 2);
    EXPECT_TRUE(HasEvent("Unfinished import: punch file missing", other.string()));
}

// A group that fails at its second record stores none of its rows; the
// recovery then stores each punch once.
TEST_F(InterruptedImportTest, ACallGroupFailingMidwayLeavesItsFilesToTheRecovery) {
    const auto first = PunchFile("10200001.TCD", Punch(1, "I", "08:00"));
    const auto second = PunchFile("10200002.TCD", Punch(1, "I", "09:00", "", 13));
    Transfer::RegisterPunchFile("ACME", first.string(), "F");
    Transfer::RegisterPunchFile("ACME", second.string(), "F");
    dao::Database::Open(clockFile.string())
        ->Execute("CREATE TRIGGER full BEFORE INSERT ON [Clock Data Table] WHEN NEW.[Card ID] = 13 "
                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");

    EXPECT_ANY_THROW(Transfer::TransferCallGroup({first.string(), second.string()}, view, nullptr));
    EXPECT_EQ(test::PunchCount(clockFile), 0);

    dao::Database::Open(clockFile.string())->Execute("DROP TRIGGER full");
    Transfer::FinishInterruptedImports(view);
    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 2);
}

// The clock's database is locked by another program when the call opens its
// file and when it imports it: a marker beside the file keeps it known, and
// the next start imports it once.
TEST_F(InterruptedImportTest, AFileThatALockedDatabaseCouldNotRegisterIsImportedLater) {
    const std::string text = Punches(3);
    const auto file = folder().WriteTextFile("ACME/03150001.TCD", text);
    auto lock = std::make_unique<test::HeldWriteLock>(clockFile, 24 * 3600 * 1000);
    Transfer::RegisterPunchFile("ACME", file.string(), "F");
    Globals::TcdFileName = file.string();
    Transfer::ImportVQ51Data("ACME", view, nullptr);
    lock.reset();
    EXPECT_EQ(test::PunchCount(clockFile), 0);
    EXPECT_TRUE(HasEventStartingWith("Punch file not registered for import", file.string() + ": "));

    Transfer::FinishInterruptedImports(view);
    Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 3);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".PENDING"));
}

// A marker that cannot be read (a link to nothing) is reported with its file
// and the cause, and left for the user; the clock's other marker and its
// registered file are still imported, once.
TEST_F(InterruptedImportTest, AMarkerThatCannotBeReadIsReportedAndTheRestRecovered) {
    install.SetDebugLogging(true);
    const auto registered = folder().WriteTextFile("ACME/03150001.TCD", Punches(2));
    Transfer::RegisterPunchFile("ACME", registered.string(), "F");
    const auto marked = folder().WriteTextFile("ACME/03150002.TCD", Punch(1, "I", "09:00", "", 13));
    {
        const test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
        Transfer::RegisterPunchFile("ACME", marked.string(), "F");
    }
    ASSERT_TRUE(std::filesystem::exists(marked.string() + ".PENDING"));
    const auto broken = folder().File("ACME/03150003.TCD.PENDING");
    std::filesystem::create_symlink(folder().File("ACME/nowhere"), broken);

    for (int start = 0; start < 2; ++start) Transfer::FinishInterruptedImports(view);
    EXPECT_EQ(test::PunchCount(clockFile), 3);
    EXPECT_FALSE(std::filesystem::exists(marked.string() + ".PENDING"));
    EXPECT_TRUE(std::filesystem::is_symlink(broken));
    EXPECT_TRUE(HasEvent("Punch file marker not read", broken.string() + ": File not found"));
    EXPECT_THAT(FileText(folder().File("Debug Logs/Debug Log - 2009-10-20.log")),
                HasSubstr("Punch file marker not read: " + broken.string() + ": File not found"));
}

// A punch file's name comes back (a year on, after the history clean-up; the
// same day, after a file was renamed out of the way) while the row of the
// older file of that name says it is finished. The new file's registration
// waits in its marker, the database locked as the call opens and imports it:
// the next start imports every punch of it, once, whatever the older row.
TEST_F(InterruptedImportTest, AFileWhoseNameCameBackIsImportedThoughTheOlderFileWasFinished) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> older;
    } cases[] = {
        {"imported, then purged",
         [this](const std::filesystem::path& file) {
             folder().WriteTextFile("ACME/" + file.filename().string(), Given(20, 2));
             Transfer::RegisterPunchFile("ACME", file.string(), "F");
             Globals::TcdFileName = file.string();
             Transfer::ImportVQ51Data("ACME", view, nullptr);
             std::filesystem::remove(file);
         }},
        {"renamed out of the way, then found missing",
         [this](const std::filesystem::path& file) {
             folder().WriteTextFile("ACME/" + file.filename().string(), Given(20, 2, true));
             Transfer::RegisterPunchFile("ACME", file.string(), "F");
             EXPECT_TRUE(Transfer::KeepPunchFileOut("NOWHERE", file.string()));
             Transfer::FinishInterruptedImports(view);
         }},
        {"finished in a table of the older program",
         [this](const std::filesystem::path& file) {
             auto database = dao::Database::Open(clockFile.string());
             database->Execute("DROP TABLE PunchFileImportT");
             database->Execute(
                 "CREATE TABLE PunchFileImportT ([Punch File] TEXT PRIMARY KEY, [Upload Type] TEXT, "
                 "[Records Imported] INTEGER NOT NULL DEFAULT 0, Finished INTEGER NOT NULL DEFAULT 0)");
             database->Execute("INSERT INTO PunchFileImportT VALUES (?, 'F', 2, -1)", {Variant(file.string())});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder().File("ACME/03150001.TCD");
        c.older(file);
        ASSERT_FALSE(std::filesystem::exists(file));

        folder().WriteTextFile("ACME/03150001.TCD", Given(31, 5));
        RegisterLocked(file);
        {
            const test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
            Globals::TcdFileName = file.string();
            Transfer::ImportVQ51Data("ACME", view, nullptr);
        }
        for (int start = 0; start < 2; ++start) Transfer::FinishInterruptedImports(view);
        EXPECT_TRUE(Conserved()) << ledger.Summary();
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".PENDING"));

        // The next case starts afresh.
        ledger = test::PunchLedger();
        std::filesystem::remove(file);
        dao::Database::Open(clockFile.string())->Execute("DELETE FROM [Clock Data Table]");
    }
}

// The session that writes a file whose registration waited in its marker
// makes it known itself, storing each punch along with the file's count (a
// HandPunch host session); the next start applies the same marker again:
// the count stays and each punch is stored once.
TEST_F(InterruptedImportTest, AMarkerAppliedAgainKeepsTheCountOfItsRegistration) {
    const auto file = folder().WriteTextFile("ACME/1020H001.TCD", Given(41, 3));
    RegisterLocked(file);
    for (int32_t record = 1; record <= 2; ++record) {
        test::AddPunch(clockFile, 40 + record, "I", classlib::DateTimeSerial(2009, 10, 20, 8, 0, 0));
        WithImports([&](auto&, PunchFileImports& imports) {
            imports.Register(file.string(), "F");
            imports.Stored(file.string(), record);
        });
    }
    for (int start = 0; start < 2; ++start) Transfer::FinishInterruptedImports(view);
    EXPECT_TRUE(Conserved()) << ledger.Summary();
}

// A marker outlives what its registration led to: a kill between a call
// group's commit and the markers' removal, or a file withdrawn (its punches
// are still on the clock) while only its marker named it. The next start
// stores nothing of it again.
TEST_F(InterruptedImportTest, AMarkerOutlivingItsRegistrationImportsNothingAgain) {
    const auto grouped = folder().WriteTextFile("ACME/03150001.TCD", Given(51, 2));
    RegisterLocked(grouped);
    const std::string marker = FileText(grouped.string() + ".PENDING");
    Transfer::TransferCallGroup({grouped.string()}, view, nullptr);
    folder().WriteTextFile("ACME/03150001.TCD.PENDING", marker);

    const auto withdrawn = folder().WriteTextFile("ACME/03150002.TCD", Given(61, 2, true));
    RegisterLocked(withdrawn);
    WithImports([&](auto&, PunchFileImports& imports) { imports.Withdraw(withdrawn.string()); });

    for (int start = 0; start < 2; ++start) Transfer::FinishInterruptedImports(view);
    EXPECT_TRUE(Conserved()) << ledger.Summary();
}

TEST_F(TransferTest, RegisteredBatchImportIsWhatTheMainWindowRuns) {
    Transfer::RegisterBatchImport();
    Globals::TcdFileName = PunchFile("1020000A.TCD", Punch(1, "I", "08:00")).string();
    BatchImport::Run("ACME", view);
    BatchImport::ImportVQ51Data = nullptr;
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));
}

// --- the transfer of a call group ---

TEST_F(TransferTest, CallGroupIsMergedSortedWrittenAndArchived) {
    folder().WriteTextFile("Data/ACME.ARC", "earlier\r\n");  // found, though ".arc" is asked for
    const auto first = PunchFile("a.TCD", Punch(1, "I", "08:00") + Punch(2, "I", "12:00", "", 13));
    const auto second = PunchFile("b.TCD", Punch(1, "O", "12:00") + Punch(2, "", "07:00", "", 13));
    Transfer::TransferCallGroup(
        {first.string(), folder().File("Files/missing.TCD").string(), second.string()}, view, nullptr);

    // By time; at the same minute "O" before "I". The toggle of badge 13 saw nothing before it.
    EXPECT_THAT(Rows(), ElementsAre("I 07:00/", "I 08:00/", "O /12:00", "I 12:00/"));
    EXPECT_EQ(FileText(archive),
              "earlier\r\n" + Archived(Punch(2, "I", "07:00", "", 13) + Punch(1, "I", "08:00") +
                                       Punch(1, "O", "", "12:00") + Punch(2, "I", "12:00", "", 13)));
    EXPECT_EQ(FileText(first), Punch(1, "I", "08:00") + Punch(2, "I", "12:00", "", 13));
    EXPECT_THAT(view.progress, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(
        Events(),
        ElementsAre(Pair("4 records in group.", ""), Pair("Start of Data Transfer", "ACME database"),
                    Pair("Data transferred to the archive file.", "The original clock file was retained.")));
    EXPECT_THAT(view.lines[0], testing::EndsWith(" 4 records in group."));
    EXPECT_THAT(view.lines[1], testing::EndsWith(" Transfer for call group complete"));
    EXPECT_EQ(view.lines[2], "");
}

TEST_F(TransferTest, EmptyCallGroupDoesNothingAndAGroupWithoutRecordsCreatesNoArchive) {
    Transfer::TransferCallGroup({}, view, nullptr);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(view.lines.empty());

    Transfer::TransferCallGroup({PunchFile("empty.TCD", "").string()}, view, nullptr);
    EXPECT_EQ(Events().front().first, "0 records in group.");
    EXPECT_TRUE(HasEvent("Data transferred to the archive file.", "The original clock file was retained."));
    EXPECT_FALSE(std::filesystem::exists(folder().File("Data/ACME.arc")));
}

TEST_F(TransferTest, CallGroupTakesTheClockNameOfTheCurrentCompany) {
    const auto file = PunchFile("a.TCD", Punch(1, "I", "08:00")).string();
    Globals::ClockName.clear();
    Transfer::TransferCallGroup({file}, view, nullptr);
    EXPECT_EQ(Globals::ClockName, "ACME");
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));

    // A company without a name gives no clock name: the transfer is cancelled.
    Globals::ClockName.clear();
    Globals::CurrentCompany = std::make_shared<Company>();
    view.lines.clear();
    const size_t events = Events().size();
    Transfer::TransferCallGroup({file}, view, nullptr);
    EXPECT_THAT(view.lines.back(),
                testing::EndsWith(" - Invalid Object: 'CurrentCompany'.  Canceling transfer."));
    EXPECT_EQ(Events().size(), events + 2);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(TransferTest, CallGroupOfAnUnknownOrUnsafeClockFailsBeforeWriting) {
    const auto file = PunchFile("a.TCD", Punch(1, "I", "08:00")).string();
    Globals::ClockName = "NOWHERE";
    EXPECT_THROW(Transfer::TransferCallGroup({file}, view, nullptr), ItemNotFoundException);
    Globals::ClockName = "../Data/ACME";
    EXPECT_THROW(Transfer::TransferCallGroup({file}, view, nullptr), classlib::ArgumentException);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(TransferTest, LunchInOfAnAtsClockCompletesItsPair) {
    for (const char* length : {"MatchMin_Break_Len", "MatchMax_Break_Len", "MatchMin_Lunch_Len"}) {
        test::SetParameter(clockFile, length, 0.5);
    }
    test::SetParameter(clockFile, "MatchMax_Lunch_Len", 1);
    const auto file = PunchFile("a.TCD", Punch(1, "O", "", "12:00") + Punch(2, "LI", "", "12:45")).string();

    Transfer::TransferCallGroup({file}, view, nullptr);
    EXPECT_THAT(Rows(), ElementsAre("O /12:00", "LI /12:45"));

    Globals::TerminalType = 2;
    Transfer::TransferCallGroup({file}, view, nullptr);
    EXPECT_THAT(Rows(), ElementsAre("O /12:00", "LI /12:45", "O /12:00", "LI /12:45", "LO 12:00/"));
}

}  // namespace
}  // namespace qv
