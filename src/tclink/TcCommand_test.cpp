// Requests of the whole command table, and the argument checks.
#include "tclink/TcCommand.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/classlib/VbDate.h"
#include "tclink/AddStaffCommand.h"
#include "tclink/CommCloseCommand.h"
#include "tclink/DeleteAllStaffCommand.h"
#include "tclink/DeleteStaffCommand.h"
#include "tclink/GetDatabaseInfoCommand.h"
#include "tclink/GetNewPunchCountCommand.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/GetSystemInfoCommand.h"
#include "tclink/GetTemplateCommand.h"
#include "tclink/GetTerminalParametersCommand.h"
#include "tclink/SaveInfoCommand.h"
#include "tclink/SetAutomaticDormancyCommand.h"
#include "tclink/SetDateCommand.h"
#include "tclink/SetMatchPrecision.h"
#include "tclink/SetPasswordCommand.h"
#include "tclink/SetTemplateCommand.h"
#include "tclink/SetTerminalParametersCommand.h"
#include "tclink/SetTimeCommand.h"
#include "tclink/SystemInitCommand.h"
#include "tclink/TcLinkConstructors.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

// Returns the concrete class and not its interface, so calls that leave out the name or password
// take the defaults declared in TcLinkConstructors.
TcLinkConstructors& Make() { return TcLinkConstructors::Shared(); }

std::shared_ptr<ParameterInfo> Flags(bool oneToOne, bool realTime, bool english) {
    auto info = std::make_shared<ParameterInfo>();
    info->Only1To1Verification = oneToOne;
    info->EnableRealTimeCommunication = realTime;
    info->DisplayEnglish = english;
    return info;
}

