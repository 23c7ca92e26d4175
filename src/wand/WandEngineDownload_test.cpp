// The download against the real engine library, loaded as the program loads
// it, with a simulated wand on the pseudo-terminal that the registry maps to
// COM1 (a direct line) and the punch file imported at the end of the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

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

    // The set-up tool's session with one prompt level and the update boxes as given.
    WandLoadSession::View LoadSessionView(bool program, bool prompts, bool time) {
        WandLoadSession::View view;
        view.promptInputs = [inputs = OneLevelPrompts(install.folder)] { return inputs; };
        view.checkPgm = [program] { return program; };
        view.checkPmpt = [prompts] { return prompts; };
        view.checkTime = [time] { return time; };
        return view;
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

// The set-up tool's program step against the engine: the gauge moves with
// the records the wand takes, not only at the step's end, and the field
// above it says the step in words, never the engine's codes.
TEST_F(WandEngineDownloadTest, LoadSessionGaugeFollowsTheProgramsRecords) {
    // Five data records apart from each other, each a unit of its own, and the end record.
    std::string hex;
    for (int unit = 0; unit < 5; ++unit) {
        const int address = unit * 0x20;
        char line[32];
        std::snprintf(line, sizeof line, ":01%04X00%02X%02X\r\n", address, unit,
                      (0x100 - ((1 + (address >> 8) + (address & 0xFF) + unit) & 0xFF)) & 0xFF);
        hex += line;
    }
    install.folder.WriteTextFile("WAND.HEX", hex + ":00000001FF\r\n");
    WandLoadSession::HexFileName = "WAND.HEX";
    SimulatedWand& wand = engine.Wand({});
    WandLoadSession::View view = LoadSessionView(true, false, false);
    std::vector<int> gauge;
    std::vector<std::string> words;
    view.setProgress = [&](int percent) { gauge.push_back(percent); };
    // What the field shows, each change once; the gauge as it stood at each record.
    std::vector<int> gaugeAtRecords;
    view.text1 = [&](const std::string& text) {
        if (!words.empty() && words.back() == text) return;
        words.push_back(text);
        if (text.find(": record ") != std::string::npos) gaugeAtRecords.push_back(gauge.back());
    };
    WandLoadSession(WandEngineLibrary::Instance(), view, Folder()).RunDownload();
    WandLoadSession::HexFileName.clear();

    ASSERT_EQ(wand.ProgramUnits().size(), 6u) << ::testing::PrintToString(words) << ::testing::PrintToString(boxes.Prompts());
    EXPECT_THAT(words, ElementsAre("Looking for the download stations on COM1", "Station 0.0: waking the wand",
                                   "Station 0.0, program WAND.HEX: resetting the wand to its monitor",
                                   "Station 0.0, program WAND.HEX: the wand's monitor answered",
                                   "Station 0.0, program WAND.HEX: record 1 of 6 sent",
                                   "Station 0.0, program WAND.HEX: record 2 of 6 sent",
                                   "Station 0.0, program WAND.HEX: record 3 of 6 sent",
                                   "Station 0.0, program WAND.HEX: record 4 of 6 sent",
                                   "Station 0.0, program WAND.HEX: record 5 of 6 sent",
                                   "Station 0.0, program WAND.HEX: record 6 of 6 sent",
                                   "Station 0.0: program WAND.HEX installed"));
    // One step: the reset and the monitor's answer fill its first 40 %, each record its share of the file.
    EXPECT_THAT(gaugeAtRecords, ElementsAre(50, 60, 70, 80, 91, 100));
    EXPECT_EQ(gauge.back(), 100);
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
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
    // The download, stopped as soon as the first station's wand has taken what `taken` looks for.
    void DownloadStoppedOnce(std::function<bool(const SimulatedWand&)> taken) {
        // The punch file is opened only when there is data to scan.
        window.endCallAction = [] {
            if (Globals::FileOpened) classlib::TextFile::Close(Globals::TcdFileNumber);
        };
        engine.Serve([this, taken] {
            if (taken(downloader->Wand(0))) SessionState::mStopSession = true;
            return false;
        });
        WandDownload::DownloadWands();
        SessionState::mStopSession = false;
        ASSERT_TRUE(downloader->Wand(0).Cleared());
        EXPECT_FALSE(downloader->Wand(1).Cleared());
        EXPECT_THAT(FileText("DOWNLOAD.TXT") + FileText("DOWNLOAD.BAK"), HasSubstr(RecordAt(0)))
            << ::testing::PrintToString(window.lines);
    }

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

// A stop heard once the first station's wand has let go of its data: what
// the fetch wrote stays for the import, whichever wait of the session's end
// hears it (on USB the last one is the pause after the closing rate change,
// where every step has gone through and no failure is traced).
TEST_F(WandUsbDownloadTest, StopOnceTheClearIsTakenKeepsTheFetchedData) {
    DownloadStoppedOnce([](const SimulatedWand& wand) { return wand.Cleared(); });
}

TEST_F(WandUsbDownloadTest, StopOnceTheEndOfSessionIsTakenKeepsTheFetchedData) {
    // The first bytes after the clear's are the end-of-session packet.
    std::optional<size_t> atClear;
    DownloadStoppedOnce([&atClear](const SimulatedWand& wand) {
        if (!atClear && wand.Cleared()) atClear = wand.ReceivedLog().size();
        return atClear && wand.ReceivedLog().size() > *atClear;
    });
}

// The set-up tool's session loads every station too.
TEST_F(WandUsbDownloadTest, LoadSessionSetsTheTimeOfEveryStation) {
    WandLoadSession(WandEngineLibrary::Instance(), LoadSessionView(false, true, true), Folder()).RunDownload();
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
