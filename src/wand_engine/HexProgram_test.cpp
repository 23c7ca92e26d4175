/*
 * Tests the record reader alone and then a whole program install against a simulated wand. The
 * reader tests build texts with Record and walk them with Units, which also checks the units'
 * checksums. The install tests run the engine library through a harness: prog.hex is written
 * first, the options are settled, the wand is created from them, and then the exported calls are
 * made. Results are judged by the return value, the texts and files written, and what the wand
 * received.
 */
#include "wand_engine/HexProgram.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/WandEngineHarness.h"
#include "wand_engine/Crc16.h"

namespace {

using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;
using wand::HexProgram;

// One Intel HEX line with a correct checksum (unless spoiled).
std::string Record(int address, int type, const std::vector<uint8_t>& data, int spoil = 0) {
    // The header bytes come first because the checksum below runs over them as well as the data. A
    // nonzero spoil is added to the finished checksum and makes it wrong.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(type)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum + spoil));
    std::string line = ":";
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i);
    return data;
}

// Gives :00000001FF and a line end, the record that closes a program text.
const std::string kEnd = Record(0, 1, {});

// The units of a program text: count and address of each, or the error.
std::vector<std::pair<int, int>> Units(const std::string& text, uint16_t version,
                                       HexProgram::Result* error = nullptr) {
    HexProgram program(text, version);
    std::vector<std::pair<int, int>> units;
    HexProgram::Unit unit;
    for (;;) {
        const HexProgram::Result result = program.Next(unit);
        if (error) *error = result;
        if (result != HexProgram::kOk) break;
        // The sum includes the checksum byte, so it must come to 0. A merged unit that kept the
        // checksum of one of its records would be caught here.
        uint8_t sum = 0;
        for (size_t i = 0; i < unit.Size(); ++i) sum = static_cast<uint8_t>(sum + unit.Data()[i]);
        EXPECT_EQ(sum, 0) << "unit checksum";
        units.emplace_back(unit.Count(), unit.Address());
        // Stops at the end record. One more call would find no text left and replace the kOk in
        // error with kNoLineFeed.
        if (unit.Type() == 1) break;
    }
    return units;
}

TEST(HexProgram, MergesAdjacentDataRecordsForNewerMonitors) {
    const std::string four = Record(0x00, 0, Bytes(16, 0)) + Record(0x10, 0, Bytes(16, 16)) +
                             Record(0x20, 0, Bytes(16, 32)) + Record(0x30, 0, Bytes(16, 48)) + kEnd;
    using Units_t = std::vector<std::pair<int, int>>;
    // The first three records join into 48 bytes at 0x00. The fourth starts a unit at 0x30 and
    // stays alone, because the end record after it is not data.
    EXPECT_EQ(Units(four, 0x1015), (Units_t{{48, 0x00}, {16, 0x30}, {0, 0}}));
    // The low byte 0x14 is one short of what merging needs, so the five records come out singly.
    EXPECT_EQ(Units(four, 0x1014), (Units_t{{16, 0x00}, {16, 0x10}, {16, 0x20}, {16, 0x30}, {0, 0}}));
    EXPECT_EQ(Units(four, 0x0F30).size(), 5u);

    const std::string jump = Record(0x00, 0, Bytes(16, 0)) + Record(0x40, 0, Bytes(16, 0)) + kEnd;
    // The first record ends at 0x10 and the second begins at 0x40, so the gap keeps them apart.
    EXPECT_EQ(Units(jump, 0x1015), (Units_t{{16, 0x00}, {16, 0x40}, {0, 0}}));

    const std::string extended =
        Record(0x00, 0, Bytes(16, 0)) + Record(0, 4, {0x00, 0x01}) + Record(0x10, 0, Bytes(16, 0)) + kEnd;
    // The type 4 record stands between two records whose addresses do follow on. It prevents their
    // merge and comes out as a unit of its own.
    EXPECT_EQ(Units(extended, 0x1015), (Units_t{{16, 0x00}, {2, 0}, {16, 0x10}, {0, 0}}));

    // A merge stops before its data would pass 255 bytes.
    const std::string long3 = Record(0x000, 0, Bytes(100, 0)) + Record(0x064, 0, Bytes(100, 0)) +
                              Record(0x0C8, 0, Bytes(100, 0)) + kEnd;
    // 100 + 100 gives 200, but a third record would make 300, more than the one-byte count can
    // hold. It is given back and read again as its own unit.
    EXPECT_EQ(Units(long3, 0x1015), (Units_t{{200, 0x000}, {100, 0x0C8}, {0, 0}}));
}

