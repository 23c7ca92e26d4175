// The terminal link through the loaded library: frames, port handling,
// replies that go wrong, the wait for an idle terminal, and the modem.
#include <gmock/gmock.h>
#include <termios.h>

#include "fpterm/FpTermFixture_test.h"
#include "platform/serial/LineRate.h"

namespace fpterm::test {
namespace {

using qv::test::SimulatedFpTerminal;
using Fault = SimulatedFpTerminal::Fault;
using ::testing::ElementsAre;

// The id field of a frame sent with no terminal selected: -1 as four bytes.
const std::string kAny("\xFF\xFF\xFF\xFF", 4);

// Received() collects bytes across requests, so each check reads on from the end of the frame
// before. A frame is four id bytes, four command letters and a length byte; when it has data, the
// data, its sum and the inverse follow.
TEST_F(FpTermTest, FramesCarryTheSelectedIdTheCommandTheDataAndItsSums) {
    EXPECT_EQ(FPT(status)(), 0);
    EXPECT_EQ(terminal.Received(), kAny + "STAT" + std::string(1, '\0'));

    terminal.networkId = 3;
    EXPECT_EQ(FPT(select_network_id)(3), 3);
    // The STAT frame above took 4 + 4 + 1 = 9 bytes and this one takes 12, which gives the offsets
    // 9 and 21 used here.
    EXPECT_EQ(FPT(fpt_relay)(5), 1);
    // The one data byte 05: length 03, the byte, its sum and the inverse.
    EXPECT_EQ(terminal.Received().substr(9), std::string("\0\0\0\x03RLAY\x03\x05\x05\xFA", 12));

    // Below -1 addresses any terminal.
    FPT(select_network_id)(-5);
    EXPECT_EQ(FPT(fpt_buzzer)(), 1);
    EXPECT_EQ(terminal.Received().substr(21), Frame(-1, "BZZR", "\x01"));

    // Another terminal's frames go unanswered.
    FPT(select_network_id)(4);
    EXPECT_EQ(FPT(status)(), -1);
}

// Selecting a port answers 1 whether or not the device opens; the failure shows in the next
// request. The failed state then sticks until CloseComm clears it, and the request after that
// opens the port anew.
TEST_F(FpTermTest, PortNumbersAreClampedAndAFailedOpenIsKeptUntilClosed) {
    MapPort(1, "/nonexistent/tty");
    MapPort(4, pty.SlavePath());
    EXPECT_EQ(FPT(select_comm_port)(9), 1);  // COM4
    EXPECT_EQ(FPT(status)(), 0);
    for (int port : {0, -5}) {
        EXPECT_EQ(FPT(select_comm_port)(port), 1);  // COM1, which fails
        EXPECT_EQ(FPT(status)(), -1);
    }
    // The failed handle stays: no new attempt even once COM1 exists.
    MapPort(1, pty.SlavePath());
    EXPECT_EQ(FPT(status)(), -1);
    EXPECT_EQ(FPT(set_comm_channel)(2), 0);
    // Answers 0 because no device was open, yet it drops the failed state: the next status() opens
    // COM1, which by now maps to the pty.
    EXPECT_EQ(FPT(CloseComm)(), 0);
    EXPECT_EQ(FPT(status)(), 0);
    EXPECT_EQ(FPT(set_comm_channel)(2), 1);
    EXPECT_EQ(FPT(CloseComm)(), 1);
    EXPECT_EQ(FPT(CloseComm)(), 0);  // nothing open
}

// SlaveFd() is a second descriptor on the tty the library opens. Rates and flags read there are
// what the library set, and a rate set there is what it finds at the next open.
TEST_F(FpTermTest, LineRunsAtTheLinkSpeedAndKeepsItsOwnForOtherValues) {
    ASSERT_EQ(FPT(status)(), 0);
    EXPECT_EQ(serial::LineRate::Get(pty.SlaveFd()), 56000);
    termios tio{};
    tcgetattr(pty.SlaveFd(), &tio);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});

