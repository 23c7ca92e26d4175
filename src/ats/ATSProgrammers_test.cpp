// The three programmers against simulated clocks: the E-Series and the
// CyberSeries on the fake line, the Prodigy over TWAA.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/ATSClassicCommunicator.h"
#include "ats/ATSProgrammerChains.h"
#include "ats/ATSProgrammerCommon.h"
#include "ats/ATSProgrammerFactory.h"
#include "ats/ATSTWAACommunicator.h"
#include "ats/ATSTWAAConnection.h"
#include "ats/AtsLineFixture_test.h"
#include "comm/IPEndPointStatic.h"
#include "core/SessionState.h"
#include "platform/events/MessageLoop.h"
#include "tests/support/SimulatedTwaaClock.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;
using testing::ElementsAreArray;
using namespace std::chrono_literals;

using test::RS;

// Runs real programmers against simulated clocks and checks the commands those clocks record.
// Programmer() collects progress texts in the member below; ProdigyOverTwaa() throws them away, so
// progress says nothing about a TWAA run.
class ATSProgrammersTest : public test::AtsLineTest {
  protected:
    // A programmer of the type on a connected classic communicator; progress texts are kept.
    std::shared_ptr<IATSProgrammer> Programmer(int type) {
        // The same type goes to the clock entry and to the factory, so that the two agree.
        Use(2, type);
        auto communicator = std::make_shared<ATSClassicCommunicator>();
        communicator->Init(*Entry(1));
        EXPECT_TRUE(communicator->Connect());
        auto programmer = ATSProgrammerFactory::GetProgrammer(type, communicator);
        // SetProgress is reached through the common base class. The type must be one the factory
        // knows (2, 6 or 7), since the cast result is used unchecked.
        std::dynamic_pointer_cast<ATSProgrammerCommon>(programmer)->SetProgress(
            [this](const std::string& text) { progress.push_back(text); });
        return programmer;
    }
    // A Prodigy connected over TWAA to the simulated clock (none when it does not connect).
    std::shared_ptr<IATSProgrammer> ProdigyOverTwaa(test::SimulatedTwaaClock& clock) {
        Use(4, 7);
        // The clock has to listen first: the port it returns becomes part of the end point that
        // the connection dials.
        auto connection =
            NewATSTWAAConnection(IPEndPointStatic::Parse("127.0.0.1:" + std::to_string(clock.Listen()), 0));
        auto communicator = std::make_shared<ATSTWAACommunicator>();
        communicator->Init(Entry(1), connection);
        // Callers assert the result before use, so a failed handshake ends the test instead of
        // dereferencing null.
        if (!communicator->Connect()) return nullptr;
        auto programmer = ATSProgrammerFactory::GetProgrammer(7, communicator);
        std::dynamic_pointer_cast<ATSProgrammerCommon>(programmer)->SetProgress([](const std::string&) {});
        return programmer;
    }
    std::vector<std::string> progress;
};

TEST_F(ATSProgrammersTest, ProgramFilesPasscodeAndTimeOfAnESeries) {
    install.folder.WriteTextFile("Tarnwik.dld", "  LAB01\x1e  \r\n\r\n/* comment\r\n\tLAC02 /* kept\x1e\r\nLBAD\x03\r\nLAD03\x1e\r\n");
    install.folder.WriteTextFile("Custom.dld", "/*\r\nCUS01\x1e\r\n");
    SimulatedAtsClock& clock = Clock({});
    auto programmer = Programmer(2);
    programmer->LockDevice();
    programmer->SendProgram();
    programmer->SendPasscode("6085");
    programmer->SetTime(classlib::DateTimeSerial(2007, 3, 5, 9, 4, 3));
    programmer->SetTime(classlib::DateTimeSerial(2007, 3, 5, 21, 4, 3));
    programmer->UnlockDevice();
    EXPECT_THAT(clock.Commands(),
                ElementsAre("O00" + RS, "LAB01" + RS, "\tLAC02 /* kept" + RS, "LAD03" + RS, "CUS01" + RS,
                            "LEE01" + RS, "LEC01000000006085            00000030000" + RS, "T00070305090403" + RS,
                            "T00070305210403" + RS, "O10" + RS));
    EXPECT_THAT(progress, ElementsAre("Sending Block 001", "Sending Block 002",
                                      "Tarnwik.dld line 5 holds a frame control character; it was not sent.",
                                      "Sending Block 003", "Sending Custom Block 001", "Setting Manager Code...",
                                      "Setting Date And Time...", "Setting Date And Time..."));
    // The log keeps every command, the manager's code masked.
    EXPECT_THAT(CommandLog(), testing::HasSubstr("LEC01************            00000030000"));
    // Looks for the bare digits as well, so the code cannot slip into the log in some other record
    // or form.
    EXPECT_THAT(CommandLog(), testing::Not(testing::HasSubstr("6085")));
}

