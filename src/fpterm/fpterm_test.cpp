// The terminal commands through the loaded library, against the simulated
// terminal: what each request carries and how each reply is read.
#include <gmock/gmock.h>

#include "fpterm/FpTermFixture_test.h"
#include "platform/serial/LineRate.h"

namespace fpterm::test {
namespace {

using qv::test::SimulatedFpTerminal;
using Fault = SimulatedFpTerminal::Fault;
using ::testing::ElementsAre;

// Gives a number as the four bytes a request or reply carries, most significant first, so W(7) is
// 00 00 00 07. The result is a std::string because its zero bytes would end a plain C string, and
// expected records can then be built by adding pieces together.
std::string W(uint32_t value) {
    return SimulatedFpTerminal::Wire32(value);
}

// dlsym finds a function by its exact symbol name, so one that lost its C linkage would be
// exported under a C++ mangled name and fail here.
TEST_F(FpTermTest, ExportsAllSixtyNineFunctionsUnderTheirPlainNames) {
    const char* names[] = {
        "status", "get_mode", "set_mode", "set_security_level", "get_security_level", "set_comm_channel",
        "set_network_id", "set_external_device", "select_comm_port", "select_network_id", "set_baud_rate",
        "SetBaudRate", "SetXonXoff", "set_time", "set_date", "get_timedate", "download_program",
        "download_image", "upload_image", "Interactive_enroll", "enroll", "verify", "erase_template",
        "erase_specific_template", "erase_all_templates", "erase_parameters", "upload_template",
        "upload_template_dup", "download_template", "download_options", "download_department", "validate_id",
        "get_num_templates", "get_max_templates", "get_command_queue", "get_num_verify_queue",
        "get_verify_queue", "get_vq_from_readptr", "erase_verify_queue", "get_template_list",
        "set_default_template", "set_bypass", "get_bypass", "get_default_template", "get_default_keys",
        "get_default_text", "unlock_text", "download_text", "set_default_text", "set_default_keys",
        "set_all_prompts", "set_prompt", "get_prompt", "fpt_relay", "fpt_buzzer", "fpt_backlight", "get_key",
        "get_serial_num", "set_serial_num", "get_version", "get_vqueue_write", "get_vqueue_read",
        "set_vqueue_read", "get_modem_init_str", "set_modem_init_str", "modem_connect", "modem_disconnect",
        "CloseComm", "CloseComm2"};
    // The count guards the list itself: a name dropped from it by accident would otherwise go
    // unnoticed.
    EXPECT_EQ(std::size(names), 69u);
    for (const char* name : names) EXPECT_NE(dlsym(Library::Handle(), name), nullptr) << name;
}

TEST_F(FpTermTest, ANullPointerGivesTheFailureResultAndSendsNothing) {
    TerminalTemplate t{};
    // One entry is enough although the call takes FPTERM_PROMPTS of them: it only supplies a
    // non-null partner for the null argument, and the call has to fail before it reads any table.
    FpPromptText prompts[1] = {};
    // Every pointer argument of the exports, one at a time, with the
    // terminal answering everything.
    struct Case {
        const char* what;
        std::function<int()> call;
        // Mostly 0, but -1 for the three text getters, where 0 already means a bad reply sum, and
        // for modem_connect.
        int failure;
    };
    // The cases with length, count or number 0 show that a null pointer is refused even where
    // there would be nothing to copy.
    const std::vector<Case> cases = {
        {"set_time", [] { return FPT(set_time)(nullptr, 0); }, 0},
        {"set_date", [] { return FPT(set_date)(nullptr, 0); }, 0},
        {"get_timedate", [] { return FPT(get_timedate)(nullptr); }, 0},
        {"download_program", [] { return FPT(download_program)(nullptr, 10); }, 0},
        {"download_program empty", [] { return FPT(download_program)(nullptr, 0); }, 0},
        {"download_image", [] { return FPT(download_image)(nullptr, 10); }, 0},
        {"upload_image", [] { return FPT(upload_image)(nullptr); }, 0},
        {"Interactive_enroll", [] { return FPT(Interactive_enroll)(1, nullptr); }, 0},
        {"enroll with upload", [] { return FPT(enroll)(1, nullptr, 1, 0); }, 0},
        {"verify by template", [] { return FPT(verify)(1, nullptr, 1, 0); }, 0},
        {"upload_template", [] { return FPT(upload_template)(1, nullptr); }, 0},
        {"upload_template_dup", [] { return FPT(upload_template_dup)(1, 2, nullptr); }, 0},
        {"download_template", [] { return FPT(download_template)(nullptr); }, 0},
        {"get_template_list", [] { return FPT(get_template_list)(nullptr); }, 0},
        {"download_options", [] { return FPT(download_options)(nullptr); }, 0},
        {"download_department", [] { return FPT(download_department)(nullptr); }, 0},
        {"get_command_queue", [] { return FPT(get_command_queue)(1, nullptr); }, 0},
        {"get_command_queue of 0", [] { return FPT(get_command_queue)(0, nullptr); }, 0},
        {"get_verify_queue", [] { return FPT(get_verify_queue)(nullptr, 0, 1); }, 0},
        {"get_vq_from_readptr", [] { return FPT(get_vq_from_readptr)(nullptr, 0, 1); }, 0},
        {"get_default_keys", [] { return FPT(get_default_keys)(nullptr); }, -1},
        {"get_default_text", [] { return FPT(get_default_text)(nullptr); }, -1},
        {"get_modem_init_str", [] { return FPT(get_modem_init_str)(nullptr); }, -1},
        {"download_text", [] { return FPT(download_text)(nullptr, 3); }, 0},
        {"download_text 0", [] { return FPT(download_text)(nullptr, 0); }, 0},
        {"set_default_text", [] { return FPT(set_default_text)(nullptr, 4); }, 0},
        {"set_default_keys", [] { return FPT(set_default_keys)(nullptr, 4); }, 0},
        {"set_modem_init_str", [] { return FPT(set_modem_init_str)(nullptr, 4); }, 0},
        {"set_all_prompts a", [&] { return FPT(set_all_prompts)(nullptr, prompts); }, 0},
        {"set_all_prompts b", [&] { return FPT(set_all_prompts)(prompts, nullptr); }, 0},
        {"set_prompt", [] { return FPT(set_prompt)(nullptr); }, 0},
        {"get_prompt", [] { return FPT(get_prompt)(nullptr); }, 0},
        {"get_version", [] { return FPT(get_version)(nullptr); }, 0},
        {"modem_connect init", [] { return FPT(modem_connect)(nullptr, "5551234"); }, -1},
        {"modem_connect number", [] { return FPT(modem_connect)("ATZ", nullptr); }, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.failure) << c.what;
        // The result alone would not show a request that was sent before the pointer was checked,
        // so the bytes at the terminal's end are compared too, inside the loop so that a failure
        // names its case.
        EXPECT_EQ(terminal.Received(), "") << c.what;
    }
    // A pointer the call does not use may stay null.
    EXPECT_EQ(FPT(enroll)(12, nullptr, 0, 1), 1);
    EXPECT_EQ(FPT(verify)(12, nullptr, 0, 1), 1);
    EXPECT_EQ(t.id, 0);
}

// A count is accepted from 0 to 4000 with both ends included. An answer outside that range becomes
// 0 rather than an error, which leaves -1 to mean that no usable reply came.
TEST_F(FpTermTest, TemplateCountsOutsideZeroTo4000AreZeroAndFailureIsMinusOne) {
    struct Case {
        int32_t answer;
        int result;
    };
    for (const Case& c : {Case{1234, 1234}, Case{4000, 4000}, Case{5000, 0}, Case{-3, 0}}) {
        // NTEM serves get_num_templates and MTEM get_max_templates; both get the same answer
        // because both apply the same range.
        terminal.SetNumber("NTEM", c.answer);
        terminal.SetNumber("MTEM", c.answer);
        EXPECT_EQ(FPT(get_num_templates)(), c.result) << c.answer;
        EXPECT_EQ(FPT(get_max_templates)(), c.result) << c.answer;
    }
    // The last argument limits the fault to one request, so a single unanswered request is enough
    // for -1.
    terminal.SetFault("NTEM", Fault::Silent, 1);
    EXPECT_EQ(FPT(get_num_templates)(), -1);
}

TEST_F(FpTermTest, ValueRepliesAreReadFromByte12) {
    terminal.mode = 3;
    // The key is read as one signed byte: F6 is 246, and 246 - 256 gives the -10 expected below.
    terminal.values["UKEY"] = "\xF6";
    terminal.SetNumber("USEC", 4);
    terminal.SetNumber("VTEM", -1);
    // Laid out like TerminalDateTime: three time bytes, the unused byte 99, two date bytes, then
    // 07 E8, which is 7 * 256 + 232 = 2024.
    terminal.values["TIME"] = std::string("\x0A\x1E\x2D\x99\x0C\x19\x07\xE8", 8);
    // status and get_mode send the same STAT request. The first reports only that the terminal
    // answered, so it gives 0 although the mode byte is 3.
    EXPECT_EQ(FPT(status)(), 0);
    EXPECT_EQ(FPT(get_mode)(), 3);
    EXPECT_EQ(FPT(get_key)(), -10);
    EXPECT_EQ(FPT(get_security_level)(), 4);
    EXPECT_EQ(FPT(validate_id)(8), 0);
    TerminalDateTime when;
    // A marker that differs from the 99 in the reply, so that copying the whole record instead of
    // its used fields would show.
    when.unused = 0x77;
    ASSERT_EQ(FPT(get_timedate)(&when), 1);
    EXPECT_THAT(when.time, ElementsAre(0x0A, 0x1E, 0x2D));
    EXPECT_EQ(when.unused, 0x77);
    EXPECT_THAT(when.date, ElementsAre(0x0C, 0x19));
    EXPECT_EQ(when.dateNumber, 2024);
    EXPECT_THAT(terminal.Commands(), ElementsAre("STAT", "STAT", "UKEY", "USEC", "VTEM", "TIME"));
    // The fifth request is the VTEM of validate_id, which carries the ID asked about.
    EXPECT_EQ(terminal.Requests()[4].data, W(8));
}

// Other characters become blanks instead of being removed, so the digits keep their places: in
// "V1.2 b7" and a control byte, the V, the b and the control byte each turn into a blank.
TEST_F(FpTermTest, VersionKeepsDigitsAndFullStopsOnly) {
    terminal.values["VERS"] = std::string("V1.2 b7\x01", 8);
    char version[9];
    ASSERT_EQ(FPT(get_version)(version), 1);
    // Comparing nine bytes by explicit length covers the terminating zero as well.
    EXPECT_EQ(std::string(version, 9), std::string(" 1.2  7 \0", 9));
}

// The two getters treat blanks differently. In the text a blank turns into a zero byte, so "AB CD"
// reads as "AB" to C string functions with "CD" still behind it; in the keys a blank stays. Bytes
// such as 01, 1F and 80 become zero in both.
TEST_F(FpTermTest, DefaultTextsAndKeysClearControlBytesAndCheckTheirSum) {
    terminal.values["UPTX"] = "AB CD\x01\x80";
    terminal.values["UPKY"] = "1 2\x1F\x80";
    char text[64];
    char keys[16];
    ASSERT_EQ(FPT(get_default_text)(text), 1);
    EXPECT_EQ(std::string(text, 8), std::string("AB\0CD\0\0\0", 8));
    ASSERT_EQ(FPT(get_default_keys)(keys), 1);
    EXPECT_EQ(std::string(keys, 6), std::string("1 2\0\0\0", 6));

    terminal.SetFault("UPKY", Fault::BadSum, 1);
    // The filling proves that a bad sum is found before anything is stored: the buffer must still
    // hold its old content after the 0.
    std::memset(keys, 'k', sizeof keys);
    EXPECT_EQ(FPT(get_default_keys)(keys), 0);
    EXPECT_EQ(std::string(keys, 16), std::string(16, 'k'));
    terminal.SetFault("UMIS", Fault::Silent, 1);
    // No reply at all gives -1, distinct from the 0 of a reply that came with a bad sum.
    EXPECT_EQ(FPT(get_modem_init_str)(text), -1);
}

TEST_F(FpTermTest, TextsThatFillTheTerminalsFieldAreCutToLeaveTheirTerminator) {
    struct Case {
        const char* command;
        int (*get)(char*);
        size_t size;
    };
    for (const Case& c : {Case{"UPKY", FPT(get_default_keys), FPTERM_DEFAULT_KEYS_SIZE},
                          Case{"UPTX", FPT(get_default_text), FPTERM_DEFAULT_TEXT_SIZE},
                          Case{"UMIS", FPT(get_modem_init_str), FPTERM_MODEM_INIT_SIZE}}) {
        terminal.values[c.command] = std::string(c.size, 'K');
        // One byte more than the getter may fill. For the keys, 16 characters from the terminal
        // must become 15 of them, a zero at index 15 and the untouched # at index 16.
        std::string buffer(c.size + 1, '#');
        ASSERT_EQ(c.get(buffer.data()), 1) << c.command;
        EXPECT_EQ(buffer, std::string(c.size - 1, 'K') + '\0' + '#') << c.command;
    }
}

TEST_F(FpTermTest, NetworkIdChangesTheSelectionOnlyWhenATerminalIsSelected) {
    EXPECT_EQ(FPT(set_network_id)(7), 1);
    EXPECT_EQ(terminal.Requests()[0].data, W(7));
    // Nothing was selected before, so requests still go to -1, any terminal; giving a terminal a
    // new ID must not narrow that to 7.
    FPT(status)();
    EXPECT_EQ(terminal.Requests().back().id, -1);

    FPT(select_network_id)(3);
    // The simulated terminal has to carry the selected ID, or it would not be the one addressed by
    // the next request.
    terminal.networkId = 3;
    EXPECT_EQ(FPT(set_network_id)(7), 1);
    EXPECT_EQ(terminal.Requests().back().id, 7);  // the idle wait already asks terminal 7
    EXPECT_EQ(terminal.networkId, 7);
}

TEST_F(FpTermTest, CommChannelReportsSuccessAsOne) {
    EXPECT_EQ(FPT(set_comm_channel)(2), 1);
    EXPECT_EQ(terminal.Requests()[0].data, W(2));
}

// The command has to go out at the old speed, which the terminal is still using; only then may the
// local line change, or the terminal could not read it.
TEST_F(FpTermTest, BaudRateGoesToTheTerminalThenToTheLine) {
    EXPECT_EQ(FPT(set_baud_rate)(9600), 1);
    EXPECT_EQ(terminal.Requests()[0].command, "BAUD");
    EXPECT_EQ(terminal.Requests()[0].data, W(9600));
    // Read from the other end of the pseudo-terminal, this shows that the line itself was changed
    // and not just the request sent.
    EXPECT_EQ(serial::LineRate::Get(pty.SlaveFd()), 9600);
}

// Each byte packs two 4-bit samples, the low half first, and multiplying by 17 spreads 0 to 15
// over 0 to 255. The byte 3A gives A = 10 * 17 = AA, then 3 * 17 = 33.
TEST_F(FpTermTest, ImageSamplesAreTheNibblesTimesSeventeenLowFirst) {
    // 329 * 242 = 79618 samples at two a byte make 39809 bytes, so the byte at index 39808 holds
    // samples 79616 and 79617.
    terminal.image = std::string(39809, '\0');
    terminal.image[0] = '\x3A';
    terminal.image[39808] = '\xF0';
    // The record is nearly 80 KB, so it is kept off the stack.
    auto image = std::make_unique<TerminalImage>();
    ASSERT_EQ(FPT(upload_image)(image.get()), 1);
    EXPECT_EQ(image->width, 329);
    EXPECT_EQ(image->height, 242);
    EXPECT_EQ(image->samples[0], 0xAA);
    EXPECT_EQ(image->samples[1], 0x33);
    EXPECT_EQ(image->samples[79616], 0x00);
    EXPECT_EQ(image->samples[79617], 0xFF);

    terminal.SetFault("URAW", Fault::BadSum, 1);
    EXPECT_EQ(FPT(upload_image)(image.get()), 0);
}

TEST_F(FpTermTest, UploadsCheckHeadSumAndInverseAndConvertTheirNumbers) {
    // Three 4-byte numbers and 2100 data bytes make the 2112 bytes of a TerminalTemplate.
    terminal.templates[9] = W(9) + W(0x10) + W(0x20) + std::string(2100, 'T');
    TerminalTemplate t{};
    ASSERT_EQ(FPT(upload_template)(9, &t), 1);
    EXPECT_EQ(t.id, 9);
    EXPECT_EQ(t.number1, 0x10);
    EXPECT_EQ(t.number2, 0x20);
    EXPECT_EQ(t.data[2099], 'T');
    ASSERT_EQ(FPT(upload_template_dup)(9, 2, &t), 1);
    // The ID goes first and the number of the duplicate second, each as four bytes.
    EXPECT_EQ(terminal.Requests()[1].data, W(9) + W(2));

    // 4 + 2108 + 4 + 4 = 2120 bytes, the size of an EnrolledTemplate; the last two numbers sit at
    // offsets 2112 and 2116.
    terminal.enrolled = W(5) + std::string(2108, 'E') + W(0x0102) + W(0x0304);
    EnrolledTemplate e{};
    ASSERT_EQ(FPT(Interactive_enroll)(5, &e), 1);
    EXPECT_EQ(e.number, 5);
    EXPECT_EQ(e.number2112, 0x0102);
    EXPECT_EQ(e.number2116, 0x0304);

    // A damaged reply and a truncated one give the same result, so a caller cannot tell them apart
    // by it.
    for (Fault fault : {Fault::BadSum, Fault::Short}) {
        terminal.SetFault("UTEM", fault, 1);
        EXPECT_EQ(FPT(upload_template)(9, &t), 0);
    }
}

TEST_F(FpTermTest, CommandQueueEntriesAreDecodedFromByte8) {
    // Two entries are queued but three are asked for below. The control byte inside the first
    // command must come back as a blank, and the negative outcome must keep its sign.
    terminal.commandQueue = {{"EN\x01L", 7, -2}, {"CAND", 0x01020304, 1}};
    CommandQueueEntry entries[3];
    ASSERT_EQ(FPT(get_command_queue)(3, entries), 1);
    EXPECT_EQ(terminal.Requests()[0].data, W(3));
    EXPECT_EQ(std::string(entries[0].command, 4), "EN L");
    EXPECT_EQ(entries[0].number, 7);
    EXPECT_EQ(entries[0].outcome, -2);
    EXPECT_EQ(std::string(entries[1].command, 4), "CAND");
    EXPECT_EQ(entries[1].number, 0x01020304);
    // The entry the terminal had nothing for still gets its letters written, as four blanks, so a
    // caller can recognise it by them.
    EXPECT_EQ(std::string(entries[2].command, 4), "    ");
}

TEST_F(FpTermTest, VerifyQueueChecksItsSumAndLeavesByte11Alone) {
    // Sixteen wire bytes in the order of VerifyQueueEntry. The 16-bit numbers are also most
    // significant byte first: 01 02 is 0x0102 and FF FE is -2. The 0B at byte 11 is there to show
    // that it is not copied.
    const std::string entry = W(0x11223344) + "\x05\x06" + "\x01\x02" + "\x08\x09\x0A\x0B" + "\x0C\x0D" + "\xFF\xFE";
    terminal.verifyQueue = {entry, entry};
    VerifyQueueEntry q[2];
    // A known filling reveals which bytes the call wrote; reserved11 and the second entry must
    // keep it.
    std::memset(q, 0x66, sizeof q);
    ASSERT_EQ(FPT(get_verify_queue)(q, 1, 1), 1);
    EXPECT_EQ(terminal.Requests()[0].data, W(1) + W(1));
    EXPECT_EQ(q[0].number, 0x11223344);
    EXPECT_EQ(q[0].byte4, 5);
    EXPECT_EQ(q[0].byte5, 6);
    EXPECT_EQ(q[0].number6, 0x0102);
    EXPECT_EQ(q[0].byte10, 0x0A);
    EXPECT_EQ(q[0].reserved11, 0x66);
    EXPECT_EQ(q[0].byte13, 0x0D);
    EXPECT_EQ(q[0].number14, -2);
    EXPECT_EQ(q[1].number, 0x66666666);  // only the count asked for

    std::memset(q, 0x66, sizeof q);
    terminal.SetFault("DVQR", Fault::BadSum, 1);
    EXPECT_EQ(FPT(get_vq_from_readptr)(q, 0, 2), 0);
    // The sum is checked before any entry is decoded, so a failed read leaves the caller's array
    // as it was.
    EXPECT_EQ(q[0].number, 0x66666666);
    // The fault was set for one request only, so the same call now succeeds.
    EXPECT_EQ(FPT(get_vq_from_readptr)(q, 0, 2), 1);
    EXPECT_EQ(q[1].number, 0x11223344);
}

TEST_F(FpTermTest, EnrolWaitsForItsQueueEntryAndUploadsTheTemplate) {
    TerminalTemplate t{};
    // With -1 the expected entry does not turn up in the command queue, so the call below can
    // return 1 only because it does not wait.
    terminal.queueDelay = -1;
    EXPECT_EQ(FPT(enroll)(12, &t, 1, 1), 1);  // no wait: no queue read
    EXPECT_THAT(terminal.Commands(), ElementsAre("ENRL"));
    EXPECT_EQ(terminal.Requests()[0].data, W(12));

    terminal.queueDelay = 2;
    terminal.enrolOutcome = 4;
    // When it waits, enroll returns the outcome from its queue entry instead of a plain 1, and
    // fetches the template after that.
    EXPECT_EQ(FPT(enroll)(12, &t, 1, 0), 4);
    // A delay of 2 means two reads without the entry and a third that finds it.
    EXPECT_EQ(terminal.CountOf("DEFQ"), 3u);
    EXPECT_EQ(terminal.Commands().back(), "UTEM");
    EXPECT_EQ(t.id, 12);

    terminal.queueDelay = -1;
    EXPECT_EQ(FPT(enroll)(12, &t, 1, 0), 0);
    // The counter runs on through the test: 3 reads from the call before and 11 from this one,
    // after which enroll gives up with 0.
    EXPECT_EQ(terminal.CountOf("DEFQ"), 3u + 11);
}

// With the template flag set, the template goes out first by DTEM and a bulk block, and CAND then
// names it. Without the flag, verify first asks VTEM whether the ID is known and stops there if it
// is not.
TEST_F(FpTermTest, VerifyByTemplateSendsItAsOneBulkBlockFirst) {
    TerminalTemplate t{};
    t.id = 0x0A0B0C0D;
    t.number1 = 1;
    t.number2 = 2;
    std::memset(t.data, 'D', sizeof t.data);
    terminal.verifyOutcome = 1;
    EXPECT_EQ(FPT(verify)(0, &t, 1, 0), 1);
    EXPECT_EQ(terminal.Commands()[0], "DTEM");
    ASSERT_EQ(terminal.BulkBlocks().size(), 1u);
    // The whole record travels in a single block, its three numbers already in wire order.
    EXPECT_EQ(terminal.BulkBlocks()[0].size(), 2112u);
    EXPECT_EQ(terminal.BulkBlocks()[0].substr(0, 12), W(0x0A0B0C0D) + W(1) + W(2));
    // The caller's template is left in wire order.
    EXPECT_EQ(t.id, 0x0D0C0B0A);
    const auto& requests = terminal.Requests();
    // Searched for by name because queue reads follow it, so it is not the last request.
    auto cand = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.command == "CAND"; });
    ASSERT_NE(cand, requests.end());
    // CAND carries the ID from the template, not the 0 passed as the first argument.
    EXPECT_EQ(cand->data, W(0x0A0B0C0D));

