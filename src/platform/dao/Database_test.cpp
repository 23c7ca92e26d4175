/*
 * Runs Database and Recordset against real SQLite files made in a working folder, and checks the
 * rows stored and the Jet error numbers raised. The fixture makes a clock database and keeps one
 * connection to it open; a second connection, opened by path, shows what has really been
 * committed. Failures are caught by two helpers, one giving just the number and one the whole
 * error. Two tests put a VFS that fails or delays under a connection, and must set it up before
 * that connection opens. The last tests do without the fixture and check the schemas and the demo
 * folder instead.
 */
#include "platform/dao/Database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <fstream>

#include "platform/classlib/WaitCount.h"
#include "platform/dao/JetError.h"
#include "tests/support/FailingDiskVfs.h"
#include "tests/support/WorkingFolder.h"

namespace dao {
namespace {

using classlib::OleDate;
using classlib::RuntimeError;
using classlib::Variant;
using qv::test::WorkingFolder;

// Runs `call` and gives the Jet error number it raised (0 when none).
template <typename F>
int ErrorOf(F&& call) {
    // A call that succeeds gives 0, so comparing with 0 checks for success. An exception of
    // another type is not caught here and fails the test.
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

std::string Pragma(Database& db, const std::string& name) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.Handle(), ("PRAGMA " + name).c_str(), -1, &stmt, nullptr);
    sqlite3_step(stmt);
    std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

// Members are destroyed in reverse order, so the connection is let go before the folder that holds
// its file.
class DatabaseTest : public ::testing::Test {
  protected:
    // The file has to be made first, since Open does not create one.
    void SetUp() override {
        clockPath = folder.MakeClockDatabase("ACME");
        db = Database::Open(clockPath.string());
    }
    // Counts through a connection of its own, so rows in a transaction still open on `db` are left
    // out. The temporary Database and record set live until the end of the whole expression, long
    // enough to read the count.
    int Count(const std::string& table) {
        return Database::Open(clockPath.string())
            ->OpenRecordset(table, RecordsetType::Snapshot)
            ->RecordCount();
    }