TEST_F(ATSProgrammersTest, PasscodeIsPaddedOrCut) {
    // The code field is 12 wide and keeps the right-hand end: of 14 digits the leading 1 and 2 are
    // lost. Shorter codes are filled with zeros on the left.
    EXPECT_EQ(ATSProgrammerCommon::ManagerRecord("12345678901234"), "LEC01345678901234            00000030000");
    EXPECT_EQ(ATSProgrammerCommon::ManagerRecord(""), "LEC01000000000000            00000030000");
    // 5 for "LEC01", 12 for the code, 12 spaces and 11 closing digits make 40.
    EXPECT_EQ(ATSProgrammerCommon::ManagerRecord("6085").size(), 40u);
}

TEST_F(ATSProgrammersTest, MissingStandardFileSendsNoBlock) {
    install.folder.WriteTextFile("Custom.dld", "CUS01\x1e\r\n");
    SimulatedAtsClock& clock = Clock({});
    // The custom file exists here, yet nothing is sent: without the standard file the whole
    // program step ends with the message box.
    Programmer(2)->SendProgram();
    EXPECT_TRUE(clock.Commands().empty());
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Program File Not Found\r\nClock Program NOT updated"));
}

TEST_F(ATSProgrammersTest, ESeriesPromptsKeysAndDaylightSaving) {
    SimulatedAtsClock& clock = Clock({});
    auto programmer = Programmer(2);
    programmer->SetPromptsAndKeys(true, "BADGE", true, "DEPT", true, "JOB", true, false, false, true);
    // The text is read month first, giving 9 March 2025, and its time of day is dropped. The empty
    // text on the next line still sends a command, with the fallback date.
    programmer->SetDSTPoint("3/9/2025 2:00");
    programmer->SetDSTPoint("");
    const std::vector<std::string>& sent = clock.Commands();
    // Nine prompts, five LFE records, three LFB records, one LPB record and two dates.
    ASSERT_EQ(sent.size(), 9u + 5 + 3 + 1 + 2);
    // Two lines of 20 with no separator between them. An odd remainder does not always fall on the
    // same side: START leaves 15 spaces, split 8 and 7, while ENTER BADGE leaves 9, split 4 and 5.
    EXPECT_EQ(sent[0], "LPC01030" + RS + "        START           ENTER BADGE     " + RS);
    const std::string deptDisplay = std::string("     ENTER DEPT     ") + " Or \"0\" for default ";
    EXPECT_EQ(sent[5], "LPC01031" + RS + deptDisplay + RS + "039" + RS + deptDisplay + RS);
    EXPECT_EQ(sent[7], "LPC01043" + RS + "    ENTER DEPT TO       TRANSFER TO     " + RS);
    // Department and job are both on, which puts 60:0 into the START and SWITCH records; OUT keeps
    // zeros there because it takes neither. The blank before those digits becomes "<" when
    // validation is off, as in the second half of this test.
    EXPECT_THAT(std::vector<std::string>(sent.begin() + 9, sent.end()),
                ElementsAre("LFE01" + RS, "LFE02" + RS, "LFE03" + RS, "LFE04" + RS, "LFE05" + RS,
                            "LFB01 START 060:000" + RS, "LFB05  OUT  0000000" + RS, "LFB04SWITCH 060:000" + RS,
                            "LPB021010" + RS, "T20250309" + RS, "T20000101" + RS));

    // Every flag off: START and OUT refuse unknown badges, nothing else.
    SimulatedAtsClock& second = Clock({});
    // The fourth argument, the switch flag, is true here, yet no LFB04 record follows. The five
    // LFE records go out whatever the flags are.
    programmer->SetFunctionKeys(false, false, false, true, false, false);
    EXPECT_THAT(second.Commands(), ElementsAre("LFE01" + RS, "LFE02" + RS, "LFE03" + RS, "LFE04" + RS, "LFE05" + RS,
                                               "LFB01 START<0000000" + RS, "LFB05  OUT <0000000" + RS,
                                               "LPB021010" + RS));
}

