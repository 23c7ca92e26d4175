// The download against the real engine library, loaded as the program loads
// it, with a simulated wand on the pseudo-terminal that the registry maps to
// COM1 (a direct line) and the punch file imported at the end of the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/support/SimulatedUsbDownloader.h"
#include "tests/support/WandEngineHarness.h"
#include "wand/WandLoadSession.h"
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

// The window runs inside the engine's waits; a handler there that calls the
// engine again is refused, and the session under way goes on undisturbed.
TEST_F(WandEngineDownloadTest, ACallFromInsideTheEngineIsRefused) {
    SimulatedWand::Options options;
    options.data = kRecord + "\r\n";
    SimulatedWand& wand = engine.Wand(options);
    WandEngineLibrary& library = WandEngineLibrary::Instance();
    std::vector<int16_t> nested;
    library.SetStopQuery([&] {
        if (nested.empty()) nested.push_back(library.InitWandComm("-P1"));
        return false;
    });
    EXPECT_EQ(library.Engine("-P1 -DCS -Z"), 1);
    library.SetStopQuery({});
    EXPECT_THAT(nested, ElementsAre(0));
    EXPECT_TRUE(wand.Cleared());
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), kRecord + "\r\n");
}

// A punch at 08:3<minute> of badge 1234.
std::string RecordAt(int minute) {
    return R"("4","06/15/13","08:3)" + std::to_string(minute) + R"(:15","","00012101","3","E1234","D5","J77")" + "\r\n";
}

// One USB downloader whose three stations hold wands with data.
class WandUsbDownloadTest : public WandEngineDownloadTest {
  protected:
    WandUsbDownloadTest() {
        setenv("QVCOMM_USB_SYSFS", (engine.Folder() / "sys").c_str(), 1);
        setenv("QVCOMM_USB_DEVFS", (engine.Folder() / "dev").c_str(), 1);
        Globals::ConnectionType = 5;
        SimulatedUsbDownloader::Options options;
        options.stations.clear();
        for (int s = 0; s < 3; ++s) {
            SimulatedWand::Options wand;
            wand.data = RecordAt(s);
            options.stations.push_back(wand);
        }
        downloader = &engine.Station(std::make_unique<SimulatedUsbDownloader>(
            engine.Folder() / "sys", engine.Folder() / "dev", "1-1", 5, options));
    }
    ~WandUsbDownloadTest() override {
        unsetenv("QVCOMM_USB_SYSFS");
        unsetenv("QVCOMM_USB_DEVFS");
    }
    std::vector<uint8_t> Codes(size_t station) { return downloader->Wand(station).CommandCodes(); }

    SimulatedUsbDownloader* downloader;
};

TEST_F(WandUsbDownloadTest, EveryStationIsFetchedClearedAndGetsItsTime) {
    window.updateClock = true;
    WandDownload::DownloadWands();
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(downloader->Wand(s).Cleared());
        EXPECT_NE(std::find(Codes(s).begin(), Codes(s).end(), 2), Codes(s).end());
    }
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), RecordAt(0) + RecordAt(1) + RecordAt(2));
    EXPECT_EQ(StoredPunches().size(), 6u);
    EXPECT_THAT(window.lines, ::testing::Not(Contains(" Error Setting Time")));
}

// The set-up tool's session loads every station too.
TEST_F(WandUsbDownloadTest, LoadSessionSetsTheTimeOfEveryStation) {
    install.folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT A\r\nPROMPT NEW OPERATION\r\nCOLUMN A\r\n");
    WandLoadSession::View view;
    view.promptInputs = [] {
        PromptFiles::Inputs inputs;
        inputs.levels[0] = {true, "EMPLOYEE ID", ""};
        return inputs;
    };
    view.checkPgm = [] { return false; };
    view.checkPmpt = [] { return true; };
    view.checkTime = [] { return true; };
    WandLoadSession(WandEngineLibrary::Instance(), view, Folder()).RunDownload();
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NE(std::find(Codes(s).begin(), Codes(s).end(), 2), Codes(s).end());
        EXPECT_NE(std::find(Codes(s).begin(), Codes(s).end(), 26), Codes(s).end());
        EXPECT_FALSE(downloader->Wand(s).Cleared());
    }
    std::string summary = "Wand download on USB:";
    for (const char* station : {"0.0", "0.1", "0.2"})
        summary += std::string("\nstation ") + station + ": prompts (TARNWIK.FMT, TARNWIK.XRF) sent\nstation " +
                   station + ": time set";
    EXPECT_THAT(boxes.Prompts(), ElementsAre(summary));
}

}  // namespace
}  // namespace qv::test
