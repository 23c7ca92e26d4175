#include "anviz_handpunch/RsiPunchFile.h"

#include "anviz_handpunch/BadPunchCount.h"
#include "anviz_handpunch/RsiStoredPunches.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/StepErrors.h"
#include "platform/classlib/Paths.h"
#include "platform/dao/Database.h"
#include "records/HostImport_test.h"
#include "records/PunchSync.h"
#include "records/TransferFiles.h"

// What this test program puts on the disk, while `recording`: every sync
// reaches the system through these two calls.
namespace {
bool recording = false;
std::vector<std::string> synced;

int Synced(const char* call, int fd) {
    using Sync = int (*)(int);
    const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, call));
    const int result = real(fd);
    if (recording && result == 0) {
        std::error_code ec;
        synced.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string());
    }
    return result;
}
}  // namespace

extern "C" int fsync(int fd) {
    return Synced("fsync", fd);
}
extern "C" int fdatasync(int fd) {
    return Synced("fdatasync", fd);
}

namespace qv {
namespace {

namespace fs = std::filesystem;

class RsiPunchFileTest : public test::HostImport<3> {
  protected:
    ~RsiPunchFileTest() override { recording = false; }
    fs::path Work() const { return fs::path(Globals::GetWorkingDirectory()); }
    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    bool WasSynced(const fs::path& path) const {
        const std::string wanted = fs::weakly_canonical(path).string();
        for (const std::string& each : synced)
            if (each == wanted) return true;
        return false;
    }
};

// A record kept raw in BADPUNCH.TXT is noted as its reader's last on the
// disk before BADPUNCH.TXT takes it, and counts as kept only once
// BADPUNCH.TXT holds it: a stop between the two leaves it to be kept when its
// reader sends it again. The note holds while the reader's row is the one it
// was made with; a later row makes it old.
TEST_F(RsiPunchFileTest, ARecordKeptInBadPunchIsItsReadersLastOnceBadPunchTookIt) {
    fs::remove_all(Work() / "ACME");
    // Reader 3, 20 October 2009 12:24:31, badge 12345, key 0x11.
    const std::string record = std::string("\0\0\0", 3) + "\x1F\x18\x0C\x14\x0A\x09" + std::string(1, '\0') +
                               std::string("\x00\x00\x01\x23\x45", 5) + "\x11" + std::string(4, '\0');
    const auto key = RsiStoredPunches::KeyOf(3, record);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->moment, "09-10-20 12:24:31");
    EXPECT_EQ(key->badge, "0000012345");
    RsiStoredPunches readers(Transfer::ClockDatabase);

    synced.clear();
    recording = true;
    const int64_t before = Transfer::BadPunchLength();
    RsiStoredPunches::KeepInBadPunch("4:10.0.0.3#3", record, 0, "Hex: 1F 18");
    recording = false;
    EXPECT_TRUE(WasSynced(Work() / "ACME" / RsiStoredPunches::kKeptFile));
    auto last = readers.Find("4:10.0.0.3#3");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->record, RsiStoredPunches::HexOf(record));
    EXPECT_TRUE(last->keptInBadPunch);
    EXPECT_FALSE(last->asked);
    // Another entry's reader of that address is another reader.
    EXPECT_FALSE(readers.Find("4:10.0.0.4#3"));

    // The stop came before BADPUNCH.TXT took it.
    Transfer::CutBadPunchBack(before);
    EXPECT_FALSE(readers.Find("4:10.0.0.3#3"));

    // Kept again, then a record stored from the reader: the note is old.
    RsiStoredPunches::KeepInBadPunch("4:10.0.0.3#3", record, 0, "Hex: 1F 18");
    readers.Prepare();
    readers.Remember("4:10.0.0.3#3", "other", 1);
    last = readers.Find("4:10.0.0.3#3");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->record, RsiStoredPunches::HexOf("other"));
    EXPECT_FALSE(last->keptInBadPunch);
}