TEST(HexProgram, EveryRecordIsChecked) {
    struct Case {
        const char* name;
        std::string text;
        HexProgram::Result result;
    };
    std::string lower = Record(0, 0, {0xAB});
    // The ':' and eight header digits fill places 0 to 8, so place 9 is the first data digit. A
    // lower-case digit is refused before the checksum is compared.
    lower[9] = 'b';
    // Each text breaks one rule. The short line announces 4 data bytes, which needs 18 digits, but
    // has 10. The text without a line feed is otherwise a correct end record, and the long line is
    // one character over the limit of 295.
    const Case cases[] = {
        {"checksum", Record(0, 0, {1, 2}, 1) + kEnd, HexProgram::kBadChecksum},
        {"lower case", lower + kEnd, HexProgram::kBadDigits},
        {"short line", ":0400000001\r\n", HexProgram::kBadDigits},
        {"no colon", "0000000001FF\r\n", HexProgram::kNoColon},
        {"no line feed", ":00000001FF", HexProgram::kNoLineFeed},
        {"296 characters", ":" + std::string(295, '0') + "\n", HexProgram::kLineTooLong},
    };
    for (const Case& c : cases) {
        HexProgram::Result result = HexProgram::kOk;
        Units(c.text, 0x1015, &result);
        EXPECT_EQ(result, c.result) << c.name;
    }
}

class Install : public ::testing::Test {
  protected:
    // The members below are initialized before this body runs, so program is ready to be written.
    // The options count only once a test passes them to engine.Wand, so a test changes them before
    // that call.
    Install() {
        engine.WriteFile("prog.hex", program);
        options.application = true;
        options.monitorVersion = 0x1015;
    }
    static std::string MakeProgram() {
        std::string text;
        // Sixteen records of 16 bytes cover 0x00 to 0xFF without a gap, and each data byte equals
        // its own address.
        for (int a = 0; a < 0x100; a += 16) text += Record(a, 0, Bytes(16, static_cast<uint8_t>(a)));
        return text + kEnd;
    }
    // The CRC starts at 0 and runs on through the units as the wand received them, with header and
    // checksum bytes included.
    static uint16_t ProgramCrc(const std::vector<std::string>& units) {
        uint16_t crc = 0;
        for (const std::string& u : units)
            crc = wand::Crc16::Update(crc, reinterpret_cast<const uint8_t*>(u.data()), u.size());
        return crc;
    }

    WandEngineHarness engine{QV_LIBRARY_FILE};
    std::string program = MakeProgram();
    SimulatedWand::Options options;
};

TEST_F(Install, ResetsLoadsMergedUnitsAndSetsTheClock) {
    SimulatedWand& wand = engine.Wand(options);
    // Version 0x1015 merges, so the sixteen records travel as five units of 48 bytes and one of
    // 16, followed by the end record.
    ASSERT_EQ(engine->Engine("-P1 -B38400 -I prog.hex"), 1) << engine.GenericText();
    EXPECT_GE(wand.Resets(), 1);
    EXPECT_TRUE(wand.Installed());
    ASSERT_EQ(wand.ProgramUnits().size(), 7u);  // 16 records in threes, then the end record
    EXPECT_EQ(wand.ProgramUnits()[0].size(), 48u + 5);
    EXPECT_EQ(wand.AnnouncedHostCrc(), ProgramCrc(wand.ProgramUnits()));
    // No 31 stands before these codes, unlike in the next test, because here the wand was reset by
    // DTR and not by command.
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{17, 2}));
    EXPECT_NE(engine.GenericText().find("Application Installed!\r\n"), std::string::npos);
    EXPECT_TRUE(engine.SpecificHas("EC440:1015"));
}

// A pseudo-terminal or a device server's port carries no DTR: the hard reset
// goes on by command once the application still answers after the pulses.
TEST_F(Install, LineWithoutModemLinesResetsByCommand) {
    // The wand ignores DTR, so the pulses do nothing. The one reset counted below comes from
    // command 31, which stands first in the list of codes.
    options.seesDtr = false;
    SimulatedWand& wand = engine.Wand(options);
    ASSERT_EQ(engine->Engine("-P1 -B38400 -I prog.hex"), 1) << engine.GenericText();
    EXPECT_EQ(wand.Resets(), 1);
    EXPECT_TRUE(wand.Installed());
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{31, 17, 2}));
    EXPECT_TRUE(engine.SpecificHas("EC430.30"));
    EXPECT_NE(engine.GenericText().find("No DTR on this line: resetting by command\r\n"), std::string::npos);
}

// The caller's stop in the middle of a load ends it as a user abort, and the
// wand is not reset after it: no DTR burst, no wake, nothing more on its line.
TEST_F(Install, AStopMidLoadWritesNothingMoreToTheWand) {
    SimulatedWand& wand = engine.Wand(options);
    uint64_t bytesAtStop = 0;
    engine.AbortWhen([&] {
        // The byte count is taken once, when the third unit has arrived, and from then on the
        // answer stays yes. Comparing it with BytesIn after the call shows that nothing was
        // written after the stop.
        if (!bytesAtStop && wand.ProgramUnits().size() >= 3) bytesAtStop = wand.BytesIn();
        return bytesAtStop != 0;
    });
    EXPECT_EQ(engine->Engine("-P1 -B38400 -I prog.hex"), -1) << engine.GenericText();
    // This is the reset that began the install; a second one would mean the wand was reset after
    // the stop.
    EXPECT_EQ(wand.Resets(), 1);
    EXPECT_FALSE(wand.Installed());
    EXPECT_EQ(wand.ProgramUnits().size(), 3u);
    EXPECT_EQ(wand.BytesIn(), bytesAtStop);
}

