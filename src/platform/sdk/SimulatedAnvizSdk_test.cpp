#include "platform/sdk/SimulatedAnvizSdk.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"

namespace sdk {
namespace {

TEST(SimulatedAnvizSdkTest, ClocksFromTheDemoFile) {
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto path = std::filesystem::temp_directory_path() / ("anviz-clocks-test-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << "usb 7 2\r\n10.0.0.2:5011 9 0\n10.0.0.3 4 1\nusb x\n";
    SimulatedAnvizSdk simulated;
    EXPECT_FALSE(simulated.LoadFile(path.string())) << "the bad line is reported";
    std::filesystem::remove(path);

    ASSERT_EQ(simulated.CKT_RegisterUSB(0, 0), 1);
    ASSERT_EQ(simulated.Registered(0)->newPunches.size(), 2u);
    EXPECT_EQ(simulated.Registered(0)->newPunches[1].dateTime, "2024/03/15 08:01:00");
    EXPECT_EQ(simulated.CKT_RegisterNetWithPort(0, 5011, "10.0.0.2"), 1);
    EXPECT_EQ(simulated.Registered(0)->id, 9);
    EXPECT_EQ(simulated.CKT_RegisterNet(1, "10.0.0.3"), 1);
    EXPECT_EQ(simulated.Registered(1)->id, 4);
}

}  // namespace
}  // namespace sdk