    // 1234 is refused with 0. 57600 is accepted with 1 but leaves the open line at 56000; it
    // matters again at the next open.
    EXPECT_EQ(FPT(SetBaudRate)(1234), 0);
    EXPECT_EQ(FPT(SetBaudRate)(57600), 1);
    EXPECT_EQ(serial::LineRate::Get(pty.SlaveFd()), 56000);
    // Opened again, the remembered 57600 is no line speed: the line keeps its own.
    FPT(CloseComm)();
    ASSERT_TRUE(serial::LineRate::Set(pty.SlaveFd(), 9600));
    EXPECT_EQ(FPT(status)(), 0);
    EXPECT_EQ(serial::LineRate::Get(pty.SlaveFd()), 9600);

    // Without a port the speed is only stored, for the next open.
    FPT(CloseComm)();
    EXPECT_EQ(FPT(SetBaudRate)(19200), 0);
    EXPECT_EQ(FPT(status)(), 0);
    EXPECT_EQ(serial::LineRate::Get(pty.SlaveFd()), 19200);
}

// Without a port the setting is answered 0 and takes effect at the open. With an open port it is
// answered 1 and changes the line at once.
TEST_F(FpTermTest, XonXoffGuardsTheInputWithTheTerminalsCharacters) {
    EXPECT_EQ(FPT(SetXonXoff)(1), 0);  // no port yet: stored
    ASSERT_EQ(FPT(status)(), 0);
    termios tio{};
    tcgetattr(pty.SlaveFd(), &tio);
    EXPECT_TRUE(tio.c_iflag & IXOFF);
    // IXON would make the driver act on 02 and 03 bytes in binary replies and drop them from the
    // input, so it has to stay off.
    EXPECT_FALSE(tio.c_iflag & IXON);
    EXPECT_EQ(tio.c_cc[VSTART], 0x03);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x02);
    EXPECT_EQ(FPT(SetXonXoff)(0), 1);
    tcgetattr(pty.SlaveFd(), &tio);
    EXPECT_FALSE(tio.c_iflag & IXOFF);
}

// The two getters differ in one point: get_bypass checks the reply sum, get_serial_num does not. A
// reply with a bad sum therefore still yields 4242 from get_serial_num but -1 from get_bypass.
TEST_F(FpTermTest, ShortSilentAndBadRepliesFailLongOnesAreCut) {
    terminal.SetNumber("USER", 4242);
    terminal.SetNumber("UPAS", 9);
    struct Case {
        Fault fault;
        int serial;  // get_serial_num: 0 on failure
        int bypass;  // get_bypass: -1 on failure or bad sum
    };
    for (const Case& c : {Case{Fault::Short, 0, -1}, Case{Fault::Silent, 0, -1}, Case{Fault::BadSum, 4242, -1},
                          Case{Fault::Long, 4242, 9}}) {
        // The count 1 spends the fault on one reply, so the last get_serial_num of the round tests
        // the recovery with a healthy terminal.
        terminal.SetFault("USER", c.fault, 1);
        terminal.SetFault("UPAS", c.fault, 1);
        EXPECT_EQ(FPT(get_serial_num)(), c.serial) << static_cast<int>(c.fault);
        EXPECT_EQ(FPT(get_bypass)(), c.bypass) << static_cast<int>(c.fault);
        // Whatever was left over is gone before the next request.
        EXPECT_EQ(FPT(get_serial_num)(), 4242);
    }
}

TEST_F(FpTermTest, AnOpeningRequestSetsThePortsTimeOutAndLaterOnesTheirOwn) {
    terminal.SetFault("USER", Fault::Silent);
    terminal.SetFault("NQUE", Fault::Silent);
    // Opened by a 1000 ms request, a 500 ms one keeps 1000 (500 was already recorded).
    EXPECT_NEAR(ElapsedMs([&] { FPT(get_serial_num)(); }), 1000, 10);
    EXPECT_NEAR(ElapsedMs([&] { FPT(get_serial_num)(); }), 1000, 10);
    EXPECT_NEAR(ElapsedMs([&] { FPT(get_num_verify_queue)(); }), 5000, 10);
}

