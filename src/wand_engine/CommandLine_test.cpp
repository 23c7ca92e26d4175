/*
 * Checks how a command line is split into tokens, which session fields a parse fills, and what a
 * refused line leaves behind as messages, trace codes and error text. Lines go straight into
 * CommandLine or through the engine's own entry calls, and the results are read from the shared
 * session or from what the harness captured. Files named on a line are written before it is
 * parsed, except where their absence is the point. The error tables build a new harness for each
 * case, so text captured for one line cannot satisfy the checks of another.
 */
#include "wand_engine/CommandLine.h"

#include <gtest/gtest.h>

#include "tests/support/WandEngineHarness.h"
#include "wand_engine/EngineSession.h"

namespace {

using qv::test::WandEngineHarness;
using wand::CommandLine;
using wand::Session;
using wand::WandProtocol;

TEST(CommandLine, Tokens) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    // Quotes end a token as blanks do, so "a b"c gives A B and C with no blank between them. A
    // quote that is not closed runs to the end of the line.
    const Case cases[] = {
        {"  -p1   -dcs ", {"-P1", "-DCS"}},
        {"\"my file.txt\" -Sx", {"MY FILE.TXT", "-SX"}},
        {"\"a b\"c d", {"A B", "C", "D"}},
        {"\"open to end", {"OPEN TO END"}},
        // An empty quoted token is neither counted nor fetched: the last one stays.
        {"-P1 \"\" -DCS", {"-P1", "-DCS"}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLine::Tokens(c.line), c.tokens) << c.line;
}

TEST(CommandLine, OptionsFillTheSession) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.WriteFile("prog.hex", ":00000001FF\n");
    engine.WriteFile("one.dat", "1");
    engine.WriteFile("two.dat", "2");
    // A reference, so the checks after each Parse see the values which that parse has just put in
    // the session.
    auto& s = Session();

    // -N takes master and station around the dot: 0.2 is master 0, station 2. The letter after the
    // port digit picks the protocol.
    ASSERT_TRUE(CommandLine::Parse("-P1M -B9600 -N0.2"));
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.protocol, WandProtocol::Master_Mini);
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.master, 0);
    EXPECT_EQ(s.station, 2);

    ASSERT_TRUE(CommandLine::Parse("-PUD"));
    EXPECT_EQ(s.protocol, WandProtocol::USB);
    ASSERT_TRUE(CommandLine::Parse("-P2D -P3"));  // a later -P keeps the kind
    EXPECT_EQ(s.protocol, WandProtocol::Daisy_Chain);
    EXPECT_EQ(s.port, 3);
    // The digit after X is the second port. It must differ from the first: -P1X1 is refused in the
    // Errors test.
    ASSERT_TRUE(CommandLine::Parse("-P1X2"));
    EXPECT_EQ(s.protocol, WandProtocol::Mux_Panel);
    EXPECT_EQ(s.secondPort, 2);

    // The colon after -O decides how a drive is treated: without it the expected name has lost its
    // C:, with it the drive stays.
    ASSERT_TRUE(CommandLine::Parse("-Oc:\\data\\wand.txt"));
    EXPECT_EQ(s.outputFile, "\\DATA\\WAND.TXT");
    ASSERT_TRUE(CommandLine::Parse("-O:c:\\data\\wand.txt"));
    EXPECT_EQ(s.outputFile, "C:\\DATA\\WAND.TXT");

    // A value that is no number is accepted and the rate comes out as 38400, while a number that
    // is no valid rate, such as 4800, is an error.
    ASSERT_TRUE(CommandLine::Parse("-Bfast"));
    EXPECT_EQ(s.baudRate, 38400u);

    ASSERT_TRUE(CommandLine::Parse("-V"));
    EXPECT_EQ(s.dialogMode, 1);
    ASSERT_TRUE(CommandLine::Parse("-VI"));
    EXPECT_EQ(s.dialogMode, 0);
    // An empty line is valid and shows the return to the defaults: the dialogMode 0 set by -VI
    // just before becomes 2 again.
    ASSERT_TRUE(CommandLine::Parse(""));
    EXPECT_EQ(s.dialogMode, 2);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.protocol, WandProtocol::Standard);

    // -I alone switches on send, reset and clock too. The files were written with lower-case names
    // but are looked up upper-cased, so this parse also needs a lookup that ignores case. Data
    // files keep the order of the line.
    ASSERT_TRUE(CommandLine::Parse("-I prog.hex one.dat two.dat"));
    EXPECT_TRUE(s.send.on);
    EXPECT_TRUE(s.reset.on);
    EXPECT_TRUE(s.reset.text.empty());  // a hard reset
    EXPECT_TRUE(s.clock.on);
    EXPECT_EQ(s.dataFiles, (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));

    // A slash and a lower-case letter work like a dash and a capital, and the g sets gmt on top of
    // the clock step.
    ASSERT_TRUE(CommandLine::Parse("/tg -X3"));
    EXPECT_TRUE(s.clock.on);
    EXPECT_TRUE(s.gmt);
    EXPECT_EQ(s.traceLevel, 3);
}