TEST_F(ATSProgrammersTest, CyberSeriesChainsAndLockWords) {
    SimulatedAtsClock& clock = Clock({});
    auto programmer = Programmer(6);
    programmer->LockDevice();
    // Only the job is on. Break, lunch and switch are off, but this model still sends records for
    // all five keys, 1000 to 5000, where the Prodigy would leave three of them out.
    programmer->SetPromptsAndKeys(false, "BADGE", false, "", true, "JOB", false, false, false, false);
    programmer->SetDSTPoint("not a date");
    programmer->UnlockDevice();
    const std::vector<std::string>& sent = clock.Commands();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "OF00" + RS);
    EXPECT_EQ(sent[1], "L05E00" + RS);
    EXPECT_EQ(sent[2], "L05C00" + RS + "A" + RS + "1000A" + RS + "D" + RS + "4000A" + RS + "E" + RS + "5000A" + RS);
    EXPECT_EQ(sent[3], "L02E00" + RS);
    std::vector<std::string> ids;
    for (const std::string& command : sent) {
        if (!command.starts_with("L02C00")) continue;
        // Each record has the same length and the same number of separators, so a field left empty
        // must still be written. The id starts at 7, after the six characters of "L02C00" and one
        // separator.
        EXPECT_EQ(command.size(), 160u);
        EXPECT_EQ(std::count(command.begin(), command.end(), RS[0]), 27);
        ids.push_back(command.substr(7, 5));
    }
    // Job without department: A points to C, and no B record; keys that take no job send A alone.
    EXPECT_THAT(ids, ElementsAre("0100A", "9000A", "9000B", "1000A", "1000C", "2000A", "3000A", "3000C", "4000A",
                                 "4000C", "5000A"));
    // The text that is no date gives DS00 with 0; the other three commands are the unlock.
    EXPECT_THAT(std::vector<std::string>(sent.end() - 4, sent.end()),
                ElementsAre("DS00" + RS + "0" + RS, "DD00" + RS, "ON00" + RS, "JP00" + RS + "0100A" + RS));
    // Four commands come before the chains, so index 8 is the fifth record, 1000C, the job prompt
    // of START. Its display begins at 13, after the id and a separator, and holds four lines of
    // 20.
    const std::string start = sent[8];
    EXPECT_EQ(start.substr(13, 80), "$DATE        $TIME          START       ENTER               JOB >>>             ");
}

// Over TWAA, after a stop no further setting reaches the clock, but the
// unlock does: the clock goes back to its users. (On the classic line the
// clock's handshake ends with the stop, and nothing more is sent.)
TEST_F(ATSProgrammersTest, AfterAStopOnlyTheUnlockIsSentOverTwaa) {
    test::SimulatedTwaaClock clock({});
    auto programmer = ProdigyOverTwaa(clock);
    ASSERT_TRUE(programmer);
    programmer->LockDevice();
    programmer->SetTime(classlib::DateTimeSerial(2007, 3, 5, 9, 4, 3));
    // This flag stands for the program closing. The time and the passcode that follow must leave
    // no trace at the clock.
    SessionState::mUnloading = true;
    programmer->SetTime(classlib::DateTimeSerial(2007, 3, 5, 21, 4, 3));
    programmer->SendPasscode("6085");
    // After a stop the connection no longer waits for acknowledgements, so this call can return
    // before the clock has read the three commands. Hence the wait of up to 2 s below.
    programmer->UnlockDevice();
    const std::vector<std::string> expected{"OF00", "T00070305090403", "DD00", "ON00", "JP00" + RS + "0100A"};
    // A setting sent after the stop would come before the unlock's commands.
    events::WaitUntilThroughStop([&] { return clock.Commands().size() >= expected.size(); }, 2000ms);
    // The flag is static and would stop the tests that run later, so it is cleared before the
    // checks.
    SessionState::mUnloading = false;
    EXPECT_THAT(clock.Commands(), ElementsAreArray(expected));
    // Still true with the flag cleared: the programmer remembers that it met a stop.
    EXPECT_TRUE(programmer->Stopped());
}

TEST_F(ATSProgrammersTest, ProdigyOverTwaaWithLunchAndSwitch) {
    test::SimulatedTwaaClock clock({});
    auto programmer = ProdigyOverTwaa(clock);
    ASSERT_TRUE(programmer);
    // Switch and lunch are on and break is off, so 3000A is missing from both lists below. With
    // neither department nor job, each key has its A record alone.
    programmer->SetPromptsAndKeys(true, "BADGE", false, "", false, "", true, true, false, true);
    programmer->SetDSTPoint("11/2/2025");
    const std::vector<std::string> sent = clock.Commands();
    ASSERT_GE(sent.size(), 3u);
    // TWAA drops the closing separator of each command.
    EXPECT_EQ(sent[0], "L05E00");
    EXPECT_EQ(sent[1], "L05C00" + RS + "A" + RS + "1000A" + RS + "B" + RS + "2000A" + RS + "D" + RS + "4000A" + RS +
                           "D" + RS + "5000A");
    std::vector<std::string> ids;
    for (const std::string& command : sent)
        if (command.starts_with("L02C00")) ids.push_back(command.substr(7, 5));
    EXPECT_THAT(ids, ElementsAre("0100A", "9000A", "9000B", "1000A", "2000A", "4000A", "5000A"));
    // A valid date gives 1, where the text that is no date gave 0 in the CyberSeries test.
    EXPECT_EQ(sent.back(), "DS00" + RS + "1");
    EXPECT_EQ(ATSProgrammerChains::FormatDisplayLine("START :-)", "Center"), "      START :-)     ");
}

TEST(ATSProgrammerFactoryTest, OnlyTheThreeModels) {
    auto communicator = std::make_shared<ATSClassicCommunicator>();
    // Type 2 raises on a null communicator because the programmer is initialised with it; the
    // types listed here return null before that.
    for (int type : {1, 3, 8, 9}) EXPECT_FALSE(ATSProgrammerFactory::GetProgrammer(type, communicator));
    EXPECT_THROW(ATSProgrammerFactory::GetProgrammer(2, nullptr), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