// The buffer holds 4,000 words and the end word. A list of 4,000 just fits, with the end word at
// index 4000; 4,001 templates push it outside and the call fails.
TEST_F(FpTermTest, TemplateListIsBoundedToTheWordsATerminalCanHold) {
    terminal.templateList = {7, 0x01020304, 4000};
    uint32_t words[FPTERM_TEMPLATE_LIST_WORDS];
    ASSERT_EQ(FPT(get_template_list)(words), 1);
    EXPECT_THAT(std::vector<uint32_t>(words, words + 4), ElementsAre(7, 0x01020304, 4000, 0xFFFFFFFFu));

    terminal.templateList.assign(4000, 5);
    ASSERT_EQ(FPT(get_template_list)(words), 1);
    EXPECT_EQ(words[3999], 5u);
    EXPECT_EQ(words[4000], 0xFFFFFFFFu);

    terminal.templateList.assign(4001, 5);
    EXPECT_EQ(FPT(get_template_list)(words), 0);
    terminal.templateList = {1, 2};
    terminal.SetFault("TLST", Fault::Short, 1);  // stops before the end word
    EXPECT_EQ(FPT(get_template_list)(words), 0);
}

// Each case provokes a refused reply with bytes still to come, then asks for a short list.
// Leftover bytes would be taken for that list, so its exact words show that the line was drained
// first.
TEST_F(FpTermTest, TheRestOfARefusedReplyIsNotReadAsTheNextOne) {
    uint32_t words[FPTERM_TEMPLATE_LIST_WORDS];
    TerminalTemplate t{};
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::function<int()> call;
    };
    const std::vector<Case> cases = {
        {"a template list over 4,001 words", [&] { terminal.templateList.assign(5000, 0x81160000); },
         [&] { return FPT(get_template_list)(words); }},
        // Its sum is looked for in the wrong place, and two pieces more follow.
        {"a template upload longer than its record",
         [&] { terminal.templates[9] = std::string(2112 + 4096, 'T'); },
         [&] { return FPT(upload_template)(9, &t); }},
    };
    for (const Case& c : cases) {
        c.setup();
        EXPECT_EQ(c.call(), 0) << c.what;
        terminal.templateList = {4, 5};
        ASSERT_EQ(FPT(get_template_list)(words), 1) << c.what;
        EXPECT_THAT(std::vector<uint32_t>(words, words + 3), ElementsAre(4, 5, 0xFFFFFFFFu)) << c.what;
    }
}

TEST_F(FpTermTest, ALineThatNeverFallsQuietIsGivenUpOnAfterFiveSeconds) {
    // More than the drain can take in its five seconds.
    terminal.templateList.assign(600000, 0x81160000);
    uint32_t words[FPTERM_TEMPLATE_LIST_WORDS];
    const long long ms = ElapsedMs([&] { EXPECT_EQ(FPT(get_template_list)(words), 0); });
    // At least 5000 ms shows that the drain keeps going while bytes arrive; the 200 ms on top
    // leave room for the request itself.
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 5200);
}