// The reader's row when the session ends says whether it was asked for its
// next record; a database another program holds locked has it noted beside
// it, tied to the row it would have changed. The event log has the first
// such note of each session.
TEST_F(RsiPunchFileTest, AReadersRowIsSavedBesideALockedDatabaseUntilTheRowChanges) {
    fs::remove_all(Work() / "ACME");
    StepErrors::NewSession();
    const auto noted = [&] {
        const auto rows = Events();
        return std::count_if(rows.begin(), rows.end(), [](const auto& row) {
            return row.first == "Step Error" && row.second.find("noted beside the database") != std::string::npos;
        });
    };
    RsiStoredPunches readers(Transfer::ClockDatabase);
    readers.Prepare();
    readers.Remember("3:COM2#1", "first", 4);
    readers.Save("3:COM2#1", {RsiStoredPunches::HexOf("first"), true, 4});
    auto last = readers.Find("3:COM2#1");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->asked);
    EXPECT_EQ(last->serial, 5);
    EXPECT_EQ(noted(), 0);

    const auto savedLocked = [&](const std::string& reader, const std::string& record, int64_t serial) {
        readers.Remember(reader, record, serial);
        const auto other = dao::Database::Open(Transfer::ClockDatabase->Name().string());
        other->BeginTrans();
        readers.Save(reader, {RsiStoredPunches::HexOf(record), true, serial});
        other->Rollback();
    };
    savedLocked("3:COM2#1", "second", 6);
    last = readers.Find("3:COM2#1");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->asked);
    EXPECT_EQ(last->record, RsiStoredPunches::HexOf("second"));
    EXPECT_EQ(noted(), 1);
    // Another reader noted in the same session: no second row.
    savedLocked("3:COM2#2", "third", 8);
    EXPECT_TRUE(readers.Find("3:COM2#2")->asked);
    EXPECT_EQ(noted(), 1);
    // The next session has its own.
    StepErrors::NewSession();
    savedLocked("3:COM2#2", "fourth", 9);
    EXPECT_EQ(noted(), 2);

    readers.Remember("3:COM2#1", "second", 7);
    EXPECT_FALSE(readers.Find("3:COM2#1")->asked);
}

// "System Error" is said once for each failure of the database's syncs: not
// again while they go on failing, but again for a failure after one succeeded.
TEST_F(RsiPunchFileTest, EachNewFailureOfTheSyncsIsInTheEventLog) {
    const auto said = [&] {
        const auto rows = Events();
        return std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.first == "System Error"; });
    };
    RsiPunchFile punches;
    punches.SyncFailed("did not reach the disk within 10 seconds");
    punches.Close();
    punches.SyncFailed("did not reach the disk within 10 seconds");
    punches.Close();
    EXPECT_EQ(said(), 1);

    const auto ticket = PunchSync::Sync(Transfer::ClockDatabase);
    ASSERT_TRUE(punches.AwaitSync(*ticket, std::chrono::seconds(10), false));
    EXPECT_TRUE(punches.SyncFailure().empty());
    punches.SyncFailed("Input/output error");
    punches.Close();
    ASSERT_EQ(said(), 2);
    EXPECT_EQ(Events().back(), std::make_pair(std::string("System Error"), std::string("Input/output error")));
}

