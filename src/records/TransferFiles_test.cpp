// Lines appended to BADPUNCH.TXT or a punch file are taken back to a mark,
// leaving what was kept there before whole; a line BADPUNCH.TXT did not keep
// (its sync failed) is not left in it; the window's open BADPUNCH.TXT follows
// its name when a clerk removes or renames it.
#include "records/TransferFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/dao/Database.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

struct Case {
    const char* name;
    // BADPUNCH.TXT is the numbered file the main window keeps open.
    bool open;
    // What the file held before (nullptr: no file).
    const char* before;
};

class CutBadPunchBackTest : public ::testing::TestWithParam<Case> {
  protected:
    CutBadPunchBackTest() {
        Globals::ProgramDirectory = folder.Path().string();
        if (GetParam().before) std::ofstream(file(), std::ios::binary) << GetParam().before;
        if (GetParam().open) {
            Globals::BadPunchFileNumber = classlib::TextFile::FreeFile();
            classlib::TextFile::Open(file(), classlib::OpenMode::Append, Globals::BadPunchFileNumber);
        }
    }
    ~CutBadPunchBackTest() override {
        if (GetParam().open) classlib::TextFile::Close(Globals::BadPunchFileNumber);
        Globals::BadPunchFileNumber = 0;
        Globals::ProgramDirectory.clear();
    }
    std::filesystem::path file() const { return folder.File("BADPUNCH.TXT"); }
    std::string Text() const { return Transfer::ReadAllText(file()); }

    test::WorkingFolder folder;
};

TEST_P(CutBadPunchBackTest, KeepsWhatWasThereBefore) {
    const std::string before = GetParam().before ? GetParam().before : "";
    const int64_t mark = Transfer::BadPunchLength();
    EXPECT_EQ(mark, static_cast<int64_t>(before.size()));
    Transfer::AppendBadPunchLine("\"GATE\",\"1\",\"2002\"\r\n\"GATE\",\"1\",\"2003\"");
    // A mark past the end cuts nothing and never grows the file.
    Transfer::CutBadPunchBack(mark + 1000);
    EXPECT_EQ(Text().size(), before.size() + 38);
    Transfer::CutBadPunchBack(mark);
    EXPECT_EQ(Text(), before);
    // Later lines go after what was kept.
    Transfer::AppendBadPunchLine("next");
    EXPECT_EQ(Text(), before + "next\r\n");
}

