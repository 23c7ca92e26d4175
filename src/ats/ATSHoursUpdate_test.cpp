// The hours-worked update: the week's minutes per employee from the clock
// database, the employees of a clock by "ATSFilter.txt", and the records sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/ATSClassicCommunicator.h"
#include "ats/ATSClockInfo.h"
#include "ats/ATSEmployeeList.h"
#include "ats/ATSUpdater.h"
#include "ats/AtsHoursFixture_test.h"
#include "ats/Range.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;

using test::RS;
const std::string kStart = "D00  Receiving Update     Please Wait...   " + RS;
const std::string kEnd = "D00  Update Completed  " + RS + "1" + RS;

// Runs the updater against a simulated clock on the fixture's serial line and compares the
// commands that clock took in.
class ATSHoursUpdateTest : public test::AtsHoursTest {
  protected:
    // The connected facade of FRONT at location 1 on the serial line.
    std::unique_ptr<ATSClockInfo> Front() {
        auto clock = std::make_unique<ATSClockInfo>();
        clock->Init(Entry(1));
        EXPECT_TRUE(clock->Connect());
        return clock;
    }
    // The simulated clock stands ready before Front connects. Connecting adds nothing to
    // Commands(), so the result holds just what the updater sent.
    std::vector<std::string> Sent(ATSUpdater& updater) {
        SimulatedAtsClock& clock = Clock({});
        auto front = Front();
        updater.SendDataToClock(*front);
        return clock.Commands();
    }
};

TEST_F(ATSHoursUpdateTest, ClockGetsItsEmployeesHoursBetweenLockAndUnlock) {
    // Friday 15 March 2024; the week starts on Sunday 10 March.
    SetStartWeek(1);
    AddEmployee(1234);
    AddEmployee(77);
    // 08:00 to 16:30 makes 8 h 30 min, the "0830" that ends this badge's record.
    AddPunch(1234, "I", classlib::DateSerial(2024, 3, 14), "08:00");
    AddPunch(1234, "O", classlib::DateSerial(2024, 3, 14), "", "16:30");
    // Today's punches do not count yet; last week's neither.
    AddPunch(1234, "E", classlib::DateSerial(2024, 3, 15), "08:00", "10:00");
    AddPunch(1234, "E", classlib::DateSerial(2024, 3, 9), "08:00", "10:00");
    // An "E" drops an open in; a second "I" counts from itself.
    AddPunch(77, "I", classlib::DateSerial(2024, 3, 11), "07:00");
    AddPunch(77, "E", classlib::DateSerial(2024, 3, 11), "09:00", "09:59");
    // The 06:00 gives way to the 08:00, so this day counts 2:01; with the 0:59 of the day before
    // that makes 3:00, the "0300" of the record.
    AddPunch(77, "I", classlib::DateSerial(2024, 3, 12), "06:00");
    AddPunch(77, "I", classlib::DateSerial(2024, 3, 12), "08:00");
    AddPunch(77, "O", classlib::DateSerial(2024, 3, 12), "", "10:01");
    // The blanks around "=" and the text after ";" are cut by the reader. Manager 5 stands under
    // BACK, so no record for him may turn up among those of FRONT.
    SetFilter("location = FRONT\r\nbadge = ALL ; everybody\r\nlocation=BACK\r\nmgr=5\r\n");

    ATSUpdater updater;
    EXPECT_THAT(Sent(updater), ElementsAre("O00" + RS, kStart, "LEE01" + RS,
                                           "LEC01000000001234            00000010830" + RS,
                                           "LEC01000000000077            00000010300" + RS, kEnd, "O10" + RS));
    EXPECT_EQ(CommandLog().find("LEC01") != std::string::npos, true);
}

// The employee is there, but the test writes no rule that picks it. The empty command list shows
// that not even the opening "O00" goes out when there is no one to report.
TEST_F(ATSHoursUpdateTest, NothingSelectedSendsNothing) {
    SetStartWeek(0);
    AddEmployee(1234);
    ATSUpdater updater;
    EXPECT_TRUE(Sent(updater).empty());
}