// A kill may stop a punch's move from its file to BADPUNCH.TXT after any
// step, and a clerk may change BADPUNCH.TXT before the next session: delete a
// line above, rename the file, or have kept an earlier punch of the same
// bytes there before the move. The next session finishes the move from the
// note beside the file: the punch is in the file (for the recovery) or in
// BADPUNCH.TXT (as the clerk left it), once, with one event row.
TEST_F(RsiPunchFileTest, TheNextSessionFinishesAMoveToBadPunchThatAKillCutShort) {
    const std::string line = "\"ACME\",\"1\",\"12345\",\"\",\"\",\"\",\"\",\"I\",\"10/20/2009\",\"12:24\"";
    const std::string record = "\"1\",\"\",\"12345\"\r\n";
    const std::string above = "Hex: 01 02";
    struct Kill {
        const char* name;
        bool cut;       // the punch is out of its file
        bool appended;  // and in BADPUNCH.TXT
    };
    const Kill kills[] = {{"note written", false, false}, {"file cut", true, false}, {"line appended", true, true}};
    enum class Clerk { Nothing, DeletesTheLineAbove, RenamesTheFile, KeptTheSameBytesBefore };
    const std::pair<const char*, Clerk> clerks[] = {{"nothing", Clerk::Nothing},
                                                    {"deletes the line above", Clerk::DeletesTheLineAbove},
                                                    {"renames the file", Clerk::RenamesTheFile},
                                                    {"kept the same bytes before", Clerk::KeptTheSameBytesBefore}};
    const fs::path badPunch = folder().File("BADPUNCH.TXT");
    const fs::path renamed = folder().File("BADPUNCH.OLD");
    const fs::path punchFolder = Work() / "ACME";
    fs::create_directories(punchFolder);
    // Opened as the window opens it, so that it is followed to a new file after a rename.
    const auto reopen = [&] {
        classlib::TextFile::Close(badPunchNumber);
        Globals::BadPunchFileNumber = 0;
        badPunchNumber = Transfer::OpenBadPunchFile();
    };
    reopen();
    int n = 0;
    for (const Kill& kill : kills) {
        for (const auto& [clerkName, clerk] : clerks) {
            SCOPED_TRACE(std::string(kill.name) + ", the clerk " + clerkName);
            const fs::path file = punchFolder / ("1020H" + std::to_string(100 + ++n) + ".TCD");
            const bool same = clerk == Clerk::KeptTheSameBytesBefore;
            Transfer::AppendBadPunchLine(same ? line : above);
            // What the move does, up to the kill.
            Write(file, record + (kill.cut ? "" : record));
            Write(file.string() + ".TOBADPUNCH", std::to_string(record.size()) + "\n" +
                                                     BadPunchCount::Text(BadPunchCount::Now({line})[0]) + "\n" + line);
            if (kill.appended) Transfer::AppendBadPunchLine(line);
            // What the clerk does before the next session.
            if (clerk == Clerk::DeletesTheLineAbove) {
                const std::string text = FileText(badPunch);
                std::ofstream(badPunch, std::ios::binary | std::ios::trunc) << text.substr(text.find("\r\n") + 2);
            }
            if (clerk == Clerk::RenamesTheFile) fs::rename(badPunch, renamed);
            const auto appendedRows = [&] {
                const auto rows = Events();
                return std::count_if(rows.begin(), rows.end(), [](const auto& row) {
                    return row.first == "Punch not appended (transferred to file BADPUNCH.TXT)";
                });
            };
            const auto rows = appendedRows();

            RsiPunchFile::FinishMoves();

            EXPECT_FALSE(fs::exists(file.string() + ".TOBADPUNCH"));
            EXPECT_EQ(FileText(file), record + (kill.cut ? "" : record));
            std::string kept = fs::exists(badPunch) ? FileText(badPunch) : "";
            if (fs::exists(renamed)) kept = FileText(renamed) + kept;
            size_t lines = 0;
            for (size_t at = kept.find(line); at != std::string::npos; at = kept.find(line, at + 1)) ++lines;
            EXPECT_EQ(lines, (kill.cut ? 1u : 0u) + (same ? 1u : 0u)) << kept;
            EXPECT_EQ(appendedRows(), rows + (kill.cut ? 1 : 0));
            // The next case starts without BADPUNCH.TXT.
            fs::remove(badPunch);
            fs::remove(renamed);
            reopen();
        }
    }
}

// A note of an older program gives where BADPUNCH.TXT ended before the punch: it is still read so.
TEST_F(RsiPunchFileTest, ANoteOfAnOlderProgramIsFinishedByItsOffset) {
    const std::string line = "\"ACME\",\"1\",\"12345\",\"\",\"\",\"\",\"\",\"I\",\"10/20/2009\",\"12:24\"";
    const fs::path punchFolder = Work() / "ACME";
    fs::create_directories(punchFolder);
    for (const bool appended : {false, true}) {
        const fs::path file = punchFolder / (appended ? "1020H201.TCD" : "1020H202.TCD");
        Write(file, "");
        const int64_t mark = Transfer::BadPunchLength();
        if (appended) Transfer::AppendBadPunchLine(line);
        Write(file.string() + ".TOBADPUNCH", "0\n" + std::to_string(mark) + "\n" + line);
        RsiPunchFile::FinishMoves();
        EXPECT_EQ(BadPunches(), appended ? line + "\r\n" + line + "\r\n" : line + "\r\n");
    }
}

}  // namespace
}  // namespace qv
