// Download stations behind one port: daisy chains of downloaders, master and
// mini docks, and a mux panel, each with simulated wands, through the loaded
// library in virtual time.
#include <gtest/gtest.h>

#include "tests/support/ByteStreamLink.h"
#include "tests/support/SimulatedDaisyChain.h"
#include "tests/support/SimulatedDocks.h"
#include "tests/support/WandEngineHarness.h"
#include "wand_engine/DaisyChainLink.h"
#include "wand_engine/EngineSession.h"

namespace {

using qv::test::SimulatedDaisyChain;
using qv::test::SimulatedDocks;
using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;

// Everything but the data keeps the simulated wand's defaults.
SimulatedWand::Options Holding(std::string data) {
    SimulatedWand::Options options;
    options.data = std::move(data);
    return options;
}

// Each wand's data names its place, so a download shows which wand answered: the second station of
// the second downloader holds "D1S1".
std::vector<SimulatedDaisyChain::Downloader> Chain(size_t downloaders, size_t stations) {
    std::vector<SimulatedDaisyChain::Downloader> chain(downloaders);
    for (size_t d = 0; d < downloaders; ++d) {
        // Drops whatever stations a new Downloader starts with, so that exactly the requested
        // number remains.
        chain[d].stations.clear();
        for (size_t s = 0; s < stations; ++s)
            chain[d].stations.push_back(Holding("D" + std::to_string(d) + "S" + std::to_string(s) + "\r\n"));
    }
    return chain;
}

// The main program's walk: every master, every station, wake and end.
std::vector<int> Walk(WandEngineHarness& engine) {
    std::vector<int> replies;
    const int masters = engine->MasterCount();
    for (int m = 0; m < masters; ++m) {
        const int minis = engine->MiniCount(m);
        for (int n = 0; n < minis; ++n) {
            // A station that refuses selection leaves no entry, while a selected one whose wand is
            // silent still adds its result. The length of the list therefore counts selections,
            // not wands.
            if (engine->SetStation(m, n) == 1) replies.push_back(engine->WakeResult(m, n));
        }
    }
    return replies;
}

class DaisyChain : public ::testing::Test {
  protected:
    // The flag lives in the session and so outlasts a fixture. Without clearing it, a test could
    // find the chain marked as numbered by the test before it and skip the numbering it means to
    // check.
    void SetUp() override { wand::Session().chainInitialised = false; }
    WandEngineHarness engine{QV_LIBRARY_FILE};
};

// The second connection finds the chain numbered and leaves the count at 1; -J forces a new round,
// which makes it 2.
TEST_F(DaisyChain, NumbersOnceAndAgainWithJ) {
    auto& chain = engine.Station(std::make_unique<SimulatedDaisyChain>(engine.Line(), Chain(3, 1)));
    ASSERT_EQ(engine->InitWandComm("-P1D"), 1) << engine.GenericText();
    EXPECT_EQ(chain.Addresses(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(engine->MasterCount(), 3);
    EXPECT_NE(engine.GenericText().find("Downloaders Detected: 3\r\n"), std::string::npos);
    engine->CloseWandComm();
    ASSERT_EQ(engine->InitWandComm("-P1D"), 1);
    EXPECT_EQ(chain.Numberings(), 1);
    engine->CloseWandComm();
    ASSERT_EQ(engine->InitWandComm("-P1D -J"), 1);
    EXPECT_EQ(chain.Numberings(), 2);
}

// A chain that acknowledges every sync never shows its end. The open must then give up after a
// bounded number of sends, five times the link's own limit, instead of looping forever.
TEST_F(DaisyChain, ChainThatNeverSettlesFailsTheOpen) {
    auto& chain = engine.Station(std::make_unique<SimulatedDaisyChain>(engine.Line(), Chain(1, 1)));
    chain.AckEverySync(true);
    EXPECT_EQ(engine->InitWandComm("-P1D"), 0);
    EXPECT_TRUE(engine.SpecificHas("EC520.E30"));
    EXPECT_EQ(chain.SyncCommands(), 5 * wand::DaisyChainLink::kMostSyncSends);
}

TEST_F(DaisyChain, GetThroughAStationWritesInPiecesAndWrapsPacketNumbers) {
    auto& chain = engine.Station(std::make_unique<SimulatedDaisyChain>(engine.Line(), Chain(2, 2)));
    engine.WriteFile("six.dat", std::string(593, 'x'));  // one packet of 600 bytes
    // Stations count from zero, so -N1.1 is the second station of the second downloader. The wand
    // at 0.0 must stay asleep, which shows that the selection took effect.
    ASSERT_EQ(engine->Engine("-P1D -N1.1 -DCS -SSIX six.dat"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "D1S1\r\n");
    EXPECT_EQ(chain.Wand(1, 1).Files().at("SIX"), std::string(593, 'x'));
    EXPECT_EQ(chain.Wand(0, 0).Wakes(), 0);
    const auto& sizes = chain.DataOutSizes();
    // The pieces add up to the packet: 251 + 251 + 98 = 600. They are searched for as an unbroken
    // run because the session's other traffic surrounds them.
    const std::vector<size_t> pieces = {251, 251, 98};
    EXPECT_NE(std::search(sizes.begin(), sizes.end(), pieces.begin(), pieces.end()), sizes.end());
    // Keep the chain busy until its packet number has gone round once.
    while (chain.PacketNumbers().size() < 300) ASSERT_EQ(engine->Engine("-P1D -N0.0"), 1);
    const auto& numbers = chain.PacketNumbers();
    const auto at = std::find(numbers.begin(), numbers.end(), 255);
    ASSERT_NE(at, numbers.end());
    // After 255 the numbering goes on with 1, and the check below makes sure that 0 is not used at
    // all.
    EXPECT_EQ(*(at + 1), 1);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0), 0);
}

TEST_F(DaisyChain, StationWalkReachesEveryWand) {
    auto& chain = engine.Station(std::make_unique<SimulatedDaisyChain>(engine.Line(), Chain(2, 3)));
    ASSERT_EQ(engine->InitWandComm("-P1D"), 1);
    // Two downloaders with three stations each give six entries, and every wand answers 4.
    EXPECT_EQ(Walk(engine), std::vector<int>(6, 4));
    for (size_t d = 0; d < 2; ++d) {
        for (size_t s = 0; s < 3; ++s) EXPECT_EQ(chain.Wand(d, s).Wakes(), 1) << d << "." << s;
    }
}

// Frame puts five marks in front. Cutting one character leaves four, which is enough to start a
// frame; cutting two leaves three, and the same bytes must then be passed over.
TEST(DaisyChainFrames, FourMarksStartAFrameThreeDoNot) {
    const std::string frame = SimulatedDaisyChain::Frame(2, 6, "ab");
    wand::DaisyChainLink::Frame got;
    qv::test::ByteStreamLink four(frame.substr(1));
    ASSERT_TRUE(wand::DaisyChainLink::ReceiveFrame(four, 75, got));
    EXPECT_EQ(got.unit, 2);
    EXPECT_EQ(got.command, 6);
    EXPECT_EQ(std::string(got.data.begin(), got.data.end()), "ab");
    qv::test::ByteStreamLink three(frame.substr(2));
    EXPECT_FALSE(wand::DaisyChainLink::ReceiveFrame(three, 75, got));
}

// One entry per master gives its number of stations, and 0 makes a master without any. All wands
// of a master hold the same text, so a download tells the master but not the station.
std::vector<SimulatedDocks::Master> Docks(std::vector<size_t> stations) {
    std::vector<SimulatedDocks::Master> masters;
    for (size_t m = 0; m < stations.size(); ++m) {
        SimulatedDocks::Master master;
        for (size_t s = 0; s < stations[m]; ++s)
            master.stations.push_back(Holding("M" + std::to_string(m) + "\r\n"));
        masters.push_back(master);
    }
    return masters;
}

TEST(Docks, MiniCountSearchesTheStations) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    auto& docks = engine.Station(std::make_unique<SimulatedDocks>(engine.Line(), Docks({0, 5, 16})));
    ASSERT_EQ(engine->InitWandComm("-P1M"), 1) << engine.GenericText();
    EXPECT_EQ(engine->MasterCount(), 3);
    EXPECT_FALSE(docks.Dtr());
    struct Case {
        int master, count;
        std::vector<int> probes;
    };
    // The probes trace a halving search over stations 0 to 15. With five stations, 8 is missing, 4
    // is there, 6 and 5 are missing, so station 4 is the last and the count is 5. With none, the
    // search has to go down to 0 before it can say so; with sixteen it climbs to 15.
    for (const Case& c :
         {Case{0, 0, {8, 4, 2, 1, 0}}, Case{1, 5, {8, 4, 6, 5}}, Case{2, 16, {8, 12, 14, 15}}}) {
        // The dock keeps a record of all selections, so only those added after this point belong
        // to the search under test.
        const size_t before = docks.Selections(c.master).size();
        EXPECT_EQ(engine->MiniCount(c.master), c.count) << c.master;
        const auto all = docks.Selections(c.master);
        EXPECT_EQ(std::vector<int>(all.begin() + before, all.end()), c.probes) << c.master;
        EXPECT_FALSE(docks.Dtr());
    }
}

TEST(Docks, StationWalkAndGetThroughAMiniDock) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    auto& docks = engine.Station(std::make_unique<SimulatedDocks>(engine.Line(), Docks({2, 1})));
    ASSERT_EQ(engine->InitWandComm("-P1M"), 1);
    // Two stations on the first master and one on the second give three replies.
    EXPECT_EQ(Walk(engine), std::vector<int>(3, 4));
    EXPECT_EQ(engine->CloseWandComm(), 1);
    ASSERT_EQ(engine->Engine("-P1M -N1.0 -DCS"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "M1\r\n");
    // The single wake comes from the walk; the later session at -N1.0 must not have touched this
    // wand.
    EXPECT_EQ(docks.Wand(0, 0).Wakes(), 1);
}

TEST(MuxPanel, ExactEchoSelectsAnythingElseFails) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    auto& panel =
        engine.Station(std::make_unique<SimulatedDocks>(engine.Line(), Docks({4, 4}), &engine.SecondLine()));
    ASSERT_EQ(engine->InitWandComm("-P1X2"), 1) << engine.GenericText();
    EXPECT_EQ(engine->MasterCount(), 2);
    // The panel reports 16 stations for a master although only four wands are docked.
    EXPECT_EQ(engine->MiniCount(0), 16);
    EXPECT_EQ(engine->SetStation(0, 3), 1);
    EXPECT_EQ(engine->WakeResult(0, 3), 4);
    EXPECT_EQ(panel.Wand(0, 3).Wakes(), 1);
    // The walk: every station of both masters, the empty ones without a reply.
    std::vector<int> expected;
    for (int m = 0; m < 2; ++m) {
        for (int n = 0; n < 16; ++n) expected.push_back(n < 4 ? 4 : 0);
    }
    EXPECT_EQ(Walk(engine), expected);
    for (size_t m = 0; m < 2; ++m) {
        // At least one, not exactly one: the wand at 0.3 was already woken before the walk.
        for (size_t n = 0; n < 4; ++n) EXPECT_GE(panel.Wand(m, n).Wakes(), 1) << m << "." << n;
    }
    // The walk has just reached station 1.2, so the refusal below can come only from the changed
    // answer.
    panel.SetPanelAnswer("OK\r");
    EXPECT_EQ(engine->SetStation(1, 2), 0);
    EXPECT_TRUE(engine.SpecificHas("MX160.E30"));
}

}  // namespace