    terminal.SetNumber("VTEM", 0);
    terminal.queueDelay = -1;
    EXPECT_EQ(FPT(verify)(33, &t, 0, 1), 1);
    // When verifying by ID alone, the word FFFFFFFF follows the ID.
    EXPECT_EQ(terminal.Requests().back().data, W(33) + W(0xFFFFFFFFu));
    terminal.SetNumber("VTEM", -1);
    EXPECT_EQ(FPT(verify)(33, &t, 0, 1), 0);
    // VTEM being the last request shows that a refused ID ends the call before a verification is
    // started.
    EXPECT_EQ(terminal.Requests().back().command, "VTEM");

    terminal.SetNumber("VTEM", 0);
    // The ID is accepted this time, but its queue entry does not arrive, so the wait runs out and
    // the result is 0.
    EXPECT_EQ(FPT(verify)(33, &t, 0, 0), 0);
    EXPECT_EQ(terminal.CountOf("DEFQ"), 2u + 11);  // two for the first verify
}

TEST_F(FpTermTest, NumbersConvertedInPlaceStayInWireOrder) {
    // Only the last two bytes form a number: E8 07 is 0x07E8 = 2024 and is swapped to 07 E8, while
    // the two date bytes before it stay in place.
    uint8_t date[4] = {0x0C, 0x19, 0xE8, 0x07};  // 2024 in the PC's order
    EXPECT_EQ(FPT(set_date)(date, 1), 1);
    EXPECT_EQ(terminal.Requests()[0].data, std::string("\x0C\x19\x07\xE8", 4));
    EXPECT_THAT(date, ElementsAre(0x0C, 0x19, 0x07, 0xE8));

    PromptRecord prompt{};
    prompt.number = 5;
    std::memcpy(prompt.text, "Welcome", 7);
    EXPECT_EQ(FPT(set_prompt)(&prompt), 1);
    // The whole 32-byte text field is sent, 7 letters and 25 zeros, not just the text.
    EXPECT_EQ(terminal.Requests()[1].data, W(5) + std::string("Welcome") + std::string(25, '\0'));
    EXPECT_EQ(prompt.number, 0x05000000);

    terminal.values["UPMP"] = "Hello";
    prompt.number = 6;
    ASSERT_EQ(FPT(get_prompt)(&prompt), 1);
    EXPECT_EQ(prompt.number, 6);
    EXPECT_EQ(std::string(prompt.text), "Hello");
    terminal.SetFault("UPMP", Fault::Silent, 1);
    EXPECT_EQ(FPT(get_prompt)(&prompt), 0);
    // The number is converted for the request and only a good reply puts it back, so after a
    // failure 6 reads as 0x06000000 and must be set again before another try.
    EXPECT_EQ(prompt.number, 0x06000000);

    // A 32-bit count and two entries of 12 bytes, 28 bytes in all.
    uint8_t departments[4 + 2 * 12] = {};
    const int32_t count = 2;
    std::memcpy(departments, &count, 4);
    // 34 12 is 0x1234 in the PC's order and must arrive as 12 34.
    departments[4] = 0x34;
    departments[5] = 0x12;
    EXPECT_EQ(FPT(download_department)(departments), 1);
    // The index counts the requests of the calls above as well, so a call added earlier in this
    // test would shift it.
    EXPECT_EQ(terminal.Requests()[5].data.substr(0, 6), W(2) + "\x12\x34");
}

