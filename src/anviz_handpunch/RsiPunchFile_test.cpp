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

// A stored record's row says that its reader may have been asked for its
// next; the row saved at the session's end says what the session knows. A
// database another program holds locked has it noted beside it, tied to the
// row it would have changed: a later row, or any other version of that row,
// makes the note old.
TEST_F(RsiPunchFileTest, AReadersRowIsSavedBesideALockedDatabaseUntilTheRowChanges) {
    fs::remove_all(Work() / "ACME");
    RsiStoredPunches readers(Transfer::ClockDatabase);
    readers.Prepare();
    readers.Remember("line#1", "first", 4);
    auto last = readers.Find("line#1");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->asked);
    EXPECT_EQ(last->serial, 4);
    RsiStoredPunches::Reader held{RsiStoredPunches::HexOf("first"), false, 4};
    EXPECT_EQ(readers.Save("line#1", held), RsiStoredPunches::Saved::InDatabase);
    EXPECT_NE(held.serial, 4);
    last = readers.Find("line#1");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->asked);
    EXPECT_EQ(last->serial, held.serial);

    const auto savedLocked = [&](const std::string& reader, const std::string& record, int64_t serial) {
        readers.Remember(reader, record, serial);
        const auto other = dao::Database::Open(Transfer::ClockDatabase->Name().string());
        other->BeginTrans();
        RsiStoredPunches::Reader state{RsiStoredPunches::HexOf(record), false, serial};
        std::string why;
        EXPECT_EQ(readers.Save(reader, state, &why), RsiStoredPunches::Saved::Noted);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(state.serial, serial);
        other->Rollback();
    };
    savedLocked("line#1", "second", 6);
    last = readers.Find("line#1");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->asked);
    EXPECT_EQ(last->record, RsiStoredPunches::HexOf("second"));
    savedLocked("line#2", "third", 8);
    EXPECT_FALSE(readers.Find("line#2")->asked);

    // Another version of the row, though its record is the same: the note is old.
    readers.Remember("line#1", "second", 7);
    EXPECT_TRUE(readers.Find("line#1")->asked);
}

// An earlier build named a reader by the text that reached it; its row counts
// for the reader under the name of this one, unless two such rows name it.
TEST_F(RsiPunchFileTest, AReaderIsOneWhateverTextOrPortReachesIt) {
    EXPECT_EQ(RsiStoredPunches::NetworkSite(" 10.0.0.3 "), "tcp:10.0.0.3:3001");
    EXPECT_EQ(RsiStoredPunches::NetworkSite("10.0.0.3:3001"), "tcp:10.0.0.3:3001");
    EXPECT_EQ(RsiStoredPunches::NetworkSite("FE80::0:1"), RsiStoredPunches::NetworkSite("fe80::1"));
    EXPECT_EQ(RsiStoredPunches::NetworkSite("10.0.0.3:4001"), "tcp:10.0.0.3:4001");
    EXPECT_EQ(RsiStoredPunches::NetworkSite("Reader-Host"), "tcp:reader-host:3001");
    EXPECT_EQ(RsiStoredPunches::ModemSite("9,(555) 123-4567"), RsiStoredPunches::ModemSite("95551234567"));

    fs::remove_all(Work() / "ACME");
    RsiStoredPunches readers(Transfer::ClockDatabase);
    readers.Prepare();
    readers.Remember("4:10.0.0.3#3", "first", 4);
    readers.Remember("3:COM2#1", "one", 5);
    readers.Remember("2:COM3#1", "two", 6);
    const auto found = readers.Find("tcp:10.0.0.3:3001#3");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->record, RsiStoredPunches::HexOf("first"));
    EXPECT_FALSE(readers.Find("tcp:10.0.0.3:3001#4"));
    // Reader 1 of the line has two rows of an earlier build: which one holds cannot be told.
    EXPECT_FALSE(readers.Find("line#1"));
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