    WorkingFolder folder;
    std::filesystem::path clockPath;
    std::shared_ptr<Database> db;
};

TEST_F(DatabaseTest, OpensOnlyExistingFilesWithTheConnectionSettings) {
    EXPECT_EQ(Pragma(*db, "journal_mode"), "wal");
    EXPECT_EQ(Pragma(*db, "synchronous"), "2");  // FULL
    // Short: the callers retry while the window runs.
    EXPECT_EQ(Pragma(*db, "busy_timeout"), "100");

    // The name has an extension, so Open looks for it just once and does not try a second name
    // with ".mdb" added.
    std::string missing = folder.File("Data/NOPE.mdb").string();
    try {
        Database::Open(missing);
        FAIL() << "opened a missing file";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), 3024);
        EXPECT_EQ(e.Description(), "Could not find file '" + missing + "'.");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    folder.WriteTextFile("notes.mdb", "this is no database at all, just some text that is long enough");
    EXPECT_EQ(ErrorOf([&] { Database::Open(folder.File("notes.mdb").string()); }), 3343);
}

// The error `call` raised, or one of number 0 when none.
template <typename F>
RuntimeError RaisedBy(F&& call) {
    // Hands the error back by value, so a test can first put things back as they were and check
    // number and text afterwards.
    try {
        call();
    } catch (const RuntimeError& e) {
        return e;
    }
    return RuntimeError(0, "no error");
}

TEST_F(DatabaseTest, ErrorsKeepJetsTextAndNameTheFileAndTheRealCause) {
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::StartsWith;
    // An empty file is no database, and opening it leaves it empty.
    const std::string empty = folder.WriteTextFile("company3.mdb", "").string();
    // The size check comes before the permission check and before SQLite is called, so both modes
    // must end in the same error.
    for (bool readOnly : {false, true}) {
        const RuntimeError e = RaisedBy([&] { Database::Open(empty, readOnly); });
        EXPECT_EQ(e.Number(), 3343);
        EXPECT_THAT(e.Description(), AllOf(StartsWith("Unrecognized database format '" + empty + "'."),
                                           HasSubstr("not a database")));
    }
    // Open throws before SQLite sees the file, so nothing is written into it and no journal
    // appears beside it.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
    EXPECT_FALSE(std::filesystem::exists(empty + "-wal"));

    // With 200 bytes the empty-file check does not apply, so "not a database" has to come by way
    // of the error SQLite reports.
    const std::string text = folder.WriteTextFile("notes.mdb", std::string(200, 'x')).string();
    EXPECT_THAT(RaisedBy([&] { Database::Open(text); }).Description(),
                AllOf(StartsWith("Unrecognized database format '" + text + "'."), HasSubstr("not a database")));

    // A table missing from the file opened.
    const RuntimeError missing = RaisedBy([&] { db->OpenRecordset("Company"); });
    // Company is a table of the company database, asked for here in a clock database. The message
    // must name the file searched, or the mix-up could not be seen from it.
    EXPECT_EQ(missing.Number(), 3078);
    EXPECT_THAT(missing.Description(),
                AllOf(StartsWith("The Microsoft Jet database engine cannot find the input table or query "
                                 "'Company'. Make sure it exists and that its name is spelled correctly."),
                      HasSubstr(clockPath.string()), HasSubstr("no such table: Company")));
}

TEST_F(DatabaseTest, AReadOnlyFolderIsAPermissionProblemNotAnotherUser) {
    namespace fs = std::filesystem;
    // The last connection to close deletes the journal files, which needs a folder that can still
    // be written.
    db.reset();
    const fs::path data = clockPath.parent_path();
    // The other user must be able to enter the folder and to read and write the file. Otherwise
    // PermissionProblem would stop at the file and never reach the folder check.
    fs::permissions(folder.Path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(clockPath, fs::perms::all, fs::perm_options::add);
    // Write goes for owner, group and others alike, because the open may run as the owner or as
    // somebody else.
    fs::permissions(data, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Root writes anywhere: the open runs as an unprivileged user then.
    const bool root = geteuid() == 0;
    // Changing the effective user is enough, as PermissionProblem asks with AT_EACCESS. The real
    // user stays root, which lets the test switch back below.
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    // The error is kept and not checked yet: user and permissions are put back first.
    const RuntimeError e = RaisedBy([&] { Database::Open(clockPath.string()); });
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    // Files cannot be removed from a folder without write permission, so it is given back before
    // the checks.
    fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(e.Number(), 3051);
    EXPECT_THAT(e.Description(),
                ::testing::AllOf(::testing::StartsWith("The Microsoft Jet database engine cannot open the file '" +
                                                       clockPath.string() + "'."),
                                 ::testing::HasSubstr("(permission denied: the folder " + data.string() +
                                                      " is read-only)")));
}

TEST_F(DatabaseTest, FindsTheFileIgnoringCaseWithBackslashesAndWithoutExtension) {
    std::string base = folder.Path().string();
    // The first path differs from the file ACME.mdb in case. The second has backslashes and no
    // extension, so "ACME" is not found and "ACME.mdb" is tried next. The third is exact. The
    // folder "Data" is spelled exactly in each.
    for (const std::string& path : {base + "/Data/acme.MDB", base + "\\Data\\ACME", base + "/Data/ACME.mdb"})
        EXPECT_TRUE(Database::Open(path)->TableExists("Clock Data Table")) << path;
}

TEST_F(DatabaseTest, TableRecordsetAddsRowsToATableWithBlanksInItsName) {
    // Brackets and case must both be ignored to find the table, and a bare table name with no type
    // given opens as table type.
    auto rs = db->OpenRecordset("[CLOCK DATA TABLE]");
    EXPECT_EQ(rs->Type(), RecordsetType::Table);
    rs->AddNew();
    Variant counter = rs->Field("Counter");  // numbered before Update
    rs->SetField("Punch", 7);
    rs->SetField("card id", 1234.0);  // a double into a whole-number column
    rs->SetField("Punch Type", "V");
    rs->SetField("Date In", OleDate(45300.0));
    rs->SetField("Time In", OleDate(0.5));
    rs->SetField("Department", Variant::Null());
    rs->SetField("Vacation", 8.0);
    rs->Update();

    auto check = db->OpenRecordset("SELECT * FROM [Clock Data Table]", RecordsetType::Snapshot);
    ASSERT_EQ(check->RecordCount(), 1);
    // The number read before Update must be the one stored, so a caller may use it while the row
    // is still pending.
    EXPECT_EQ(check->Field("Counter"), counter);
    EXPECT_EQ(check->Field("Punch"), Variant(7));
    EXPECT_EQ(check->Field("Card ID"), Variant(1234));
    EXPECT_EQ(check->Field("Punch Type"), Variant("V"));
    EXPECT_EQ(check->Field("Date In"), Variant(OleDate(45300.0)));  // whole REAL reads back as a date
    EXPECT_EQ(check->Field("Time In"), Variant(OleDate(0.5)));
    EXPECT_TRUE(check->Field("Department").IsNull());
    EXPECT_TRUE(check->Field("Date Out").IsNull());
    EXPECT_EQ(check->Field("Vacation"), Variant(8.0));
    EXPECT_TRUE(check->Field("Tips").IsNull());

    // The next row gets the next number, also when the number is read first.
    rs->AddNew();
    Variant next = rs->Field("counter");
    rs->Update();
    EXPECT_EQ(next, Variant(counter.AsInteger() + 1));
    // Update on an added row leaves the current record where it was, so the bookmark is needed to
    // reach the new row.
    rs->SetBookmark(rs->LastModified());
    EXPECT_EQ(rs->Field("Counter"), next);

    // Rows of one shape reuse one prepared INSERT, also past a schema change and a refused row.
    db->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.Punch = 9 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Punch 9 makes the trigger raise, punch 10 passes. CancelUpdate drops the refused row's
    // pending values before the next AddNew.
    for (int punch : {9, 10}) {
        rs->AddNew();
        rs->SetField("Punch", punch);
        if (punch == 9) {
            EXPECT_THROW(rs->Update(), std::exception);
            rs->CancelUpdate();
        } else {
            rs->Update();
        }
    }
    // Punch 7 from the first row lies below the limit and 9 was refused, which leaves 10 as the
    // one match.
    EXPECT_EQ(db->OpenRecordset("SELECT Punch FROM [Clock Data Table] WHERE Punch >= 9", RecordsetType::Snapshot)
                  ->RecordCount(),
              1);
}

TEST_F(DatabaseTest, MovesEditsDeletesAndReportsNoCurrentRecord) {
    for (int badge : {1, 2, 3})
        WorkingFolder::Insert(clockPath, "Employee Table", {{"Card ID", badge}, {"Name", "E"}});
    auto rs = db->OpenRecordset("Employee Table", RecordsetType::Dynaset);
    // A record set with rows opens on its first one, so no MoveFirst is needed.
    EXPECT_FALSE(rs->Bof());
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Field("Card ID"), Variant(1));

    rs->MoveNext();
    rs->Edit();
    rs->SetField("Name", "Two");
    EXPECT_EQ(rs->Field("Name"), Variant("Two"));  // the pending value
    rs->Update();
    rs->MoveNext();
    rs->Edit();
    rs->SetField("Name", "dropped");
    rs->CancelUpdate();
    EXPECT_EQ(rs->Field("Name"), Variant("E"));
    // Moving off the last row is allowed and ends at EOF; a further MoveNext from there raises an
    // error, as checked below.
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    rs->AddNew();  // a row added at EOF leaves the record set there
    rs->SetField("Card ID", 4);
    rs->Update();
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(ErrorOf([&] { rs->Field("Name"); }), JetError::kNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), JetError::kNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { rs->Edit(); }), JetError::kNoCurrentRecord);
    // With no Edit or AddNew begun, Update complains about that and not about the missing current
    // record.
    EXPECT_EQ(ErrorOf([&] { rs->Update(); }), JetError::kUpdateWithoutEdit);