TEST_F(FpTermTest, DisplayTextFillsItsFieldWithZerosAndNumberZeroAnswers) {
    terminal.values["DTXT"] = "\xFE";
    // With number 0 the result is the signed byte of the reply, FE being -2. With number 3 below
    // the same reply value is ignored and the result is a plain 1.
    EXPECT_EQ(FPT(download_text)("Hi", 0), -2);
    EXPECT_EQ(terminal.Requests()[0].data, W(0) + "Hi" + std::string(62, '\0'));
    // The longest text allowed: 63 characters leave one zero in the 64-byte field.
    EXPECT_EQ(FPT(download_text)(std::string(63, 'x').c_str(), 3), 1);
    EXPECT_EQ(terminal.Requests()[1].data, W(3) + std::string(63, 'x') + '\0');
}

TEST_F(FpTermTest, BulkDownloadsFollowTheirCommand) {
    const std::string program(1000, 'P');
    terminal.bulkSize = program.size();
    EXPECT_EQ(FPT(download_program)(reinterpret_cast<const uint8_t*>(program.data()), 1000), 1);

    auto a = std::make_unique<FpPromptText[]>(FPTERM_PROMPTS);
    auto b = std::make_unique<FpPromptText[]>(FPTERM_PROMPTS);
    for (int i = 0; i < FPTERM_PROMPTS; ++i) {
        // All 33 bytes are filled, the terminator's place too, so a 33rd byte sent by mistake
        // would show up in the block.
        std::memset(a[i], 'a', 33);
        std::memset(b[i], 'b', 33);
    }
    EXPECT_EQ(FPT(set_all_prompts)(a.get(), b.get()), 1);
    EXPECT_THAT(terminal.Commands(), ElementsAre("PROG", "DAPM"));
    ASSERT_EQ(terminal.BulkBlocks().size(), 2u);
    EXPECT_EQ(terminal.BulkBlocks()[0], program);
    // 223 prompts from each of two tables at 32 characters make 223 * 64 = 14272 bytes.
    EXPECT_EQ(terminal.BulkBlocks()[1].size(), 14272u);
    // The tables are interleaved: the first prompt of a, the first of b, then the second of a,
    // each without its terminator.
    EXPECT_EQ(terminal.BulkBlocks()[1].substr(0, 65), std::string(32, 'a') + std::string(32, 'b') + 'a');
}

}  // namespace
}  // namespace fpterm::test