// A reset by slow pulses (here 20 s of them) ends on the caller's stop between two pulses.
TEST_F(Install, AStopEndsALongDtrReset) {
    engine.Wand(options);
    // 100 ms off and 100 ms on, 100 times, makes the 20 s. The stop is asked for after 500 ms and
    // the call must be back within 2 s, measured on the harness clock.
    ASSERT_EQ(engine->SetDTRToggle(100, 100, 100, 0), 1);
    const auto start = engine.Clock().SteadyNow();
    engine.AbortWhen([&] { return engine.Clock().SteadyNow() - start >= std::chrono::milliseconds(500); });
    EXPECT_EQ(engine->Engine("-P1 -B38400 -I prog.hex"), -1) << engine.GenericText();
    EXPECT_LT(engine.Clock().SteadyNow() - start, std::chrono::seconds(2));
}

TEST_F(Install, WithoutFinalCrcStillInstalls) {
    SimulatedWand& wand = engine.Wand(options);
    // The wand sends no CRC at the end. That is accepted, while a CRC that differs fails the load
    // in the next test.
    wand.NoFinalCrc();
    EXPECT_EQ(engine->Engine("-P1 -I prog.hex"), 1) << engine.GenericText();
}

TEST_F(Install, CrcMismatchFails) {
    SimulatedWand& wand = engine.Wand(options);
    wand.BadFinalCrc();
    EXPECT_EQ(engine->Engine("-P1 -I prog.hex"), 0);
    EXPECT_NE(engine.GenericText().find("Program Load Error (CRC), Please Try Again...\r\n"),
              std::string::npos);
    EXPECT_TRUE(engine.SpecificHas("EC480.E50"));
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "3, Transmission Error, check cables\r\n");
}

TEST_F(Install, OldMonitorIsRefused) {
    // The version is refused before the first unit goes out, so the wand's list of units stays
    // empty.
    options.monitorVersion = 0x0111;
    SimulatedWand& wand = engine.Wand(options);
    EXPECT_EQ(engine->Engine("-P1 -I prog.hex"), 0);
    EXPECT_NE(engine.GenericText().find("Invalid Monitor Version: 0111\r\n"), std::string::npos);
    EXPECT_TRUE(wand.ProgramUnits().empty());
}

TEST_F(Install, BadRecordSendsNothing) {
    // Replaces the good file from the fixture. The first record is correct and the second has a
    // checksum off by 3, yet not even the first is sent: the whole text is checked before loading
    // starts.
    engine.WriteFile("prog.hex", Record(0, 0, Bytes(16, 0)) + Record(0x10, 0, Bytes(16, 0), 3) + kEnd);
    SimulatedWand& wand = engine.Wand(options);
    EXPECT_EQ(engine->Engine("-P1 -I prog.hex"), 0);
    EXPECT_TRUE(wand.ProgramUnits().empty());
    EXPECT_EQ(wand.AnnouncedHostCrc(), 0);
    EXPECT_TRUE(engine.SpecificHas("EC510.E29"));
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "2, Inconsistencies in data\r\n");
}

TEST_F(Install, MonitorVersionLineForA1) {
    // The monitor version can be read from a wand without an application, and the other four
    // columns are filled with xxxxxx. With -T added the call needs the application and fails with
    // error 11.
    options.application = false;
    engine.Wand(options);
    EXPECT_EQ(engine->Engine("-P1 -DA1"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "xxxxxx\txxxxxx\t1015\txxxxxx\txxxxxx\r\n");
    EXPECT_EQ(engine->Engine("-P1 -DA1 -T"), 0);
    EXPECT_NE(engine.GenericText().find("Applicaton Not In Wand\r\n"), std::string::npos);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "11, Application Not Loaded In Wand\r\n");
}

TEST_F(Install, SoftResetAndMonitorVersionExports) {
    SimulatedWand& wand = engine.Wand(options);
    // Opens the channel that the calls below share. Their order matters: the soft reset brings the
    // wand into its monitor, and GetMonitorVersion succeeds only when the wake is answered from
    // there.
    ASSERT_EQ(engine->InitWandComm("-P1"), 1);
    EXPECT_EQ(engine->ResetToMonitorSoft(), 1);
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{31}));
    uint16_t version = 0;
    EXPECT_EQ(engine->GetMonitorVersion(&version), 1);
    EXPECT_EQ(version, 0x1015);
    // A missing file fails this call alone; the channel stays usable and the next send installs
    // the program.
    EXPECT_EQ(engine->SendApplication("missing.hex"), 0);
    EXPECT_NE(engine.GenericText().find("Error: File not found\r\n"), std::string::npos);
    EXPECT_EQ(engine->SendApplication("prog.hex"), 1) << engine.GenericText();
    EXPECT_TRUE(wand.Installed());
}

}  // namespace
