#include "platform/sdk/SimulatedZkem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace sdk {
namespace {

using testing::ElementsAre;

TEST(SimulatedZkemTest, LoadsTheDevicesOfItsFile) {
    const auto path = std::filesystem::temp_directory_path() / ("zkem-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "; demo\r\n[127.0.0.1:4370]\r\nTFT=1\r\nUser=1001,Ada Baker\r\n"
                           "Punch=1001,0,2024-03-15 08:01:12\r\nPunch=x,0,2024-03-15 08:02:00\r\n"
                           "[COM2:1]\r\nUser=bad\r\n";
    SimulatedZkem zk;
    zk.LoadFile(path.string());
    std::filesystem::remove(path);
    const auto door = zk.Device("127.0.0.1:4370");
    ASSERT_TRUE(door);
    EXPECT_TRUE(door->tft);
    EXPECT_EQ(door->users.at(1001).name, "Ada Baker");
    ASSERT_EQ(door->attendance.size(), 1u);
    EXPECT_EQ(door->attendance[0].minute, 1);
    ASSERT_TRUE(zk.Device("COM2:1"));
    EXPECT_TRUE(zk.Device("COM2:1")->users.empty());
}

TEST(SimulatedZkemTest, ReadersWalkTheSnapshotOfTheirStartCall) {
    SimulatedZkem zk;
    auto device = zk.AddDevice(SimulatedZkem::SerialKey(2, 7));
    device->AddPunch({"5", 0, 0, 1, 2024, 3, 15, 8, 0, 0, 0});
    ASSERT_TRUE(zk.ConnectSerial(2, 7, 9600));
    ASSERT_TRUE(zk.ReadGeneralLogData(7));
    device->AddPunch({"6", 0, 0, 1, 2024, 3, 15, 8, 1, 0, 0});
    int32_t badge = 0, verify = 0, inOut = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, work = 0, reserved = 0;
    EXPECT_TRUE(zk.GetGeneralExtLogData(7, badge, verify, inOut, y, mo, d, h, mi, s, work, reserved));
    EXPECT_EQ(badge, 5);
    EXPECT_FALSE(zk.GetGeneralExtLogData(7, badge, verify, inOut, y, mo, d, h, mi, s, work, reserved));
    int32_t code = 0;
    zk.ReadLastError(code);
    EXPECT_EQ(code, 0);
}

TEST(SimulatedZkemTest, EnrollmentsAndCardsGoToTheSupervisorLog) {
    SimulatedZkem zk;
    auto device = zk.AddDevice("10.0.0.5:4370");
    device->Enroll(25, 3, "T3");
    device->ChangeCard(25, 777);
    ASSERT_TRUE(zk.ConnectNetwork("10.0.0.5", 4370));
    ASSERT_TRUE(zk.ReadAllSLogData(1));
    std::vector<int32_t> eventIds;
    int32_t number, sup, p1, p2, p3, p4, event, y, mo, d, s, mi, h;
    while (zk.GetSuperLogData2(1, number, sup, p4, p1, p2, event, p3, y, mo, d, s, mi, h)) eventIds.push_back(event);
    EXPECT_THAT(eventIds, ElementsAre(6, 7));
    std::string name, password;
    int32_t privilege = 0;
    bool enabled = false;
    ASSERT_TRUE(zk.GetUserInfo(1, 25, name, password, privilege, enabled));
    EXPECT_EQ(zk.CardNumber(0), 777);
}

}  // namespace
}  // namespace sdk