// Compares whole requests, since the clock tells fields apart by position alone. An unset password
// of 0 leaves its field empty, as in "(1,ygadd,5,,)". The date has a two-digit year but unpadded
// month and day, "09,3,5", and the parameter flags are padded to two digits, so 8 + 1 is sent as
// "09".
TEST(TcCommandTest, RequestsByteForByte) {
    // Month, day, minute and second are single digits so that any padding would show in the
    // requests.
    const auto march5 = classlib::DateTimeSerial(2009, 3, 5, 14, 7, 9);
    SaveInfoCommand save12;
    save12.SetClockID(12);
    // Zero is a valid clock number; only negatives are refused.
    DeleteAllStaffCommand clock0;
    clock0.SetClockID(0);
    SetMatchPrecision exact;
    exact.Precision = MatchPrecision::Exact;
    SetAutomaticDormancyCommand sleep30;
    sleep30.Minutes = 30;
    // The badge and template number come from this object, so the request ends in "5,1" just as
    // the one for NewGetTemplateCommand(5, 1) does.
    auto template5 = std::make_shared<TemplateInfo>(5, 1);

    const struct {
        std::string request;
        std::string expected;
    } cases[] = {
        {save12.CreateMessage(), "(12,saveinfo)"},
        {clock0.CreateMessage(), "(0,ygdelall)"},
        {GetSystemInfoCommand().CreateMessage(), "(1,sysinfo)"},
        {Make().NewAddStaffCommand(5)->CreateMessage(), "(1,ygadd,5,,)"},
        {Make().NewAddStaffCommand(5, "Ann Lee", 7)->CreateMessage(), "(1,ygadd,5,Ann Lee,7)"},
        {Make().NewAddStaffCommand(9999, "", 9999)->CreateMessage(), "(1,ygadd,9999,,9999)"},
        {Make().NewDeleteStaffCommand(-3)->CreateMessage(), "(1,ygdel,-3)"},
        {Make().NewSetPasswordCommand("")->CreateMessage(), "(1,setpassword,)"},
        {Make().NewSetPasswordCommand("0042")->CreateMessage(), "(1,setpassword,0042)"},
        {Make().NewSetDateCommand(march5)->CreateMessage(), "(1,setdate,09,3,5)"},
        {Make().NewSetTimeCommand(march5)->CreateMessage(), "(1,settime,14,7,9)"},
        {Make().NewSetTerminalParametersCommand(Flags(false, true, true))->CreateMessage(), "(1,anviz,09)"},
        {Make().NewSetTerminalParametersCommand(Flags(true, true, true))->CreateMessage(), "(1,anviz,73)"},
        {SystemInitCommand().CreateMessage(), "(1,sysinit)"},
        {exact.CreateMessage(), "(1,setomjd,2)"},
        {sleep30.CreateMessage(), "(1,setsleepclock,30)"},
        {GetDatabaseInfoCommand().CreateMessage(), "(1,dbdata)"},
        {GetTerminalParametersCommand().CreateMessage(), "(1,anviz?)"},
        {GetNewPunchCountCommand().CreateMessage(), "(1,kqnewcount)"},
        {Make().NewGetTemplateCommand(5, 1)->CreateMessage(), "(1,gettemplet,5,1)"},
        {Make().NewSetTemplateCommand(template5)->CreateMessage(), "(1,sendtemplet,5,1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request, c.expected);

    auto clock = std::make_shared<qv::test::SimulatedTcClock>();
    // This request is checked at the connection because it has no clock number and so does not
    // follow the pattern of the table.
    CommCloseCommand().Execute(clock);
    EXPECT_EQ(clock->Requests(), std::vector<std::string>{"(commclose)"});
    // Nothing is left to read, as the simulated clock sends no reply to commclose.
    EXPECT_EQ(clock->Receive(), "");
}

// The message of the argument error `make` raises.
std::string ArgumentMessage(const std::function<void()>& make) {
    try {
        make();
    } catch (const classlib::ArgumentException& e) {
        // The parameter name must stay empty; the message alone tells the caller which argument
        // was wrong.
        EXPECT_EQ(e.ParamName(), "");
        return e.Message();
    }
    // This text matches none of the expected messages, so a check that fails to raise shows up as
    // a failed comparison.
    return "no error";
}

// The order is staff number, then name, then password, and the first failure wins: the second case
// breaks all three rules and reports the staff number. For the password command length comes
// before content, so "abcde" is too long and not merely no number. The messages never repeat the
// value that was given.
TEST(TcCommandTest, ArgumentChecksFailInOrderAndNameNoPassword) {
    const struct {
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {[] { Make().NewAddStaffCommand(0); }, "StaffNumber must be between 1 and 9999."},
        {[] { Make().NewAddStaffCommand(10000, "far too long name", 10000); }, "StaffNumber must be between 1 and 9999."},
        {[] { Make().NewAddStaffCommand(5, "Elevenchars", 10000); }, "Name cannot exceed 10 characters."},
        {[] { Make().NewAddStaffCommand(5, "Ann", 10000); }, "StaffPassword must be between 0 and 9999."},
        {[] { Make().NewAddStaffCommand(5, "Ann", -1); }, "StaffPassword must be between 0 and 9999."},
        {[] { Make().NewSetPasswordCommand("12345"); }, "Password cannot exceed 4 digits."},
        {[] { Make().NewSetPasswordCommand("abcde"); }, "Password cannot exceed 4 digits."},
        {[] { Make().NewSetPasswordCommand("1a2"); }, "Password must be digits."},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentMessage(c.make), c.message);
}

// Names go into the request unescaped. "Lee,Ann" would give "(1,ygadd,5,Lee,Ann,)", with Ann in
// the password's place, and a bracket or line break could end the request early.
TEST(TcCommandTest, ANameThatWouldShiftTheRequestFieldsIsRefused) {
    for (const char* name : {"Lee,Ann", "Ann(2)", "Ann)", "Ann\r", "Ann\nB"}) {
        EXPECT_EQ(ArgumentMessage([&] { Make().NewAddStaffCommand(5, name); }),
                  "Name cannot contain commas, brackets or line breaks.")
            << name;
    }
}

// The check runs before the assignment, so a refused number leaves the command usable with its old
// one.
TEST(TcCommandTest, NegativeClockNumberKeepsTheOldValue) {
    SaveInfoCommand save;
    save.SetClockID(3);
    EXPECT_EQ(ArgumentMessage([&] { save.SetClockID(-1); }), "ClockID cannot be negative.");
    EXPECT_EQ(save.ClockID(), 3);

    // This command reports the same mistake in another form, a RuntimeError with number 5 and a
    // source, and callers that catch by type depend on the difference. Its clock number still
    // stays at the default 1.
    GetSystemInfoCommand info;
    try {
        info.SetClockID(-1);
        FAIL();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Source(), "GetSystemInfoCommand.ClockID");
        EXPECT_EQ(e.Message(), "ClockID cannot be negative.");
    }
    EXPECT_EQ(info.ClockID(), 1);
}

// Both ends of the range are accepted and their nearest neighbours, 0 and 11, are refused.
TEST(TcCommandTest, RequestCountIsOneToTen) {
    GetNewPunchesCommand batch;
    batch.SetRequestCount(10);
    batch.SetRequestCount(1);
    for (int bad : {0, 11}) {
        try {
            batch.SetRequestCount(bad);
            FAIL() << bad;
        } catch (const classlib::ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), "RequestCount must be from 1 to 10.");
            EXPECT_EQ(e.ParamName(), "RequestCount");
            // The refused number is carried as text, so it is compared with a string.
            EXPECT_EQ(e.ActualValue(), std::to_string(bad));
        }
    }
    // The last accepted value, 1, has survived both refusals.
    EXPECT_EQ(batch.RequestCount(), 1);
}

// One simulated clock serves all the commands, so what a step sets on it stays in force for the
// later ones.
TEST(TcCommandTest, QueriesParseTheirReplyAndRefusalsRaise) {
    auto clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->serialNumber = "A17";
    GetSystemInfoCommand info;
    info.Execute(clock);
    EXPECT_EQ(info.Info()->SerialNumber, "A17");
    // A new SystemInfo starts at Normal, so Good can only have come from the reply.
    EXPECT_EQ(info.Info()->MatchPrecision, MatchPrecision::Good);

    GetTerminalParametersCommand parameters;
    // 72 is 64 + 8, one-to-one and real time without English, and it must come back unchanged
    // through Parse and ToFlags.
    clock->flags = 72;
    parameters.Execute(clock);
    EXPECT_EQ(parameters.Info()->ToFlags(), 72);

    // A setting command looks at the answer and raises when the clock refuses.
    clock->refuse = {"saveinfo"};
    EXPECT_THROW(SaveInfoCommand().Execute(clock), classlib::Exception);
    // The assignment replaces the earlier list, so saveinfo is no longer refused from here on.
    clock->refuse = {"dbdata"};  // a query reply ending in ",err)" is parsed, and fails as a number
    GetDatabaseInfoCommand counts;
    EXPECT_THROW(counts.Execute(clock), classlib::RuntimeError);
    // The record exists even though parsing failed, so callers cannot take a non-null Info as a
    // sign of success.
    EXPECT_NE(counts.Info(), nullptr);
}

}  // namespace
}  // namespace tclink