TEST(CommandLine, Errors) {
    struct Case {
        const char* line;
        const char* message;
        const char* trace;
        const char* errorLine;  // nullptr: the preset line stays
    };
    // The line with too many data files repeats one name that exists, so it is the count that
    // fails and not the lookup. The rows for missing files use names that the loop below does not
    // write.
    const Case cases[] = {
        {"-B4800", "Command Line Error: Invalid baud rate specified.\r\n", "EN130.E20",
         "10, Wrong Baud Rate Setting\r\n"},
        {"-P10", "Command Line Error: '-P', Invalid COM port.\r\n", "EN130.E40",
         "12, Unable To Open Communications Channel\r\n"},
        {"-P0", "Command Line Error: '-P', Invalid COM port.\r\n", "EN130.E40",
         "12, Unable To Open Communications Channel\r\n"},
        {"-P1X1", "Command Line Error: '-P', Invalid COM port.\r\n", "EN130.E45",
         "12, Unable To Open Communications Channel\r\n"},
        {"-Xa", "Command Line Error: '-X', Invalid option parameter\r\n", "EN130.E60",
         "8, Invalid Command Option\r\n"},
        {"-Q", "Command Line Error:  '-Q' is invalid option.\r\n", "EN130.E70",
         "8, Invalid Command Option\r\n"},
        {"-I a.hex b.hex", "Command Line Error: Only one HEX file allowed.\r\n", "EN130.E80",
         "6, File Not Found\r\n"},
        {"-I missing.hex", "Command Line Error: MISSING.HEX, File Not Found.\r\n", "EN130.E90",
         "6, File Not Found\r\n"},
        {"-S missing.dat", "Command Line Error: MISSING.DAT, File Not Found.\r\n", "EN130.E100",
         "6, File Not Found\r\n"},
        {"-S d d d d d d d d d d d", "Command Line Error:  Too many data files.\r\n", "EN130.E110", nullptr},
        {"a.hex", "Command Line Error:  HEX file specified without '-i'.\r\n", "EN130.E120",
         "8, Invalid Command Option\r\n"},
        {"-I", "Command Line Error:  '-i' specified without a HEX file.\r\n", "EN130.E130",
         "8, Invalid Command Option\r\n"},
        {"d", "Command Line Error:  Data files specified without '-s'.\r\n", "EN130.E140",
         "8, Invalid Command Option\r\n"},
        {"-J", "Command Line Error:  '-j' specified while using Standard Protocol.\r\n", "EN130.E150",
         "8, Invalid Command Option\r\n"},
        {"-N1", "Command Line Error:  '-n' specified while using Standard Protocol.\r\n", "EN130.E160",
         "8, Invalid Command Option\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        // Both HEX files must exist, or the line naming two of them would fail as not found before
        // it could show the one-file rule.
        engine.WriteFile("A.HEX", ":00000001FF\n");
        engine.WriteFile("b.hex", ":00000001FF\n");
        engine.WriteFile("D", "x");
        EXPECT_EQ(engine->Engine(c.line), 0);
        EXPECT_NE(engine.GenericText().find(c.message), std::string::npos) << engine.GenericText();
        EXPECT_TRUE(engine.SpecificHas(c.trace));
        // Expected after every one of these errors, in addition to the code of the error itself,
        // with "!0" as the last specific line.
        EXPECT_TRUE(engine.SpecificHas("EN320.E10"));
        EXPECT_EQ(engine.specific.back(), "!0");
        // A failed parse does not finish the error file.
        EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "4, Unknown Error\r\n");
        // The recorded error is still in the temporary file at this point. Where errorLine is
        // nullptr, the read must give an empty string.
        EXPECT_EQ(engine.ReadFile("download.tmp"), c.errorLine ? c.errorLine : "");
    }
}

