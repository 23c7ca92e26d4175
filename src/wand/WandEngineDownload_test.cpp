// The download against the real engine library, loaded as the program loads
// it, with a simulated wand on the pseudo-terminal that the registry maps to
// COM1 (a direct line) and the punch file imported at the end of the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/BatchImport.h"
#include "records/TransferCallGroup.h"
#include "tests/support/WandEngineHarness.h"
#include "wand/WandDownload.h"
#include "wand/WandEngineLibrary.h"
#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kRecord = R"("4","06/15/13","08:30:15","","00012101","3","E1234","D5","J77")";

class WandEngineDownloadTest : public WandTest {
  protected:
    WandEngineDownloadTest() {
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
        Globals::CommPort = 1;
        Transfer::RegisterBatchImport();
        WorkingFolder::Insert(clockDatabase, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        WorkingFolder::Insert(clockDatabase, "Employee Table",
                              {{"Card ID", 1234}, {"Name", "Pat Doe"}, {"Active", -1}, {"Home Department", 1}});
        window.endCallAction = [this] {
            classlib::TextFile::Close(Globals::TcdFileNumber);
            window.SendBatchToDatabase();
        };
    }
    ~WandEngineDownloadTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        WandEngineLibrary::Instance().SetLibraryPath({});
    }

    std::vector<std::string> PunchRows() const {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT [Card ID], [Punch Type] FROM [Clock Data Table] ORDER BY rowid",
                                      dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field(0)) + " " + classlib::CStr(rs->Field(1)));
        return rows;
    }

    WandEngineHarness engine{QV_WAND_ENGINE_FILE};
};

TEST_F(WandEngineDownloadTest, WandWithDataIsFetchedClearedAndImported) {
    SimulatedWand::Options options;
    options.data = kRecord + "\r\n";
    SimulatedWand& wand = engine.Wand(options);

    WandDownload::DownloadWands();

    EXPECT_TRUE(wand.Cleared());
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), kRecord + "\r\n");
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "<missing>");
    EXPECT_EQ(window.imports, 1);
    EXPECT_THAT(PunchRows(), ElementsAre("1234 O", "1234 I"));
    EXPECT_TRUE(line.PortOpen());
    EXPECT_THAT(window.lines, Contains(HasSubstr(" Scanning data in DOWNLOAD.TXT")));
}

TEST_F(WandEngineDownloadTest, WandWithoutDataGetsItsTimeAndRecovery) {
    SimulatedWand& wand = engine.Wand({});
    window.updateClock = true;
    window.recoverData = true;

    WandDownload::DownloadWands();

    std::vector<std::string> gets;
    for (const auto& command : wand.Commands())
        if (command.code == 27) gets.push_back(command.data);
    EXPECT_EQ(gets.size(), 2u);
    EXPECT_THAT(window.lines, Contains(HasSubstr("Wand has no data (issuing data recovery command)")));
    EXPECT_THAT(window.lines, Contains(" Time Set Ok"));
    EXPECT_FALSE(window.recoverData);
    // The recovered data stays apart; the empty fetch imports nothing.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "RECOVER.TXT"));
    EXPECT_TRUE(PunchRows().empty());
}

}  // namespace
}  // namespace qv::test
