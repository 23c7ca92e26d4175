#include "platform/sdk/SimulatedRsiSdk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"

namespace sdk {
namespace {

TEST(SimulatedRsiSdkTest, ReadersFromTheDemoFile) {
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto path = std::filesystem::temp_directory_path() / ("hand-readers-test-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << "127.0.0.1:3001 1 2\r\n127.0.0.1:3001 4 0\nCOM2:5551234 3 1\nCOM2 x\nCOM2 300 1\n";
    SimulatedRsiSdk simulated;
    EXPECT_FALSE(simulated.LoadFile(path.string())) << "the bad lines are reported";
    std::filesystem::remove(path);

    SimulatedRsiSdk::Site* socket = simulated.FindSite(SimulatedRsiSdk::SocketKey("127.0.0.1", 3001));
    ASSERT_NE(socket, nullptr);
    ASSERT_EQ(socket->size(), 2u);
    ASSERT_EQ((*socket)[1].log.size(), 2u);
    EXPECT_TRUE((*socket)[4].log.empty());
    const RsiDataLogElement& second = (*socket)[1].log[1];
    EXPECT_EQ(second.Type(), RsiDataLogElement::kPunch);
    EXPECT_EQ(second.bytes[0], 1);
    // 15 March 2024, 08:01:00: seconds, minute, hour, day, month, year.
    const uint8_t when[6] = {0, 1, 8, 15, 3, 24};
    EXPECT_EQ(std::memcmp(second.bytes + 1, when, 6), 0);
    EXPECT_EQ(second.bytes[16], 0x02) << "badge 2";
    // Real punch keys, in and out by turns: key 0 would be no punch at all.
    EXPECT_EQ((*socket)[1].log[0].bytes[20], 0x01);
    EXPECT_EQ(second.bytes[20], 0x03);

    SimulatedRsiSdk::Site* modem = simulated.FindSite(SimulatedRsiSdk::ModemKey(1, "5551234"));
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ((*modem)[3].log.size(), 1u);
    EXPECT_EQ(simulated.FindSite(SimulatedRsiSdk::DirectKey(1)), nullptr) << "no reader from the bad lines";
}

TEST(SimulatedRsiSdkTest, AMissingFileAddsNoReader) {
    SimulatedRsiSdk simulated;
    EXPECT_TRUE(simulated.LoadFile("/nonexistent/SimulatedHandReaders.txt"));
    EXPECT_EQ(simulated.FindSite(SimulatedRsiSdk::DirectKey(1)), nullptr);
}

TEST(SimulatedRsiSdkTest, ALongRunKeepsTheLatestCallsAndChannelsOnly) {
    SimulatedRsiSdk simulated;
    simulated.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.5", 3001))[1];
    for (size_t i = 0; i < 3 * SimulatedRsiSdk::kKeptCalls; ++i) {
        const int32_t channel = simulated.rsiInitWsock("10.0.0.5", 3001);
        RsiReaderStatus status;
        simulated.rsiSetHandReader(channel, 1, status);
        simulated.rsiCloseWsock(channel);
        simulated.rsiInitWsock("10.0.0.9", 3001);
    }
    EXPECT_EQ(simulated.Calls().size(), SimulatedRsiSdk::kKeptCalls);
    EXPECT_EQ(simulated.Calls().back(), "rsiInitWsock 10.0.0.9:3001");
    EXPECT_LE(simulated.Closes().size(), SimulatedRsiSdk::kKeptCalls);
    EXPECT_EQ(simulated.OpenChannels(), 0);
}

// The moments of a reader's punches, "hh:mm", as it hands them over in one call.
std::vector<std::string> CallReader(SimulatedRsiSdk& simulated, int32_t address) {
    std::vector<std::string> moments;
    const int32_t channel = simulated.rsiInitWsock("127.0.0.1", 3001);
    RsiReaderStatus status;
    simulated.rsiSetHandReader(channel, address, status);
    RsiDataLogElement element;
    while (simulated.rsiGetDataLogElement(channel, element, 0) == 0 &&
           element.Type() == RsiDataLogElement::kPunch) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", element.bytes[3], element.bytes[2]);
        moments.emplace_back(text);
    }
    simulated.rsiCloseWsock(channel);
    return moments;
}

// A reader whose line asks for it is filled again for each call once it has
// rested, after the last moment made, also by the run before; the others stay empty.
TEST(SimulatedRsiSdkTest, AReaderThatAsksForItGivesNewPunchesEachCall) {
    using Moments = std::vector<std::string>;
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto folder =
        std::filesystem::temp_directory_path() / ("hand-refill-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / SimulatedRsiSdk::kReadersFile;
    std::ofstream(path) << "127.0.0.1:3001 1 2 refill\r\n127.0.0.1:3001 2 1\r\n127.0.0.1:3001 3 1 again\r\n";
    SimulatedRsiSdk simulated;
    EXPECT_FALSE(simulated.LoadFile(path.string())) << "a word that is no setting is a bad line";
    EXPECT_EQ(simulated.FindSite(SimulatedRsiSdk::SocketKey("127.0.0.1", 3001))->count(3), 0u);

    EXPECT_EQ(CallReader(simulated, 1), (Moments{"08:00", "08:01"}));
    EXPECT_EQ(CallReader(simulated, 2), (Moments{"08:00"}));
    // A call right after: not rested, nothing new.
    EXPECT_EQ(CallReader(simulated, 1), Moments{});
    time.Sleep(SimulatedRefill::kRest);
    EXPECT_EQ(CallReader(simulated, 1), (Moments{"08:02", "08:03"}));
    EXPECT_EQ(CallReader(simulated, 2), Moments{});

    // The program started again: its first punches come after those.
    SimulatedRsiSdk restarted;
    restarted.LoadFile(path.string());
    EXPECT_EQ(CallReader(restarted, 1), (Moments{"08:04", "08:05"}));
    std::filesystem::remove_all(folder);
}

// The badge of an element asked for with `flag` on a new connection (0: the empty log, -1: an error).
int Badge(SimulatedRsiSdk& simulated, int32_t address, int32_t flag) {
    const int32_t channel = simulated.rsiInitWsock("127.0.0.1", 3001);
    RsiReaderStatus status;
    simulated.rsiSetHandReader(channel, address, status);
    RsiDataLogElement element;
    const int32_t result = simulated.rsiGetDataLogElement(channel, element, flag);
    simulated.rsiCloseWsock(channel);
    if (result != 0) return -1;
    return element.Type() == RsiDataLogElement::kPunch ? element.bytes[16] / 16 * 10 + element.bytes[16] % 16 : 0;
}

// A reader keeps the record it sent until its next normal request: a repeat
// sends it again, on a new connection and after the program restarted; a
// lost reply to a normal request is the next record; an emptied reader
// repeats its empty reply.
TEST(SimulatedRsiSdkTest, AReaderKeepsWhatItSentUntilItsNextNormalRequest) {
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto folder = std::filesystem::temp_directory_path() / ("hand-held-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / SimulatedRsiSdk::kReadersFile;
    std::ofstream(path) << "127.0.0.1:3001 1 3\r\n127.0.0.1:3001 2 2\r\n";
    {
        SimulatedRsiSdk simulated;
        ASSERT_TRUE(simulated.LoadFile(path.string()));
        EXPECT_EQ(Badge(simulated, 1, -1), 0) << "nothing sent yet: the empty reply";
        EXPECT_EQ(Badge(simulated, 1, 0), 1);
        EXPECT_EQ(Badge(simulated, 1, -1), 1);
        EXPECT_EQ(Badge(simulated, 1, -1), 1);
        EXPECT_EQ((*simulated.FindSite("127.0.0.1:3001"))[1].log.size(), 3u) << "still on the reader";
        EXPECT_EQ(Badge(simulated, 1, 0), 2);
        // Reader 2: a normal request whose reply is lost lets go of the one before.
        EXPECT_EQ(Badge(simulated, 2, 0), 1);
        (*simulated.FindSite("127.0.0.1:3001"))[2].elementFailures = 1;
        EXPECT_EQ(Badge(simulated, 2, 0), -1);
        EXPECT_EQ(Badge(simulated, 2, -1), 2);
        EXPECT_EQ(Badge(simulated, 2, 0), 0);
        EXPECT_EQ(Badge(simulated, 2, -1), 0) << "emptied: its last reply again";
    }
    // The program started again: each reader still holds what it sent.
    SimulatedRsiSdk restarted;
    ASSERT_TRUE(restarted.LoadFile(path.string()));
    EXPECT_EQ(Badge(restarted, 1, -1), 2);
    EXPECT_EQ(Badge(restarted, 2, -1), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sdk
