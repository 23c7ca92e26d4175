/*
 * Checks the simulated clocks against a virtual time, from the text file that describes them to
 * the punches a caller reads back. One test covers how lines are parsed and how clocks are found
 * by USB, address and port. The other follows a refilling clock through several calls, with
 * CallClock doing the whole round of register, list, free, clear and unregister.
 */
#include "platform/sdk/SimulatedAnvizSdk.h"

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

TEST(SimulatedAnvizSdkTest, ClocksFromTheDemoFile) {
    // Punches are dated today, so the time is fixed to make the expected text below hold on any
    // day.
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    // The process id keeps test runs side by side from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("anviz-clocks-test-" + std::to_string(::getpid()) + ".txt");
    // Mixes both line endings, an address with and without a port, and a line whose id is no
    // number. The unnamed stream closes at the end of the statement, so the file is complete
    // before LoadFile.
    std::ofstream(path) << "usb 7 2\r\n10.0.0.2:5011 9 0\n10.0.0.3 4 1\nusb x\n";
    SimulatedAnvizSdk simulated;
    EXPECT_FALSE(simulated.LoadFile(path.string())) << "the bad line is reported";
    std::filesystem::remove(path);

    ASSERT_EQ(simulated.CKT_RegisterUSB(0, 0), 1);
    ASSERT_EQ(simulated.Registered(0)->newPunches.size(), 2u);
    EXPECT_EQ(simulated.Registered(0)->newPunches[1].dateTime, "2024/03/15 08:01:00");
    // Id 0 was the USB clock until here; registering it again makes it the network clock with id
    // 9.
    EXPECT_EQ(simulated.CKT_RegisterNetWithPort(0, 5011, "10.0.0.2"), 1);
    EXPECT_EQ(simulated.Registered(0)->id, 9);
    EXPECT_EQ(simulated.CKT_RegisterNet(1, "10.0.0.3"), 1);
    EXPECT_EQ(simulated.Registered(1)->id, 4);
}

// The moments of the clock's new punches, "hh:mm", as one call takes and clears them.
std::vector<std::string> CallClock(SimulatedAnvizSdk& simulated) {
    std::vector<std::string> moments;
    int32_t handle = 0, count = 0;
    void* records = nullptr;
    // The text returned on failure cannot equal a list of moments, so the comparison in the test
    // fails visibly.
    if (simulated.CKT_RegisterUSB(0, 0) != 1 || simulated.CKT_GetClockingNewRecordEx(0, &handle) != 1)
        return {"no call"};
    while (simulated.CKT_GetClockingRecordProgress(handle, nullptr, &count, &records) == 1) {
        // Takes 19 characters by length instead of relying on a terminator: "2024/03/15 09:01:00"
        // gives "09:01".
        for (int32_t i = 0; i < count; ++i)
            moments.push_back(
                std::string(static_cast<AnvizClockingRecord*>(records)[i].DateTime, 19).substr(11, 5));
        simulated.CKT_FreeMemory(records);
    }
    // Mode 1 moves the punches to the old ones; otherwise the next call would list them again and
    // the clock would not count as emptied.
    simulated.CKT_ClearClockingRecord(0, 1, 0);
    simulated.CKT_UnregisterDevice(0);
    return moments;
}

// A clock whose line asks for it makes new punches for each call once it has
// rested, after the last moment made, also by another simulator of the folder.
TEST(SimulatedAnvizSdkTest, AClockThatAsksForItGivesNewPunchesEachCall) {
    using Moments = std::vector<std::string>;
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto folder =
        std::filesystem::temp_directory_path() / ("anviz-refill-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Another simulator of the folder made punches up to 09:00.
    SimulatedRefill other;
    // The same folder as the clocks file, because LoadFile keeps its moments in the folder of the
    // file it reads.
    other.KeepMomentsIn(folder);
    // 61 moments, a minute apart from 08:00, end at 09:00.
    for (int i = 0; i <= 60; ++i) other.NextMoment();
    std::ofstream(folder / SimulatedAnvizSdk::kClocksFile) << "usb 1 2 refill\r\n";
    SimulatedAnvizSdk simulated;
    ASSERT_TRUE(simulated.LoadFile((folder / SimulatedAnvizSdk::kClocksFile).string()));

    EXPECT_EQ(CallClock(simulated), (Moments{"09:01", "09:02"}));
    // The virtual time has not moved since the last call, so the emptied clock stays empty.
    EXPECT_EQ(CallClock(simulated), Moments{}) << "not rested";
    time.Sleep(SimulatedRefill::kRest);
    EXPECT_EQ(CallClock(simulated), (Moments{"09:03", "09:04"}));
    // Compared as minutes of the day, 545 for 09:05, so hour and minute are checked at once.
    const classlib::OleDate next = other.NextMoment();
    EXPECT_EQ(classlib::Hour(next) * 60 + classlib::Minute(next), 9 * 60 + 5)
        << "the other goes on after them";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sdk