// Each case has to be refused before anything is written, which the empty Received() after the
// loop proves for all of them at once.
TEST_F(FpTermTest, RefusedInputsReturnTheirFailureAndWriteNothing) {
    uint8_t options[4 + 18 * 14] = {};
    int32_t count = 18;
    std::memcpy(options, &count, 4);
    uint8_t departments[4 + 21 * 12] = {};
    count = 21;
    std::memcpy(departments, &count, 4);
    uint8_t negative[4 + 14] = {};
    count = -1;
    std::memcpy(negative, &count, 4);
    // Texts go out with their terminator, so 253 characters make 254 data bytes, one more than a
    // frame takes; 252 make the 253 sent at the end of the test.
    const std::string longText(253, 'x');
    CommandQueueEntry commands[1];
    VerifyQueueEntry entries[1];
    struct Case {
        const char* what;
        std::function<int()> call;
        int failure;
    };
    const std::vector<Case> cases = {
        {"18 options", [&] { return FPT(download_options)(options); }, 0},
        {"negative options", [&] { return FPT(download_options)(negative); }, 0},
        {"21 departments", [&] { return FPT(download_department)(departments); }, 0},
        {"254 text bytes", [&] { return FPT(set_default_text)(longText.c_str(), 253); }, 0},
        {"254 key bytes", [&] { return FPT(set_default_keys)(longText.c_str(), 253); }, 0},
        {"254 modem bytes", [&] { return FPT(set_modem_init_str)(longText.c_str(), 253); }, 0},
        {"negative text", [&] { return FPT(set_default_text)("x", -2); }, 0},
        {"64-character display text", [&] { return FPT(download_text)(std::string(64, 'a').c_str(), 1); }, 0},
        {"negative queue count", [&] { return FPT(get_command_queue)(-1, commands); }, 0},
        {"4097 queue entries", [&] { return FPT(get_command_queue)(4097, commands); }, 0},
        {"4097 verify entries", [&] { return FPT(get_verify_queue)(entries, 0, 4097); }, 0},
        {"negative verify count", [&] { return FPT(get_vq_from_readptr)(entries, 0, -1); }, 0},
        {"57600 to the terminal", [&] { return FPT(set_baud_rate)(57600); }, 0},
        {"40-character init", [&] { return FPT(modem_connect)(std::string(40, 'A').c_str(), "5551234"); }, -1},
        {"36-digit number", [&] { return FPT(modem_connect)("ATZ", std::string(36, '5').c_str()); }, -1},
        {"commands in the number", [&] { return FPT(modem_connect)("ATZ", "555;ATH"); }, -1},
        {"line break in the number", [&] { return FPT(modem_connect)("ATZ", "555\rATZ"); }, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.failure) << c.what;
    EXPECT_EQ(terminal.Received(), "");
    // The refused table is left as the caller gave it.
    std::memcpy(&count, options, 4);
    // An accepted call turns the count into wire order in the caller's table. A refused one has to
    // return before that, or 18 would read back as 0x12000000 on a little-endian PC.
    EXPECT_EQ(count, 18);

    // The largest that fit go out whole.
    count = 17;
    std::memcpy(options, &count, 4);
    EXPECT_EQ(FPT(download_options)(options), 1);
    ASSERT_EQ(terminal.Requests().size(), 2u);  // DPOT and the idle STAT
    EXPECT_EQ(terminal.Requests()[0].data.size(), 4u + 17 * 14);
    EXPECT_EQ(terminal.Requests()[0].data.substr(0, 4), std::string("\0\0\0\x11", 4));
    EXPECT_EQ(FPT(set_default_text)(longText.c_str(), 252), 1);
    EXPECT_EQ(terminal.Requests()[2].data.size(), 253u);
}

// The wait asks once at the start and once for each 100 ms, so 1000 ms allow 11 questions and
// 10000 ms allow 101.
TEST_F(FpTermTest, AWaitOfTMillisecondsAsksTheStatusAtMostTOver100PlusOneTimes) {
    struct Case {
        std::function<int()> setter;
        int waitMs;
    };
    const std::vector<Case> cases = {
        {[] { return FPT(set_mode)(1); }, 1000},
        {[] { return FPT(set_serial_num)(77); }, 3000},
        {[] { return FPT(erase_template)(5); }, 4000},
        {[] { return FPT(erase_all_templates)(); }, 10000},
    };
    for (const Case& c : cases) {
        // More busy answers than the longest wait can ask for, so each setter runs to its end and
        // gives 0.
        terminal.busyStats = 1000;
        const size_t before = terminal.CountOf("STAT");
        EXPECT_EQ(c.setter(), 0);
        EXPECT_EQ(terminal.CountOf("STAT") - before, static_cast<size_t>(c.waitMs / 100 + 1)) << c.waitMs;
    }
    terminal.busyStats = 3;
    const size_t before = terminal.CountOf("STAT");
    EXPECT_EQ(FPT(set_mode)(1), 1);
    EXPECT_EQ(terminal.CountOf("STAT") - before, 4u);
}

// Attaches a simulated modem to the terminal. modemUsed records that a call may still be up; the
// hang-up test clears it again once it has closed the link itself.
class FpTermModemTest : public FpTermTest {
  protected:
    void UseModem(SimulatedFpTerminal::Modem modem) {
        terminal.UseModem(std::move(modem));
        modemUsed = true;
    }
};

// While a call is up the link overrides what a command asks for: NTEM normally waits 500 ms and
// here waits 10,000. Closing or selecting a port answers 1 without dropping the call.
TEST_F(FpTermModemTest, ConnectedLinkWaitsTenSecondsForRepliesAndOutlivesCloseComm) {
    UseModem({});
    EXPECT_EQ(FPT(modem_connect)("ATZ", "555-1234"), 1);
    EXPECT_EQ(terminal.ModemCommands()[0].text, "ATZ");
    EXPECT_EQ(terminal.ModemCommands()[1].text, "ATDT555-1234");
    EXPECT_TRUE(terminal.Online());

    terminal.SetNumber("NTEM", 12);
    EXPECT_EQ(FPT(get_num_templates)(), 12);
    terminal.SetFault("NTEM", Fault::Silent, 1);
    EXPECT_NEAR(ElapsedMs([&] { EXPECT_EQ(FPT(get_num_templates)(), -1); }), 10000, 10);

    EXPECT_EQ(FPT(CloseComm)(), 1);
    EXPECT_EQ(FPT(CloseComm2)(), 1);
    EXPECT_EQ(FPT(select_comm_port)(1), 1);
    EXPECT_EQ(FPT(get_num_templates)(), 12);
}

// The answer to the dial command decides. Texts that start with CONNECT and the codes 1 and 10
// connect; the other answers here, an empty one included, give -2, as does an init string answered
// with ERROR.
TEST_F(FpTermModemTest, OnlyAConnectAnswerConnects) {
    struct Case {
        std::string init;
        std::string dial;
        int result;
    };
    for (const Case& c : {Case{"OK", "CONNECT 9600", 1}, Case{"OK", "CONNECT", 1}, Case{"OK", "1", 1},
                          Case{"OK", "10", 1}, Case{"ERROR", "CONNECT 9600", -2}, Case{"OK", "NO CARRIER", -2},
                          Case{"OK", "BUSY", -2}, Case{"OK", "NO DIALTONE", -2}, Case{"OK", "NO ANSWER", -2},
                          Case{"OK", "3", -2}, Case{"OK", "", -2}}) {
        UseModem({c.init, c.dial});
        EXPECT_EQ(FPT(modem_connect)("AT&F0E0", "5551234"), c.result) << c.init << " / " << c.dial;
        // Each round has to leave the port closed for the next. After a failed call CloseComm must
        // find nothing open, which shows that modem_connect closed the port itself.
        if (c.result == 1) {
            EXPECT_EQ(FPT(modem_disconnect)(), 1);
        } else {
            EXPECT_EQ(FPT(CloseComm)(), 0) << "the port was left open";
        }
    }
}

// The modem commands are stamped with their arrival time, which lets the test measure the pauses.
// A modem takes +++ as an escape when silence follows it, hence the 1500 ms before ATH.
TEST_F(FpTermModemTest, HangUpEscapesHangsUpAndResetsWithItsPauses) {
    UseModem({});
    ASSERT_EQ(FPT(modem_connect)("ATZ", "5551234"), 1);
    const size_t before = terminal.ModemCommands().size();
    EXPECT_EQ(FPT(modem_disconnect)(), 1);
    const auto& commands = terminal.ModemCommands();
    ASSERT_EQ(commands.size(), before + 3);
    EXPECT_EQ(commands[before].text, "+++");
    EXPECT_EQ(commands[before + 1].text, "ATH");
    EXPECT_EQ(commands[before + 2].text, "AT&F0");
    using std::chrono::milliseconds;
    EXPECT_GE(commands[before + 1].at - commands[before].at, milliseconds(1500));
    EXPECT_GE(commands[before + 2].at - commands[before + 1].at, milliseconds(500));
    // These are the last 15 bytes: +++ goes out without a line end, while ATH and AT&F0 end in CR
    // LF.
    EXPECT_EQ(terminal.Received().substr(terminal.Received().size() - 15), "+++ATH\r\nAT&F0\r\n");
    EXPECT_EQ(FPT(CloseComm)(), 0);  // closed by the hang-up
    modemUsed = false;
}

}  // namespace
}  // namespace fpterm::test
