/*
 * Runs the manager against a simulated clock and checks what arrives there: the requests sent, the
 * stored state and the number of times the link was opened. The fixture makes a new simulated
 * clock and manager for each test, with a virtual time source in force around them.
 */
#include "tclink/TcLinkManager.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "tclink/DatabaseInfo.h"
#include "tclink/ParameterInfo.h"
#include "tclink/SystemInfo.h"
#include "tclink/TemplateInfo.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

class TcLinkManagerTest : public ::testing::Test {
  protected:
    // The order of these members matters: the time source is installed before the clock and
    // manager are made, and the manager is destroyed first, while what it uses still exists.
    classlib::VirtualClock time_;
    classlib::ScopedClock scoped_{time_};
    std::shared_ptr<qv::test::SimulatedTcClock> clock_ = std::make_shared<qv::test::SimulatedTcClock>();
    TcLinkManager manager_{clock_};
};

TEST_F(TcLinkManagerTest, SystemInitAndCommCloseDoNotOpenTheLink) {
    manager_.SystemInit();
    manager_.CommClose();
    EXPECT_EQ(clock_->Connects(), 0);
    EXPECT_EQ(clock_->Requests(), (std::vector<std::string>{"(1,sysinit)", "(commclose)"}));
}

TEST_F(TcLinkManagerTest, EveryOperationReachesTheClock) {
    // One call must fill both field sets; the year is sent as two digits, the month and day
    // without padding.
    manager_.SetDateTime(classlib::DateTimeSerial(2009, 3, 5, 14, 7, 9));
    EXPECT_EQ(clock_->dateFields, "09,3,5");
    EXPECT_EQ(clock_->timeFields, "14,7,9");
    manager_.AddStaff(5, "Ann", 42);
    manager_.AddStaff(6);
    manager_.DeleteStaff(6);
    ASSERT_EQ(clock_->staff.size(), 1u);
    EXPECT_EQ(clock_->staff[5].name, "Ann");
    // The leading zeros must survive the round trip, so the password is handled as text.
    manager_.SetPassword("0042");
    manager_.SetMatchPrecision(MatchPrecision::Exact);
    manager_.SetAutomaticDormancy(30);
    auto system = manager_.GetSystemInfo();
    EXPECT_EQ(system->TerminalPassword, "0042");
    EXPECT_EQ(system->MatchPrecision, MatchPrecision::Exact);
    EXPECT_EQ(system->AutomaticDormancy, 30);

    auto parameters = std::make_shared<ParameterInfo>();
    parameters->DisplayEnglish = true;
    manager_.SetTerminalParameters(parameters);
    EXPECT_TRUE(manager_.GetTerminalParameters()->Equals(parameters.get()));

    clock_->AddPunches(3);
    EXPECT_EQ(manager_.GetNewPunchCount(), 3);
    EXPECT_EQ(manager_.GetDatabaseInfo()->StaffCount, 1);
    clock_->AddTemplate(5, 0, "T");
    auto fetched = manager_.GetTemplate(5, 0);
    // Changing the badge on the fetched record stores badge 5's template under badge 7.
    fetched->BadgeID = 7;
    EXPECT_TRUE(manager_.SetTemplate(fetched));
    manager_.SaveInfo();
    manager_.DeleteAllStaff();
    EXPECT_TRUE(clock_->staff.empty());
    // The link stayed open from the first operation, so the later Connect calls opened nothing.
    EXPECT_EQ(clock_->Connects(), 1);
}

TEST_F(TcLinkManagerTest, ABadStaffNumberFailsAfterOpeningBeforeSending) {
    EXPECT_THROW(manager_.AddStaff(0), classlib::ArgumentException);
    EXPECT_TRUE(clock_->IsConnected());
    EXPECT_TRUE(clock_->Requests().empty());
}

}  // namespace
}  // namespace tclink