    // Delete does not move on: the position stays on the deleted row, whose fields cannot be read,
    // until a move leaves it. The count drops from 4 to 3.
    rs->MoveFirst();
    rs->Delete();
    EXPECT_EQ(ErrorOf([&] { rs->Field("Name"); }), JetError::kRecordDeleted);
    rs->MoveNext();
    EXPECT_EQ(rs->Field("Name"), Variant("Two"));
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->MovePrevious();
    EXPECT_TRUE(rs->Bof());  // the deleted first row is passed over

    // The Database pointer is a temporary while the record set is used further on, so this relies
    // on OpenRecordset handing shared_from_this to the record set.
    auto after =
        Database::Open(clockPath.string())->OpenRecordset("SELECT [Card ID], Name FROM [Employee Table]");
    EXPECT_EQ(after->RecordCount(), 3);
    EXPECT_EQ(after->Field("Name"), Variant("Two"));
    after->MoveLast();
    EXPECT_EQ(after->Field("Card ID"), Variant(4));
}

TEST_F(DatabaseTest, EmptyRecordsetIsAtBothEnds) {
    auto rs =
        db->OpenRecordset("SELECT * FROM Templates WHERE Id = ?", RecordsetType::ForwardOnly, {Variant(7)});
    EXPECT_TRUE(rs->Eof());
    EXPECT_TRUE(rs->Bof());
    EXPECT_EQ(rs->RecordCount(), 0);
    // MoveFirst fails because there is no row. MovePrevious gives a different error, because a
    // forward-only record set cannot go back at all.
    EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }), JetError::kNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { rs->MovePrevious(); }), JetError::kInvalidOperation);
}

