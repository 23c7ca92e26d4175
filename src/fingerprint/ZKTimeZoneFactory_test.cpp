// Clock time zones from the schedules, on a simulated clock.
#include "fingerprint/ZKTimeZoneFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/Convert.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;
using testing::IsEmpty;

// Start and end as HHMM, four digits each; a day with both at 0000 has no hours.
const std::string kClosed = "00000000";
// Builds a zone text as the clock holds it: seven blocks of eight digits, 56 in all. Monday stands
// at position 1, so Week(1, "08001700") opens Monday from 08:00 to 17:00 and no other day.
std::string Week(int weekday, const std::string& block) {
    std::string text;
    for (int day = 0; day < 7; ++day) text += day == weekday ? block : kClosed;
    return text;
}

class ZKTimeZoneFactoryTest : public ::testing::Test {
  protected:
    ZKTimeZoneFactoryTest() {
        fp.install.folder.WriteTextFile(ScheduleRule::kRulesFile, "starttime=\r\nendtime=\r\n");
        device = fp.Device().Device();
    }
    // A Monday-based week whose Monday runs from start to end.
    int32_t Schedule(const char* start, const char* end) {
        // The new row's number ties the seven day rows to the schedule, and the tests hand it on
        // as the employee's SchedNo.
        const auto id = static_cast<int32_t>(test::WorkingFolder::Insert(
            fp.clockDatabase, "SchedulesT", {{"Begin", "Monday"}, {"RecurringFlag", -1}, {"RoundingFlag", 0}}));
        // Days 1 to 6 get rows too, with Null times; they come out as closed blocks in the
        // expected texts.
        for (int day = 0; day < 7; ++day)
            test::WorkingFolder::Insert(
                fp.clockDatabase, "ScheduleItemT",
                {{"ScheduleID", id}, {"Sequence", day},
                 {"StartTime", day == 0 ? Variant(classlib::CDate(Variant(std::string(start)))) : Variant::Null()},
                 {"EndTime", day == 0 ? Variant(classlib::CDate(Variant(std::string(end)))) : Variant::Null()}});
        return id;
    }
    // An active employee with the schedule, and the user on the clock.
    void Employee(int32_t badge, const Variant& schedule) {
        test::WorkingFolder::Insert(fp.clockDatabase, "Employee Table",
                                    {{"Card ID", badge}, {"Name", "E"}, {"Active", -1}, {"SchedNo", schedule}});
        device->users[badge].badge = badge;
        // A marker that is no zone text: a user who still reads "old" was left alone, while "::"
        // means a text without zones was written to him.
        device->users[badge].zones = "old";
    }
    // Runs a new factory each time, so no zone or number carries over. ASSERT_TRUE needs a void
    // function, and its failure leaves only this one, not the test.
    void Load() {
        auto clock = fp.Clock();
        ASSERT_TRUE(clock->Connect());
        // Drops the calls logged while connecting, so ZoneWrites sees only the factory's own.
        fp.Zk().ClearCalls();
        ZKTimeZoneFactory().Load(*clock);
    }
    std::vector<std::string> ZoneWrites() {
        std::vector<std::string> writes;
        for (const std::string& call : fp.Zk().Calls())
            if (call.starts_with("WriteTimeZone")) writes.push_back(call);
        return writes;
    }

    test::Kx7Installation fp;
    std::shared_ptr<sdk::SimulatedZkemDevice> device;
};

TEST_F(ZKTimeZoneFactoryTest, ZonesTheClockHoldsAreReusedAndNotWritten) {
    device->zones[1] = Week(1, "08001700");
    device->zones[2] = Week(1, "06001400");
    Employee(25, Schedule("08:00", "17:00"));
    Employee(26, Schedule("06:00", "14:00"));
    Load();
    EXPECT_THAT(ZoneWrites(), IsEmpty());
    EXPECT_EQ(device->users[25].zones, "1::");
    EXPECT_EQ(device->users[26].zones, "2::");
}

// Number 1 is held, so the new text takes 2, the lowest free one. Two separate schedule rows with
// equal hours give one write, and the 09:00 schedule gives none. Users without a usable schedule
// lose their old zones and get "::".
TEST_F(ZKTimeZoneFactoryTest, NewZonesInUseTakeFreeNumbersAndSchedulesShareThem) {
    device->zones[1] = Week(1, "23002359");
    device->zones[3] = Week(1, "23002359");  // the same text again: 3 counts as free
    Employee(25, Schedule("08:00", "17:00"));
    Employee(26, Schedule("08:00", "17:00"));
    Schedule("09:00", "10:00");  // used by nobody here
    Employee(27, Variant::Null());
    test::WorkingFolder::Insert(fp.clockDatabase, "Employee Table", {{"Card ID", 29}, {"Active", -1}, {"SchedNo", 99}});
    device->users[28].badge = 28;  // no employee row
    device->users[29].badge = 29;  // a schedule that does not exist
    Load();
    EXPECT_THAT(ZoneWrites(), ElementsAre("WriteTimeZone(1,2," + Week(1, "08001700") + ")"));
    EXPECT_EQ(device->users[25].zones, "2::");
    EXPECT_EQ(device->users[26].zones, "2::");
    for (int32_t badge : {27, 28, 29}) EXPECT_EQ(device->users[badge].zones, "::") << badge;
}

// Monday 22:00 to 06:00 crosses midnight and becomes two zones: Monday 2200 to 2359 and Tuesday
// 0000 to 0600. The Tuesday part is written first as 1, yet the user's text names the starting
// zone first: "2:1:".
TEST_F(ZKTimeZoneFactoryTest, ANightShiftNamesItsZoneAndTheNextOne) {
    Employee(25, Schedule("22:00", "06:00"));
    Load();
    EXPECT_THAT(ZoneWrites(), ElementsAre("WriteTimeZone(1,1," + Week(2, "00000600") + ")",
                                          "WriteTimeZone(1,2," + Week(1, "22002359") + ")"));
    EXPECT_EQ(device->users[25].zones, "2:1:");
}

TEST_F(ZKTimeZoneFactoryTest, WithAllFiftyNumbersTakenNothingIsWrittenAndTheUsersKeepTheirZones) {
    // Ends run from 1001 to 1050, so the texts all differ; a repeated text would count as a free
    // number.
    for (int n = 1; n <= 50; ++n) device->zones[n] = Week(1, "0000" + std::to_string(1000 + n));
    Employee(25, Schedule("08:00", "17:00"));
    Employee(26, Schedule("00:00", "10:01"));  // the text of zone 1
    Load();
    EXPECT_THAT(ZoneWrites(), IsEmpty());
    EXPECT_EQ(device->users[25].zones, "old");
    EXPECT_EQ(device->users[26].zones, "1::");
    EXPECT_THAT(fp.LogRows(), ElementsAre("Time Zones Full | Clock: DOOR, all 50 time zones are taken; 1 schedule "
                                          "zones not written, their users keep their zones."));
}

}  // namespace
}  // namespace qv
