// The download against the real engine library, loaded as the program loads
// it, with a simulated wand on the pseudo-terminal that the registry maps to
// COM1 (a direct line) and the punch file imported at the end of the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/WandEngineHarness.h"
#include "wand/WandDownload.h"
#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WandEngineDownloadTest : public WandEngineCallTest {
  protected:
    WandEngineDownloadTest() {
        Globals::CommPort = 1;
        window.endCallAction = [this] {
            classlib::TextFile::Close(Globals::TcdFileNumber);
            window.SendBatchToDatabase();
        };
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
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 O", "1234 I"));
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
    EXPECT_TRUE(StoredPunches().empty());
}

}  // namespace
}  // namespace qv::test