TEST_F(DatabaseTest, FindsByCriteriaOrPredicate) {
    // Two rows share badge 5 and differ in finger, and their Pass values differ only in case. That
    // lets one search match a single row and another match both.
    int64_t first =
        WorkingFolder::Insert(clockPath, "Templates", {{"BadgeId", 5}, {"FingerIndex", 1}, {"Pass", "Abc"}});
    WorkingFolder::Insert(clockPath, "Templates", {{"BadgeId", 6}, {"FingerIndex", 1}, {"Pass", "x"}});
    int64_t third =
        WorkingFolder::Insert(clockPath, "Templates", {{"BadgeId", 5}, {"FingerIndex", 2}, {"Pass", "ABC"}});
    auto rs = db->OpenRecordset("Templates", RecordsetType::Dynaset);

    // Finger 2 rules out the first row and badge 5 the second, so the third is found.
    EXPECT_TRUE(rs->FindFirst("([BadgeId]=? AND [FingerIndex]=?)", {Variant(5), Variant(2)}));
    // Insert returns a 64-bit row id while the field reads back as a 32-bit number, hence the
    // cast.
    EXPECT_EQ(rs->Field("Id"), Variant(static_cast<int32_t>(third)));
    // The position is on the third row now. FindFirst starts again from the top and so comes back
    // to the first.
    EXPECT_TRUE(rs->FindFirst("Pass = 'abc'"));  // text ignores case, as in Jet
    EXPECT_EQ(rs->Field("Id"), Variant(static_cast<int32_t>(first)));
    // FindNext looks after the current row, passes over "x" and stops at the third.
    EXPECT_TRUE(rs->FindNext("Pass = 'abc'"));
    EXPECT_EQ(rs->Field("Id"), Variant(static_cast<int32_t>(third)));
    EXPECT_FALSE(rs->FindNext("Pass = 'abc'"));
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(rs->Field("Id"), Variant(static_cast<int32_t>(third)));  // stays put

    EXPECT_TRUE(rs->FindFirst([](Recordset& r) { return r.Field("Pass") == Variant("x"); }));
    EXPECT_EQ(rs->Field("BadgeId"), Variant(6));
    // A find that succeeds clears the NoMatch left by the failed one above.
    EXPECT_FALSE(rs->NoMatch());
    // A name that is no column is taken for a parameter without a value, as in Jet, hence this
    // error number.
    EXPECT_EQ(ErrorOf([&] { rs->FindFirst("Nope = 1"); }), JetError::kTooFewParameters);
}

TEST_F(DatabaseTest, DynasetOnOneTableCanChangeItsRows) {
    // The row is stored with "O" and looked for with "o", so the comparison with a bound value
    // must ignore case too.
    WorkingFolder::Insert(
        clockPath, "Clock Data Table",
        {{"Card ID", 9}, {"Punch Type", "O"}, {"Date Out", OleDate(45300.0)}, {"Time Out", OleDate(0.4)}});
    auto rs = db->OpenRecordset("SELECT * FROM [CLOCK DATA TABLE] WHERE [Punch Type] = ? AND [Card ID] = ?",
                                RecordsetType::Dynaset, {Variant("o"), Variant(9)});
    ASSERT_TRUE(rs->Updatable());
    ASSERT_FALSE(rs->Eof());
    rs->Edit();
    rs->SetField("Punch Type", "BO");
    // Field gives pending values during an edit, so both out fields must be copied before they are
    // emptied below. In the other order the in fields would receive Null.
    rs->SetField("Date In", rs->Field("Date Out"));
    rs->SetField("Time In", rs->Field("Time Out"));
    rs->SetField("Date Out", Variant());
    rs->SetField("Time Out", Variant::Null());
    rs->Update();

    // The row's type is "BO" now and no longer fits the query it was edited through, so the check
    // reads the table without a condition.
    auto check =
        db->OpenRecordset("SELECT [Punch Type], [Date In], [Time In], [Date Out] FROM [Clock Data Table]",
                          RecordsetType::Snapshot);
    EXPECT_EQ(check->Field("Punch Type"), Variant("BO"));
    EXPECT_EQ(check->Field("Date In"), Variant(OleDate(45300.0)));
    EXPECT_EQ(check->Field("Time In"), Variant(OleDate(0.4)));
    EXPECT_TRUE(check->Field("Date Out").IsNull());
}