TEST(CommandLine, LongTokensAreRefusedAndMessagesBounded) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    // The two characters of -D count towards the length: 2 + 253 is 255, one more than
    // kLongestToken, while 2 + 252 is exactly 254 and passes.
    EXPECT_FALSE(CommandLine::Parse("-D" + std::string(253, 'X')));  // 255 characters
    EXPECT_TRUE(engine.SpecificHas("EN110.E10"));
    EXPECT_TRUE(CommandLine::Parse("-D" + std::string(252, 'X')));
    EXPECT_FALSE(CommandLine::Parse(std::string(5000, 'Y')));
    // Covers the messages of all three parses, so even the token of 5000 characters must not
    // produce a message of 1024 or more.
    for (const std::string& text : engine.generic) EXPECT_LT(text.size(), 1024u);
}

TEST(CommandLine, InitWandCommRefusesSteps) {
    struct Case {
        const char* line;
        const char* message;
        const char* trace;
    };
    // Each option here is valid on a command line but asks for a step, which this call refuses
    // with a code of its own. The last row differs: the parse itself fails, so its own message
    // appears together with EN190.E10.
    const Case cases[] = {
        {"-DCS", "Command Error: -D option is invalid in InitWandComm.\r\n", "EN190.E20"},
        {"-GX", "Command Error: -G option is invalid in InitWandComm.\r\n", "EN190.E30"},
        {"-I p.hex", "Command Error: -I option is invalid in InitWandComm.\r\n", "EN190.E40"},
        {"-MS", "Command Error: -M option is invalid in InitWandComm.\r\n", "EN190.E50"},
        {"-SX", "Command Error: -S option is invalid in InitWandComm.\r\n", "EN190.E60"},
        {"-T", "Command Error: -T option is invalid in InitWandComm.\r\n", "EN190.E70"},
        {"-WID", "Command Error: -W option is invalid in InitWandComm.\r\n", "EN190.E80"},
        {"-ZCS", "Command Error: -Z option is invalid in InitWandComm.\r\n", "EN190.E90"},
        {"-SX d", "Command Error: -S option is invalid in InitWandComm.\r\n", "EN190.E60"},
        {"-B4800", "Command Line Error: Invalid baud rate specified.\r\n", "EN190.E10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        // With these files present the -I and -SX lines get through the parse, and the refusal of
        // the step is what is tested.
        engine.WriteFile("P.HEX", ":00000001FF\n");
        engine.WriteFile("D", "x");
        EXPECT_EQ(engine->InitWandComm(c.line), 0);
        EXPECT_NE(engine.GenericText().find(c.message), std::string::npos) << engine.GenericText();
        EXPECT_TRUE(engine.SpecificHas(c.trace));
    }
}

}  // namespace
