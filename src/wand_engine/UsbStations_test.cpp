// USB downloaders found through a sysfs folder and reached through socket
// stand-ins of their usbfs nodes, through the loaded library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "tests/support/SimulatedUsbDownloader.h"
#include "tests/support/WandEngineHarness.h"

namespace {

using qv::test::SimulatedUsbDownloader;
using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;

class UsbStations : public ::testing::Test {
  protected:
    UsbStations() {
        setenv("QVCOMM_USB_SYSFS", (engine.Folder() / "sys").c_str(), 1);
        setenv("QVCOMM_USB_DEVFS", (engine.Folder() / "dev").c_str(), 1);
    }
    ~UsbStations() override {
        engine->CloseWandComm();
        unsetenv("QVCOMM_USB_SYSFS");
        unsetenv("QVCOMM_USB_DEVFS");
    }
    SimulatedUsbDownloader& Downloader(const std::string& name, int devnum, const std::string& serial,
                                       size_t stations = 2) {
        SimulatedUsbDownloader::Options options;
        options.serialNumber = serial;
        options.stations.clear();
        for (size_t s = 0; s < stations; ++s) {
            SimulatedWand::Options wand;
            wand.data = serial + "." + std::to_string(s) + "\r\n";
            options.stations.push_back(wand);
        }
        return engine.Station(std::make_unique<SimulatedUsbDownloader>(
            engine.Folder() / "sys", engine.Folder() / "dev", name, devnum, options));
    }

    WandEngineHarness engine{QV_LIBRARY_FILE};
};

TEST_F(UsbStations, MastersFollowTheSerialNumbers) {
    Downloader("1-1", 5, "B2");
    Downloader("1-2", 6, "A7");
    ASSERT_EQ(engine->InitWandComm("-PU"), 1) << engine.GenericText();
    EXPECT_EQ(engine->MasterCount(), 2);
    char serial[9] = "x";
    EXPECT_EQ(engine->GetSerialNumber(0, serial), 1);
    EXPECT_STREQ(serial, "A7");
    EXPECT_EQ(engine->GetSerialNumber(1, serial), 1);
    EXPECT_STREQ(serial, "B2");
    EXPECT_EQ(engine->GetSerialNumber(5, serial), 1);
    EXPECT_STREQ(serial, "");
    EXPECT_NE(engine.GenericText().find("USB-Downloaders Detected: 2\r\n"), std::string::npos);
}

TEST_F(UsbStations, GetThroughAStationAndWritesInUnits) {
    auto& a7 = Downloader("1-1", 5, "A7");
    const std::string line = "-PU -N0.1 -DCS -G" + std::string(91, 'G');
    ASSERT_EQ(engine->Engine(line.c_str()), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "A7.1\r\n");
    EXPECT_EQ(a7.Wand(0).Wakes(), 0);
    // The general command is one packet of 100 bytes: one write of two units.
    const auto& writes = a7.DataOutWrites();
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::vector<int>{63, 37}), writes.end());
}

TEST_F(UsbStations, StationWalkReachesEveryWand) {
    auto& b2 = Downloader("1-1", 5, "B2", 3);
    auto& a7 = Downloader("1-2", 6, "A7", 1);
    ASSERT_EQ(engine->InitWandComm("-PU"), 1);
    std::vector<int> replies;
    for (int m = 0; m < engine->MasterCount(); ++m) {
        for (int n = 0; n < engine->MiniCount(m); ++n) {
            if (engine->SetStation(m, n) == 1) replies.push_back(engine->WakeResult(m, n));
        }
    }
    EXPECT_EQ(replies, std::vector<int>(4, 4));
    EXPECT_EQ(a7.Wand(0).Wakes(), 1);
    for (size_t s = 0; s < 3; ++s) EXPECT_EQ(b2.Wand(s).Wakes(), 1);
}

TEST_F(UsbStations, SilentDownloaderFailsEachTransferAfterTwoSeconds) {
    auto& a7 = Downloader("1-1", 5, "A7");
    ASSERT_EQ(engine->InitWandComm("-PU"), 1);
    a7.SetSilent(true);
    const auto start = engine.Clock().SteadyNow();
    EXPECT_EQ(engine->WakeResult(0, 0), 0);
    EXPECT_TRUE(engine.SpecificHas("US150.E30"));
    EXPECT_GE(engine.Clock().SteadyNow() - start, std::chrono::seconds(2));
}

// A station that does not answer holds each read up to its time-out: the
// caller's stop query (which runs the caller's window) is asked all the while.
TEST_F(UsbStations, ASilentStationsReadKeepsAskingTheCallersStop) {
    auto& a7 = Downloader("1-1", 5, "A7");
    ASSERT_EQ(engine->InitWandComm("-PU"), 1);
    a7.SetSilent(true);
    auto last = engine.Clock().SteadyNow();
    std::chrono::nanoseconds longest{0};
    engine.AbortWhen([&] {
        const auto now = engine.Clock().SteadyNow();
        longest = std::max<std::chrono::nanoseconds>(longest, now - last);
        last = now;
        return false;
    });
    EXPECT_EQ(engine->WakeResult(0, 0), 0);
    EXPECT_TRUE(engine.SpecificHas("US150.E30"));
    EXPECT_LT(longest, std::chrono::milliseconds(50));
}

// A downloader that does not pass its bytes on to the wand keeps a count to
// send: the wait for it to empty, before each station is selected, ends on
// the caller's stop, not after its second.
TEST_F(UsbStations, TheWaitForADownloaderToSendEndsOnTheCallersStop) {
    auto& a7 = Downloader("1-1", 5, "A7");
    ASSERT_EQ(engine->InitWandComm("-PU"), 1);
    a7.HoldSendCount(5);
    const auto start = engine.Clock().SteadyNow();
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    engine.AbortWhen([&] {
        const auto now = engine.Clock().SteadyNow();
        if (!stoppedAt && now - start >= std::chrono::milliseconds(100)) stoppedAt = now;
        return stoppedAt.has_value();
    });
    engine->SetStation(0, 0);
    ASSERT_TRUE(stoppedAt) << "the stop was not asked in the wait";
    EXPECT_LT(engine.Clock().SteadyNow() - *stoppedAt, std::chrono::milliseconds(50));
}

}  // namespace