TEST_F(DatabaseTest, ReadOnlyRecordsetsRefuseChanges) {
    WorkingFolder::Insert(clockPath, "Employee Table", {{"Card ID", 1}, {"Active", true}});
    WorkingFolder::Insert(clockPath, "Templates", {{"BadgeId", 1}});
    struct Case {
        std::string source;
        RecordsetType type;
    };
    // The first two cases are read-only by their type. The last two ask for a dynaset, but grouped
    // or joined rows do not stand for single rows of one table.
    for (const Case& c :
         {Case{"Templates", RecordsetType::Snapshot},
          Case{"SELECT * FROM Templates", RecordsetType::ForwardOnly},
          Case{"SELECT BadgeId, count(*) AS n FROM Templates GROUP BY BadgeId", RecordsetType::Dynaset},
          Case{"SELECT Templates.*, [Employee Table].Name FROM Templates LEFT JOIN [Employee Table] "
               "ON Templates.BadgeId = [Employee Table].[Card ID]",
               RecordsetType::Dynaset}}) {
        auto rs = db->OpenRecordset(c.source, c.type);
        EXPECT_FALSE(rs->Updatable()) << c.source;
        EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), JetError::kReadOnly) << c.source;
    }
    EXPECT_EQ(ErrorOf([&] { db->OpenRecordset("SELECT * FROM Templates", RecordsetType::Table); }),
              JetError::kInvalidOperation);
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
    // Runs on the fixture's connection, so the insert belongs to whatever transaction is open
    // there.
    auto add = [&](int badge) {
        db->Execute("INSERT INTO [Employee Table] ([Card ID]) VALUES (?)", {Variant(badge)});
    };
    db->BeginTrans();
    add(1);
    db->CommitTrans();
    db->BeginTrans();
    add(2);
    // With the WAL journal a reader is not blocked by the open write transaction; it reads the
    // last committed state, which holds badge 1.
    EXPECT_EQ(Count("Employee Table"), 1);  // another connection does not see it yet
    db->Rollback();
    EXPECT_EQ(Count("Employee Table"), 1);

    db->BeginTrans();
    add(3);
    // At depth 1 this sets SAVEPOINT dao_1 and the depth becomes 2. The rollback below goes back
    // to dao_1, releases it and returns to depth 1, so CommitTrans then runs a real COMMIT that
    // keeps badge 3 without 4.
    db->BeginTrans();
    add(4);
    db->Rollback();  // the inner one only
    db->CommitTrans();
    auto rs = db->OpenRecordset("SELECT [Card ID] FROM [Employee Table] ORDER BY [Card ID]");
    // Badges 1 and 3 are left; 2 and 4 were rolled back.
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->MoveLast();
    EXPECT_EQ(rs->Field(0), Variant(3));

    // The depth is 0 again after the outer commit, so both calls are refused before any SQL runs.
    EXPECT_EQ(ErrorOf([&] { db->CommitTrans(); }), JetError::kNoTransaction);
    EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), JetError::kNoTransaction);
}

TEST_F(DatabaseTest, ACommitThatFailsOnTheDiskIsRolledBackAndTheNextTransactionStartsAfresh) {
    // A connection takes its VFS when it opens, so this comes before Open. Declared first, it also
    // outlives `failing`.
    qv::test::FailingDiskVfs disk;
    auto failing = Database::Open(clockPath.string());
    const std::string insert = "INSERT INTO [Employee Table] ([Card ID]) VALUES (?)";
    failing->BeginTrans();
    failing->Execute(insert, {Variant(1)});
    // In WAL mode a commit writes the changed pages to the "-wal" file, so the failure is aimed
    // there and strikes in COMMIT.
    disk.FailNextWrite(clockPath.string() + "-wal");
    // The error leaves CommitTrans before it lowers the depth, so the depth is still 1 when
    // Rollback is called.
    EXPECT_NE(ErrorOf([&] { failing->CommitTrans(); }), 0);
    EXPECT_TRUE(disk.Failed());
    // SQLite rolled it back itself: the rollback the caller asks for finds it gone.
    EXPECT_EQ(ErrorOf([&] { failing->Rollback(); }), 0);
    // Rollback saw that SQLite was back in autocommit mode and set the depth to 0 without running
    // ROLLBACK. Were it still 1, the next BeginTrans would set a savepoint where a transaction is
    // needed.
    EXPECT_EQ(failing->TransactionDepth(), 0);
    failing->BeginTrans();
    failing->Execute(insert, {Variant(2)});
    failing->CommitTrans();
    EXPECT_EQ(Count("Employee Table"), 1);
}

// A commit's sync on the window thread: its kernel work, which a busy disk's
// queue stretches, runs on the thread's CPU clock, and is the disk's time to
// the wait watch, also after a stop.
bool gStopDue = false;

