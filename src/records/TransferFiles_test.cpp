// Lines appended to BADPUNCH.TXT or a punch file are taken back to a mark,
// leaving what was kept there before whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Globals.h"
#include "platform/classlib/TextFile.h"
#include "records/TransferFiles.h"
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

INSTANTIATE_TEST_SUITE_P(Files, CutBadPunchBackTest,
                         ::testing::Values(Case{"OpenWithLines", true, "\"DOOR\",\"1\",\"1001\"\r\n"},
                                           Case{"OpenAndEmpty", true, ""},
                                           Case{"InTheProgramFolderWithLines", false, "\"DOOR\",\"1\",\"1001\"\r\n"},
                                           Case{"MissingFromTheProgramFolder", false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace
}  // namespace qv