// A line written whose sync fails may or may not be on the disk: it is taken
// out again, so that its caller, told it was not kept, keeps the punch
// elsewhere and it does not end in two places.
TEST_P(CutBadPunchBackTest, ALineWhoseSyncFailsIsNotLeftInTheFile) {
    const std::string before = GetParam().before ? GetParam().before : "";
    Transfer::BadPunchSyncFault = [] {
        throw classlib::IOException("Could not put BADPUNCH.TXT on the disk: Input/output error");
    };
    EXPECT_THROW(Transfer::AppendBadPunchLine("\"GATE\",\"1\",\"2002\""), classlib::IOException);
    Transfer::BadPunchSyncFault = nullptr;
    EXPECT_EQ(Text(), before);
    Transfer::AppendBadPunchLine("next");
    EXPECT_EQ(Text(), before + "next\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, CutBadPunchBackTest,
                         ::testing::Values(Case{"OpenWithLines", true, "\"DOOR\",\"1\",\"1001\"\r\n"},
                                           Case{"OpenAndEmpty", true, ""},
                                           Case{"InTheProgramFolderWithLines", false, "\"DOOR\",\"1\",\"1001\"\r\n"},
                                           Case{"MissingFromTheProgramFolder", false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// BADPUNCH.TXT as the main window opens it for the run, with the event log.
class BadPunchFileTest : public ::testing::Test {
  protected:
    BadPunchFileTest() {
        Globals::ProgramDirectory = folder.Path().string();
        log = dao::Database::Open(folder.MakeLogDatabase().string());
        Globals::LogDatabase = log;
        Globals::LogRecordset = log->OpenRecordset("LogTable", dao::RecordsetType::Table);
        number = Transfer::OpenBadPunchFile();
        Globals::BadPunchFileNumber = number;
    }
    ~BadPunchFileTest() override {
        if (classlib::TextFile::IsOpen(number)) classlib::TextFile::Close(number);
        Globals::BadPunchFileNumber = 0;
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::ProgramDirectory.clear();
    }
    std::filesystem::path file() const { return folder.File("BADPUNCH.TXT"); }
    std::vector<std::string> Events() const {
        std::vector<std::string> rows;
        auto set =
            log->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter", dao::RecordsetType::Snapshot);
        for (; !set->Eof(); set->MoveNext())
            rows.push_back(classlib::CStr(set->Field("EventType")) + " | " +
                           classlib::CStr(set->Field("EventDes")));
        return rows;
    }

    test::WorkingFolder folder;
    std::shared_ptr<dao::Database> log;
    int number = 0;
};

// What a clerk does to the file while the program runs.
struct ClerkCase {
    const char* name;
    // Where the file went ("" when removed).
    const char* renamedTo;
    // A new file put under the name, of the old file's size.
    bool replaced;
};

class BadPunchClerkTest : public BadPunchFileTest, public ::testing::WithParamInterface<ClerkCase> {};

// The next line lands in BADPUNCH.TXT under its name, never in the removed
// file nor in the clerk's copy, and the mark a caller takes before it is the
// new file's end.
TEST_P(BadPunchClerkTest, TheNextLineGoesToTheFileUnderItsName) {
    Transfer::AppendBadPunchLine("first");
    const std::string renamed = GetParam().renamedTo;
    if (renamed.empty())
        std::filesystem::remove(file());
    else
        std::filesystem::rename(file(), folder.File(renamed));
    if (GetParam().replaced) folder.WriteTextFile("BADPUNCH.TXT", "other\r\n");
    const std::string kept = GetParam().replaced ? "other\r\n" : "";

    EXPECT_EQ(Transfer::BadPunchLength(), static_cast<int64_t>(kept.size()));
    Transfer::AppendBadPunchLine("second");
    EXPECT_EQ(Transfer::ReadAllText(file()), kept + "second\r\n");
    if (!renamed.empty()) {
        EXPECT_EQ(Transfer::ReadAllText(folder.File(renamed)), "first\r\n");
    }
    EXPECT_EQ(Globals::BadPunchFileNumber, number);
    EXPECT_THAT(Events(), testing::Contains("Bad punch file opened again | " + file().string() +
                                            " (removed or renamed while in use)"));
}

INSTANTIATE_TEST_SUITE_P(Clerk, BadPunchClerkTest,
                         ::testing::Values(ClerkCase{"Removed", "", false},
                                           ClerkCase{"Renamed", "BADPUNCH.OLD", false},
                                           ClerkCase{"RenamedAndReplaced", "BADPUNCH.OLD", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder in its place: the line is not kept and the error says why; the
// number is given up (a punch file given it later must not take bad
// punches); once the folder is gone the file is made again by name.
TEST_F(BadPunchFileTest, AFolderInItsPlaceKeepsNothingAndGivesUpTheNumber) {
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    EXPECT_THROW(Transfer::AppendBadPunchLine("lost?"), std::exception);
    EXPECT_EQ(Globals::BadPunchFileNumber, 0);
    EXPECT_FALSE(classlib::TextFile::IsOpen(number));
    EXPECT_THAT(Events(), testing::Contains(
                              testing::StartsWith("Bad punch file not opened again | " + file().string())));
    std::filesystem::remove(file());
    Transfer::AppendBadPunchLine("kept");
    EXPECT_EQ(Transfer::ReadAllText(file()), "kept\r\n");
}

TEST(CutBackTest, APunchFileIsCutBackToItsMark) {
    test::WorkingFolder folder;
    const std::filesystem::path file = folder.File("0315000A.tcd");
    EXPECT_EQ(Transfer::FileLength(file), 0);
    Transfer::AppendText(file, "first\r\n");
    const int64_t mark = Transfer::FileLength(file);
    Transfer::AppendText(file, "second\r\n");
    Transfer::CutBack(file, mark);
    EXPECT_EQ(Transfer::ReadAllText(file), "first\r\n");
}

// A file under its own name is appended to at once; one under another case is found and kept
// whole, and a missing one is made.
TEST(AppendTextTest, AppendsToTheFileWhateverTheCaseOfItsName) {
    test::WorkingFolder folder;
    folder.WriteTextFile("Acme.arc", "old\r\n");
    Transfer::AppendText(folder.File("ACME.ARC"), "new\r\n");
    EXPECT_EQ(Transfer::FileLength(folder.File("ACME.ARC")), 10);
    Transfer::AppendText(folder.File("Acme.arc"), "more\r\n");
    EXPECT_EQ(Transfer::ReadAllText(folder.File("Acme.arc")), "old\r\nnew\r\nmore\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("ACME.ARC")));

    Transfer::AppendText(folder.File("New.tcd"), "first\r\n");
    EXPECT_EQ(Transfer::ReadAllText(folder.File("New.tcd")), "first\r\n");
    EXPECT_THROW(Transfer::AppendText(folder.File("nowhere") / "x.tcd", "lost\r\n"), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