TEST_F(DatabaseTest, ACommitsSyncIsTheDisksTimeToTheWaitWatch) {
    qv::test::FailingDiskVfs disk;
    // Hides the fixture's `db`, which was opened before the disk above was set up.
    auto db = Database::Open(clockPath.string());
    namespace fs = std::filesystem;
    // The process number keeps test runs going on at the same time out of each other's report.
    const fs::path report = fs::temp_directory_path() / ("database-watch-" + std::to_string(::getpid()) + ".txt");
    fs::remove(report);
    gStopDue = true;
    // gStopDue stands outside the test so that this lambda can read it without a capture.
    classlib::SetStopProbe([] { return gStopDue; });
    classlib::ArmWatch(report.string());
    // With synchronous=FULL the commit of a single INSERT syncs the journal, so the 200 ms of work
    // fall inside the Execute below.
    disk.WorkInNextSync(std::chrono::milliseconds(200));
    db->Execute("INSERT INTO [Employee Table] ([Card ID]) VALUES (?)", {Variant(1)});
    classlib::ArmWatch("");
    // gStopDue stays true, so the probe is taken out before later tests in this process could hear
    // a stop.
    classlib::SetStopProbe(nullptr);
    std::ifstream in(report);
    const std::string findings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A report that was never written cannot be opened and reads as empty as well, which counts as
    // no finding.
    EXPECT_EQ(findings, "");
    EXPECT_EQ(Count("Employee Table"), 1);
    fs::remove(report);
}

// What a punch runs: a transaction, a table record set adding one row, the stamp.
void StorePunch(Database& db, int punch) {
    // When Update raises an error, the exception leaves with the transaction still open, and the
    // caller must call Rollback.
    db.BeginTrans();
    auto rows = db.OpenRecordset("Clock Data Table", RecordsetType::Table);
    rows->AddNew();
    rows->SetField("Punch", punch);
    rows->Update();
    db.CommitTrans();
    // IS NOT also compares with Null, so a stamp not yet set is written, while one that already
    // has this value is left alone and changes no row.
    db.Execute("UPDATE CompanyInfoT SET [Clock Table Updated] = ? WHERE [Clock Table Updated] IS NOT ?",
               {Variant(OleDate(45300.0)), Variant(OleDate(45300.0))});
}

TEST_F(DatabaseTest, EachStatementIsPreparedOncePerConnectionAndRunsAgainAfterAnError) {
    StorePunch(*db, 1);
    // The first punch has prepared each text it needs, so the count must not grow with the next
    // three.
    const int afterFirst = db->PreparedCount();
    // Prepared only resets and returns the statement; no transaction begins here. The pointer is
    // good until the kept set is dropped, so it is compared before the loop below fills that set.
    sqlite3_stmt* begin = db->Prepared("BEGIN IMMEDIATE").Handle();
    for (int punch : {2, 3, 4}) StorePunch(*db, punch);
    EXPECT_EQ(db->PreparedCount(), afterFirst);
    EXPECT_EQ(db->Prepared("BEGIN IMMEDIATE").Handle(), begin);

    // A refused row leaves its statement usable for the next one, and the rollback still works.
    db->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.Punch = 9 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string insert = "INSERT INTO [Clock Data Table] (Punch) VALUES (?)";
    db->BeginTrans();
    // The trigger's ABORT undoes the one statement and leaves the transaction open, so the
    // Rollback after it still has work to do.
    EXPECT_THROW(db->Execute(insert, {Variant(9)}), RuntimeError);
    db->Rollback();
    EXPECT_THROW(StorePunch(*db, 9), RuntimeError);
    // Ends the transaction that StorePunch left open when punch 9 was refused.
    db->Rollback();
    EXPECT_EQ(db->Execute(insert, {Variant(10)}), 1);
    StorePunch(*db, 11);
    // Punches 1 to 4, 10 and 11 are stored; 9 was refused twice.
    EXPECT_EQ(Count("Clock Data Table"), 6);

    // A kept statement holds no snapshot: rows another connection adds are seen at once.
    EXPECT_TRUE(db->TableExists("Clock Data Table"));
    Database::Open(clockPath.string())->Execute(insert, {Variant(12)});
    EXPECT_EQ(db->OpenRecordset("Clock Data Table")->RecordCount(), 7);

    // Texts with values in them do not pile up; a text that does not prepare is not kept.
    for (int i = 0; i < 3 * static_cast<int>(Database::kMaxPrepared); ++i)
        db->Execute("SELECT " + std::to_string(i));
    // The loop ran 192 texts past a limit of 64, so the kept set was dropped on the way. The bad
    // text fails while it is prepared, before it could be stored, and the next punch prepares its
    // own statements again.
    EXPECT_THROW(db->Execute("SELEC 1"), RuntimeError);
    StorePunch(*db, 13);
    EXPECT_EQ(Count("Clock Data Table"), 8);
}