// The bad setting reaches the caller as an exception, unlike the line failure in the next test,
// which ends up in the log. The clock must not have been locked by then, hence the check for no
// commands.
TEST_F(ATSHoursUpdateTest, StartWeekOutsideTheWeekIsRefusedBeforeSending) {
    SetStartWeek(9);
    AddEmployee(1234);
    SetFilter("location=FRONT\r\nbadge=ALL\r\n");
    SimulatedAtsClock& clock = Clock({});
    auto front = Front();
    ATSUpdater updater;
    EXPECT_THROW(updater.SendDataToClock(*front), classlib::ArgumentOutOfRangeException);
    EXPECT_TRUE(clock.Commands().empty());
}

TEST_F(ATSHoursUpdateTest, LongBadgeIsNotSentAndAFailureStillUnlocks) {
    SetStartWeek(1);
    // This badge has 13 characters, one over the limit. It costs a log row but does not stop the
    // update: 1234 is still sent, with "0000" because it has no punches.
    AddEmployee(classlib::Variant("1234567890123"));
    AddEmployee(1234);
    SetFilter("location=FRONT\r\nbadge=ALL\r\n");
    ATSUpdater updater;
    EXPECT_THAT(Sent(updater), ElementsAre("O00" + RS, kStart, "LEE01" + RS,
                                           "LEC01000000001234            00000010000" + RS, kEnd, "O10" + RS));
    EXPECT_THAT(LogRows(), testing::Contains("Badge too long | Badge 1234567890123 has more than 12 characters; "
                                             "not sent to FRONT"));

    // The line goes away while the records are sent.
    SimulatedAtsClock& clock = Clock({});
    auto front = Front();
    int commands = 0;
    line.OnWrite([&](const std::string& bytes) {
        const std::string answer = clock.Receive(bytes);
        if (!answer.empty()) line.Push(answer);
        // The third command is "LEE01", so the port closes before the first employee record. The
        // counter makes this happen a single time, even if later writes still find three commands.
        if (clock.Commands().size() == 3 && ++commands == 1) line.SetPortOpen(false);
    });
    // The failure must stay inside this call: an exception here would fail the test before the log
    // is looked at.
    updater.SendDataToClock(*front);
    EXPECT_THAT(LogRows(), testing::Contains("Error in SendEmployees | Clock Location: FRONT; ID: 1"));
}

TEST_F(ATSHoursUpdateTest, WeekStartsOnTheDayOfStartWeekOneHourAgo) {
    struct Case {
        int startWeek;
        classlib::OleDate now;
        classlib::OleDate start;
    };
    // An hour is taken off before the day is judged: 00:30 on the 17th becomes Saturday 23:30,
    // which goes back to Sunday the 10th, while 01:30 becomes 00:30 and stays on the 17th. Start
    // day 2 is Monday, so Friday the 15th goes back to the 11th; 0 gives Sunday, as 1 does.
    const Case cases[] = {
        // Sunday 17 March 00:30 still belongs to the week that began on the 10th.
        {1, classlib::DateTimeSerial(2024, 3, 17, 0, 30, 0), classlib::DateSerial(2024, 3, 10)},
        {1, classlib::DateTimeSerial(2024, 3, 17, 1, 30, 0), classlib::DateSerial(2024, 3, 17)},
        {2, classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0), classlib::DateSerial(2024, 3, 11)},
        {0, classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0), classlib::DateSerial(2024, 3, 10)},
    };
    for (const Case& c : cases) {
        // Clears the setting of the case before, so that a single start day is stored.
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM ParametersT");
        SetStartWeek(c.startWeek);
        time.SetWallTime(classlib::ToTimePoint(c.now));
        EXPECT_EQ(ATSUpdater::GetWeekStart(), c.start) << c.startWeek;
    }
    dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM ParametersT");
    // Without a stored start day the week begins on Sunday. The wall clock still shows Friday 15
    // March from the last case.
    EXPECT_EQ(ATSUpdater::GetWeekStart(), classlib::DateSerial(2024, 3, 10));
}