TEST_F(DatabaseTest, ValuesGoInAndComeBackByColumnType) {
    db->Execute(
        "INSERT INTO [Employee Table] ([Card ID], Name, Active, [Home Department]) VALUES (?, ?, ?, ?)",
        {Variant(1), Variant("Zo\xeb"), Variant(true), Variant::Null()});
    auto rs = db->OpenRecordset("Employee Table");
    EXPECT_EQ(rs->Field("Active"), Variant(-1));  // Jet's True
    rs->AddNew();
    rs->SetField("Active", false);
    rs->SetField("SchedNo", Variant());  // Empty stores Null
    rs->Update();
    EXPECT_EQ(db->OpenRecordset("SELECT Active FROM [Employee Table] WHERE SchedNo IS NULL AND Active = 0")
                  ->RecordCount(),
              1);
    // The row added above did not become the current one, so this still reads the first row.
    EXPECT_EQ(rs->Field("Name"), Variant("Zo\xeb"));  // 8-bit text unchanged
    EXPECT_TRUE(rs->Field("Home Department").IsNull());
    // The first row holds -1 and the second 0, so one row changes.
    EXPECT_EQ(db->Execute("UPDATE [Employee Table] SET Name = ? WHERE Active <> 0", {Variant("A")}), 1);
    EXPECT_EQ(db->RecordsAffected(), 1);

    rs->Edit();
    // A value that cannot be converted is refused at once, and the edit stays open for the next
    // SetField. Text with blanks around a number is accepted.
    EXPECT_EQ(ErrorOf([&] { rs->SetField("Home Department", "ten"); }), JetError::kConversionError);
    rs->SetField("Home Department", " 10 ");
    rs->Update();
    EXPECT_EQ(rs->Field("Home Department"), Variant(10));
}

TEST_F(DatabaseTest, MissingTablesAndFieldsGiveJetErrors) {
    WorkingFolder::Insert(clockPath, "Employee Table", {{"Card ID", 1}});
    auto rs = db->OpenRecordset("Employee Table");
    try {
        rs->Field("Nope");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), 3265);
        EXPECT_EQ(e.Description(), "Item not found in this collection.");
    }
    EXPECT_EQ(rs->Field("CARD ID"), rs->Field("card id"));
    // A bare table name and a table inside a SELECT must lead to the same error.
    EXPECT_EQ(ErrorOf([&] { db->OpenRecordset("No Such Table"); }), JetError::kTableNotFound);
    EXPECT_EQ(ErrorOf([&] { db->OpenRecordset("SELECT * FROM [No Such Table]"); }), JetError::kTableNotFound);
    EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE FROM Nowhere"); }), JetError::kTableNotFound);
    // Execute takes one statement; a second one in the text is refused, not silently skipped.
    EXPECT_EQ(ErrorOf([&] { db->Execute("SELECT 1; SELECT 2"); }), JetError::kTextAfterStatement);
    // A placeholder without a value is an error and does not store Null.
    EXPECT_EQ(ErrorOf([&] { db->Execute("INSERT INTO Templates (BadgeId) VALUES (?)"); }),
              JetError::kTooFewParameters);

    db->Execute("INSERT INTO Templates (Id) VALUES (5)");
    EXPECT_EQ(ErrorOf([&] { db->Execute("INSERT INTO Templates (Id) VALUES (5)"); }),
              JetError::kDuplicateKey);

    // The record set still exists, but the handle is gone, so using it or the Database raises the
    // error for an invalid object.
    db->Close();
    EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), JetError::kObjectInvalid);
    EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE FROM Templates"); }), JetError::kObjectInvalid);
}

TEST(SchemaTest, EveryDatabaseLoadsWithTheTablesTheSystemUses) {
    WorkingFolder folder;
    struct Case {
        std::filesystem::path file;
        std::vector<std::string> sources;
    };
    // Each source names the columns a table must have, so a column missing from a schema makes the
    // opening fail. Level4T and Level5T are opened by table name alone.
    std::vector<Case> cases = {
        {folder.MakeCompanyDatabase(),
         {"SELECT Company, [Clock Name], [Clock Table Updated], Directory, [Current Start Date], [Pay Period "
          "Type], "
          "[Current Start Time], CustomDays FROM Company",
          "SELECT LocationID, LocationName, LocationPhone, SelectToDial, DialTime, DialType, UploadType FROM "
          "PollT",
          "SELECT ClockName, DayofWeek, Time, DayCounter FROM ScheduleTransactionsT"}},
        {folder.MakeClockDatabase("ACME"),
         {"SELECT Punch, [Card ID], Department, JobNumber, Level4, Level5, [Punch Type], [Date In], [Time "
          "In], "
          "[Date Out], [Time Out], Tips, Advances, Other, Sick, Vacation, Personal, Bonus, Holiday, "
          "Quantity, "
          "Counter, ALunch FROM [Clock Data Table]",
          "SELECT [Clock Table Updated], [Current Start Date], [Pay Period Type], CustomDays FROM "
          "CompanyInfoT",
          "SELECT [Card ID], Name, Active, [Home Department], DefaultAssignment, SchedNo FROM [Employee "
          "Table]",
          "SELECT MatchMin_Break_Len, MatchMax_Break_Len, MatchMin_Lunch_Len, MatchMax_Lunch_Len, "
          "MatchMax_Shift_Len, StartWeek FROM ParametersT",
          "SELECT Department FROM DeptCodes", "SELECT JobNumber FROM JobCodes", "Level4T", "Level5T",
          "SELECT Id, BadgeID, FingerIndex, Template, Pass, Privilege FROM Templates",
          "SELECT ID, Task, ClockID, BadgeID FROM ClockTasks",
          "SELECT ID, Begin, RecurringFlag, RoundingFlag, RoundInMins, RoundOutMins FROM SchedulesT",
          "SELECT ScheduleID, Sequence, StartTime, EndTime FROM ScheduleItemT",
          "SELECT EnrollmentCardId, EnrollmentId, Number FROM EnrollmentCards",
          "SELECT EnrollmentTemplateId, EnrollmentId, [Index], Data FROM EnrollmentTemplates"}},
        {folder.MakeLogDatabase(),
         {"SELECT Counter, DateTime, ClockName, ClockNumber, EventType, EventDes FROM LogTable"}},
        {folder.MakeLanguageDatabase(),
         {"SELECT LanguageName, ObjectType, ObjectName, ItemName, DesiredText FROM Language"}},
        {folder.MakeSettingsDatabase(), {"SELECT Setting, Value FROM UserSettingsT"}},
    };
    for (const Case& c : cases) {
        auto db = Database::Open(c.file.string());
        // The sources are just opened, as snapshots, so tables without rows pass too.
        for (const std::string& source : c.sources)
            EXPECT_NO_THROW(db->OpenRecordset(source, RecordsetType::Snapshot)) << c.file << ": " << source;
    }
    EXPECT_EQ(cases[0].file.filename(), "company3.mdb");
    EXPECT_EQ(cases[1].file, folder.File("Data/ACME.mdb"));
}

TEST(SchemaTest, NamesCompareIgnoringCaseWhereJetDid) {
    WorkingFolder folder;
    folder.MakeCompanyDatabase();
    folder.MakeClockDatabase("ACME");
    folder.AddCompany("Acme Corp", "ACME");
    auto db = Database::Open(folder.File("company3.mdb").string());
    // The clock name is stored as "ACME" and asked for as "acme", so the column itself has to
    // compare without case.
    auto rs = db->OpenRecordset("SELECT Directory FROM Company WHERE [Clock Name] = ?",
                                RecordsetType::ForwardOnly, {Variant("acme")});
    // Stops the test here when nothing matched, since reading a field at EOF would raise an error.
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Field("Directory"), Variant(folder.File("Data").string()));
}

TEST(DemoFolderTest, TheDemoDatabasesOpenAndReadBack) {
    WorkingFolder folder;
    // The script is found from the schema folder given at build time. Both paths are quoted for
    // the shell, and its normal output is dropped while error messages still show.
    std::string script = (std::filesystem::path(QV_SCHEMA_DIR) / "../demo/make-working-folder").string();
    ASSERT_EQ(
        std::system(("bash '" + script + "' '" + folder.File("work").string() + "' >/dev/null").c_str()), 0);

    auto company = Database::Open(folder.File("work/COMPANY3.MDB").string());
    auto rs = company->OpenRecordset("Company");
    EXPECT_EQ(rs->Field("Current Start Date"), Variant(OleDate(45292.0)));  // 1 January 2024
    // The path is put together from the company's own row, so this also checks that the demo's
    // Directory and Clock Name lead to a file that opens.
    auto clock = Database::Open(rs->Field("Directory").AsString() + "/" + rs->Field("Clock Name").AsString());
    EXPECT_GT(clock->OpenRecordset("Employee Table")->RecordCount(), 0);
    auto poll = company->OpenRecordset("PollT");
    // A time is a fraction of a day: 8 hours of 24 is about 0.333.
    EXPECT_EQ(poll->Field("DialTime"), Variant(OleDate(8.0 / 24)));
    EXPECT_EQ(poll->Field("SelectToDial"), Variant(-1));
    // Opening is check enough, as Open already reads the schema.
    for (const char* name : {"TCLOG.MDB", "Language.mdb"})
        EXPECT_NO_THROW(Database::Open(folder.File(std::string("work/") + name).string()));
}

}  // namespace
}  // namespace dao