TEST_F(ATSHoursUpdateTest, ManagersComeFirstAndFiltersPickTheRest) {
    SetStartWeek(1);
    for (int card : {42, 100, 150, 201, 7}) AddEmployee(card, classlib::Variant(card == 7 ? 30 : 12));
    AddEmployee(classlib::Variant("ABC"));
    // For FRONT the range takes 100 and 150, and the department takes 7. Badge 150 is also a
    // manager, so it appears once, in front and marked "M"; 999 appears though no such employee
    // was added. 201 lies just past the range.
    SetFilter(
        "location = FRONT\r\n"
        "badge = 0042\r\n"
        "range = 100 to 200\r\n"
        "department = 30\r\n"
        "mgr = 150\r\n"
        "mgr = 999\r\n"
        "location = BACK\r\n"
        "range = A to Z\r\n");
    // The manager and filter lists read the file when they are made, so SetFilter has to run
    // before this point.
    ATSEmployeeList list;
    list.Init(classlib::DateSerial(2024, 3, 10), std::make_shared<ATSManagerList>(), std::make_shared<ATSFilterList>());
    std::vector<std::string> front;
    for (const auto& e : list.GetEmployees("front")) front.push_back(e->BadgeId() + (e->IsManager() ? "M" : ""));
    // Badge 42 is not the listed text 0042, and no range holds it.
    EXPECT_THAT(front, ElementsAre("999M", "150M", "100", "7"));
    // A text range holds no badge number, and a badge that is no number is in no range.
    EXPECT_TRUE(list.GetEmployees("BACK").empty());
    EXPECT_TRUE(list.GetEmployees("SIDE").empty());
}

TEST_F(ATSHoursUpdateTest, AllSectionAnswersForEveryLocation) {
    SetStartWeek(1);
    AddEmployee(5);
    AddEmployee(6);
    // The "all" filter already exists when section 7 begins, so badge=5 is added to it and badge 5
    // is found for a location the file does not name. Were manager 6 seen as well, the sizes below
    // would be 2.
    SetFilter("location=ALL\r\nlocation=7\r\nbadge=5\r\nmgr=6\r\n");
    ATSEmployeeList list;
    list.Init(classlib::DateSerial(2024, 3, 10), std::make_shared<ATSManagerList>(), std::make_shared<ATSFilterList>());
    EXPECT_EQ(list.GetEmployees("anywhere").size(), 1u);
    // The manager line belongs to section 7, which the "all" section hides.
    EXPECT_EQ(list.GetEmployees("7").size(), 1u);
}

TEST(ATSRangeTest, BoundsByKind) {
    Range numbers;
    // Both bounds belong to the range, "TO" may be in upper case, and a number matches whether it
    // comes as a double or an integer.
    numbers.Parse("100 TO 200");
    EXPECT_TRUE(numbers.Contains(classlib::Variant(100.0)));
    EXPECT_TRUE(numbers.Contains(classlib::Variant(200)));
    EXPECT_FALSE(numbers.Contains(classlib::Variant(201)));
    Range texts;
    texts.Parse("A to M");
    EXPECT_FALSE(texts.Contains(classlib::Variant(5)));
    // The first text has no "to" at all; the second holds it three times, twice inside "October".
    // Both must be refused with the same number and message.
    for (const std::string bad : {"100-200", "1 October 2024 to 3 October 2024"}) {
        try {
            Range range;
            range.Parse(bad);
            ADD_FAILURE() << bad;
        } catch (const classlib::RuntimeError& error) {
            EXPECT_EQ(error.Number(), 5);
            EXPECT_STREQ(error.what(), "Invalid Range Format - Requires \"to\"");
        }
    }
}

TEST_F(ATSHoursUpdateTest, BadFilterFilesRaise) {
    // Three separate faults: a rule before the first location, a rule line without "=", and a
    // range without "to". Making the list is enough to raise them, since its constructor reads the
    // file.
    for (const std::string text : {"badge=5\r\n", "location=FRONT\r\nbadge\r\n", "location=FRONT\r\nrange=1-2\r\n"}) {
        SetFilter(text);
        EXPECT_ANY_THROW(ATSFilterList()) << text;
    }
    // A badge listed twice as manager of one location is refused, not merged.
    SetFilter("location=FRONT\r\nmgr=5\r\nmgr=5\r\n");
    EXPECT_ANY_THROW(ATSManagerList());
}

}  // namespace
}  // namespace qv
