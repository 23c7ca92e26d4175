// The older build, libwandio32.so, loaded by name as its callers load it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedDocks.h"
#include "tests/support/SimulatedUsbDownloader.h"
#include "tests/support/WandEngineHarness.h"
#include "wand_engine/EngineSinks.h"

namespace {

using qv::test::SimulatedDocks;
using qv::test::SimulatedUsbDownloader;
using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;

using EngineFn = int16_t (*)(const char*);
using EngineCmdFn = int16_t (*)(const char*, EngineWindow*, EngineWindow*);
using InitFn = int16_t (*)(int32_t);
using VoidFn = int16_t (*)(void);
using TextFn = int16_t (*)(const char*);
using MasterCountFn = int16_t (*)(const char*, EngineWindow*, EngineWindow*);
using DialFn = int16_t (*)(const char*, int16_t);
using VersionFn = int16_t (*)(uint8_t*, uint8_t*, char*);

// The library is loaded by file name and its functions are looked up by name. The compiler cannot
// check the function types above against the exports, so they must be kept in step by hand.
class OlderBuild : public ::testing::Test {
  protected:
    WandEngineHarness engine{QV_OLDER_LIBRARY_FILE, WandEngineHarness::Older::Build};
};

std::string Record(int address, int type, const std::string& data) {
    std::string bytes = {static_cast<char>(data.size()), static_cast<char>(address >> 8),
                         static_cast<char>(address & 0xFF), static_cast<char>(type)};
    bytes += data;
    uint8_t sum = 0;
    for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    bytes += static_cast<char>(-sum);
    std::string line = ":";
    char hex[3];
    for (char c : bytes) {
        // Without the cast a byte of 0x80 or more could reach %02X as a negative number. It would
        // print as FFFFFFxx, and the buffer would keep just the leading FF.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(c));
        line += hex;
    }
    return line + "\r\n";
}

TEST_F(OlderBuild, OptionsAreForgivingAndTheVersionReachesTheSpecificSink) {
    SimulatedWand::Options options;
    options.data = "OLD\r\n";
    SimulatedWand& wand = engine.Wand(options);
    auto engineCmd = engine.Symbol<EngineCmdFn>("EngineCmd");
    // The lambda captures nothing, so it converts to a plain C function pointer. The harness's
    // list of texts reaches it through the context pointer.
    EngineWindow specific{
        [](void* c, const char* t) { static_cast<std::vector<std::string>*>(c)->push_back(t); },
        &engine.specific};
    // -P0 keeps port 1 and -Q is ignored.
    ASSERT_EQ(engineCmd("-P0 -Q -DCS", nullptr, &specific), 1) << engine.GenericText();
    // The version is the first text the window gets and the result of the run is the last.
    EXPECT_EQ(engine.specific.front(), "V 7.09d");
    EXPECT_EQ(engine.specific.back(), "!1");
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "OLD\r\n");
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{17, 27}));
    uint8_t major = 0, minor = 0;
    char letter = 0;
    EXPECT_EQ(engine.Symbol<VersionFn>("Engine_GetDLLVersion")(&major, &minor, &letter), 1);
    EXPECT_EQ(major * 100 + minor, 709);
    EXPECT_EQ(letter, 'd');
}

TEST_F(OlderBuild, WakeWandGivesTheLetterAndEndCommWantsTheClosingReply) {
    // Each closing reply gets its own harness and wand, so nothing carries over from the round
    // before.
    for (char closing : {'\x04', 'X'}) {
        WandEngineHarness older(QV_OLDER_LIBRARY_FILE, WandEngineHarness::Older::Build);
        SimulatedWand::Options options;
        options.data = "X";
        options.closingReply = closing;
        older.Wand(options);
        ASSERT_EQ(older.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
        // The result is the letter itself, 'D' for a wand that holds data, and not a number
        // counted from 'A'.
        EXPECT_EQ(older.Symbol<VoidFn>("Engine_WakeWand")(), 'D');
        EXPECT_EQ(older.Symbol<VoidFn>("Engine_EndComm")(), closing == '\x04' ? 1 : 0) << closing;
    }
}

TEST_F(OlderBuild, ResetThroughDockA) {
    // One master with two stations. "MAB" addresses master A, station B, which is Wand(0, 1); the
    // wand beside it must stay untouched, and DTR must be off at the end.
    std::vector<SimulatedDocks::Master> masters(1);
    masters[0].stations.resize(2);
    auto& docks = engine.Station(std::make_unique<SimulatedDocks>(engine.Line(), masters));
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    EXPECT_EQ(engine.Symbol<TextFn>("Engine_ResetToMonitor")("MAB"), 1);
    EXPECT_EQ(docks.Wand(0, 1).Resets(), 1);
    EXPECT_EQ(docks.Wand(0, 0).Resets(), 0);
    EXPECT_FALSE(docks.Dtr());
}

TEST_F(OlderBuild, OldMonitorGetsTheFastLoaderThenTheProgramAt38400) {
    SimulatedWand::Options options;
    options.application = false;
    // A monitor this old is sent the fast loader text first and then the program. Its version is
    // below the one that takes merged units, so the two adjacent data records and the end record
    // arrive as three units.
    options.monitorVersion = 0x0105;
    SimulatedWand& wand = engine.Wand(options);
    engine.WriteFile("app.hex", Record(0, 0, std::string(16, 'a')) + Record(0x10, 0, std::string(16, 'b')) +
                                    Record(0, 1, ""));
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    EXPECT_EQ(engine.Symbol<TextFn>("Engine_SendApplication")("app.hex"), 1) << engine.GenericText();
    EXPECT_NE(wand.FastLoader().find(":00000001FF"), std::string::npos);
    EXPECT_EQ(wand.ProgramUnits().size(), 3u);
    // No rate was asked for by the caller; the change to 38400 belongs to this way of loading.
    EXPECT_EQ(wand.RateAtProgram(), 38400);
    EXPECT_TRUE(wand.Installed());
}

TEST_F(OlderBuild, BadRecordIsNeverSent) {
    SimulatedWand::Options options;
    options.application = false;
    SimulatedWand& wand = engine.Wand(options);
    std::string bad = Record(0, 0, std::string(16, 'a'));
    // Place 10 is the second digit of the first data byte, after the ':' and eight header digits.
    // 'a' is 0x61, so the byte becomes 0x60 and no longer matches the checksum.
    bad[10] = bad[10] == '0' ? '1' : '0';
    engine.WriteFile("app.hex", bad + Record(0, 1, ""));
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    EXPECT_EQ(engine.Symbol<TextFn>("Engine_SendApplication")("app.hex"), 0);
    // The file is checked before the wand is even woken.
    EXPECT_EQ(wand.Wakes(), 0);
    EXPECT_TRUE(wand.ProgramUnits().empty());
}

TEST_F(OlderBuild, MultiDockMasterCountCountsLettersInOrder) {
    auto& docks = engine.Station(
        std::make_unique<SimulatedDocks>(engine.Line(), std::vector<SimulatedDocks::Master>(3)));
    // Three masters answer, but C is missing between B and D, so the count ends at 2.
    docks.SetRollCall("A\rB\rD\r");
    EXPECT_EQ(engine.Symbol<MasterCountFn>("MultiDock_MasterCount")("-P1", nullptr, nullptr), 2);
}

TEST_F(OlderBuild, UsbDownloaderDeviceZeroAndItsStation) {
    // Both variables point the library at a device tree inside the harness folder. They must be
    // set before the port is opened, and they are removed below so that the last call finds no
    // downloader.
    setenv("QVCOMM_USB_SYSFS", (engine.Folder() / "sys").c_str(), 1);
    setenv("QVCOMM_USB_DEVFS", (engine.Folder() / "dev").c_str(), 1);
    SimulatedUsbDownloader::Options options;
    options.statusSize = 9;
    options.rawOutput = true;
    options.stations.resize(2);
    options.stations[1].data = "USB1\r\n";
    engine.Station(std::make_unique<SimulatedUsbDownloader>(engine.Folder() / "sys", engine.Folder() / "dev",
                                                            "1-1", 4, options));
    // The 1 after '!' picks the station at index 1, the one given the data USB1.
    EXPECT_EQ(engine.Symbol<EngineFn>("Engine")("-PU!1 -DCS"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "USB1\r\n");
    unsetenv("QVCOMM_USB_SYSFS");
    unsetenv("QVCOMM_USB_DEVFS");
    // Without a downloader the port does not open.
    EXPECT_EQ(engine.Symbol<EngineFn>("Engine")("-PU"), 0);
    EXPECT_EQ(engine.specific.back(), "!0");
}

TEST_F(OlderBuild, EscapeKeyEndsTheWait) {
    engine.Wand();
    // The query answers yes from the first time it is asked, so the wait for the wand ends at
    // once.
    EngineAbortQuery escape{[](void*) { return 1; }, nullptr};
    using RegisterFn = EngineAbortQuery* (*)(EngineAbortQuery*);
    auto registerQuery = engine.Symbol<RegisterFn>("Engine_RegisterAbortQuery");
    registerQuery(&escape);
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    EXPECT_EQ(engine.Symbol<VoidFn>("Engine_WakeWand")(), 0);
    // The query is a local variable, so it is unregistered before it goes out of scope.
    registerQuery(nullptr);
    EXPECT_NE(engine.GenericText().find("\r\nTransfer terminated by user.\r\n"), std::string::npos);
}

// A bare receiving peer: junk bytes, then STX; echoes what arrives, notes
// each piece as it came, and acknowledges a whole packet.
struct PacketPeer {
    // The harness calls Serve repeatedly. A true result means something was read or written, and
    // false means there was nothing to do.
    qv::test::PseudoTerminal& line;
    size_t junk;
    bool started = false;
    std::string packet;
    std::vector<size_t> pieces;

    bool Serve() {
        // The first call sends the junk and the STX without waiting for input, because the sender
        // holds its packet back until it has seen the STX.
        if (!started) {
            started = true;
            line.Write(std::string(junk, 'x') + '\x02');
            return true;
        }
        const std::string bytes = line.ReadAvailable();
        if (bytes.empty()) return false;
        // Each piece is echoed before it is noted. The sender runs with the echo flag set, and its
        // writes show up as separate pieces.
        line.Write(bytes);
        pieces.push_back(bytes.size());
        packet += bytes;
        // The first two bytes hold the payload length, low byte first, and 5 header bytes and 2
        // CRC bytes are added. A payload of 3 makes 10 bytes in all. The size test comes first so
        // that the length is read only from a whole header.
        if (packet.size() >= 5 && packet.size() == (static_cast<uint8_t>(packet[0]) | packet[1] << 8) + 7u)
            line.Write("\x06");
        return true;
    }
};

TEST_F(OlderBuild, PacketGoesInThreeWritesAfterAnStxFoundWithinFiftyShortReads) {
    struct Case {
        size_t junk;
        int16_t result;
    };
    // With 49 junk bytes the STX is the 50th byte and is still found. With 50 it is the 51st, one
    // read too late, and the step fails.
    for (const Case c : {Case{0, 1}, Case{49, 1}, Case{50, 0}}) {
        WandEngineHarness older(QV_OLDER_LIBRARY_FILE, WandEngineHarness::Older::Build);
        PacketPeer peer{older.Line(), c.junk, false, {}, {}};
        older.Serve([&] { return peer.Serve(); });
        // The port opens with the echo flag set.
        ASSERT_EQ(older.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
        const auto start = older.Clock().SteadyNow();
        EXPECT_EQ(older.Symbol<TextFn>("Engine_WandClearData")("X"), c.result) << c.junk;
        if (c.result == 1) {
            // Header, payload (length byte, code 28, "X") and CRC, each echoed apart.
            EXPECT_EQ(peer.pieces, (std::vector<size_t>{5, 3, 2})) << c.junk;
            EXPECT_FALSE(older.SpecificHas("K0"));
        } else {
            // The STX was not found in time, so not one byte of the packet may have been sent.
            EXPECT_TRUE(peer.pieces.empty());
            EXPECT_TRUE(older.SpecificHas("K0"));
            // The search ends after its fifty short reads, well before a longer timeout would.
            EXPECT_LT(older.Clock().SteadyNow() - start, std::chrono::milliseconds(250));
        }
    }
}

TEST_F(OlderBuild, FailedTriesAreReportedToTheSpecificWindow) {
    SimulatedWand::Options options;
    options.data = "OLD\r\n";
    SimulatedWand& wand = engine.Wand(options);
    // Each fault happens once, so the repeated try succeeds and the data still arrives complete.
    wand.NakOnce();
    wand.BadCrcOnce();
    ASSERT_EQ(engine.Symbol<EngineFn>("Engine")("-DCS"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "OLD\r\n");
    // The refused command packet, then the data packet with the bad CRC.
    const std::vector<std::string> retries = [&] {
        std::vector<std::string> k;
        for (const std::string& t : engine.specific)
            if (t[0] == 'K') k.push_back(t);
        return k;
    }();
    EXPECT_EQ(retries, (std::vector<std::string>{"K0", "K1"}));
}

TEST_F(OlderBuild, SentFileIsAnnouncedAndItsNameCut) {
    SimulatedWand& wand = engine.Wand();
    const std::string data(5000, 'd');
    engine.WriteFile("data.txt", data);
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    // A wand without data answers 'C'; it must be awake before the file can be sent.
    ASSERT_EQ(engine.Symbol<VoidFn>("Engine_WakeWand")(), 'C');
    using SendFn = int16_t (*)(const char*, const char*);
    auto send = engine.Symbol<SendFn>("Engine_WandSendDataFile");
    // A name of 120 characters is longer than the wand takes. The file is stored under the first
    // 97, in upper case.
    EXPECT_EQ(send("data.txt", std::string(120, 'n').c_str()), 1) << engine.GenericText();
    EXPECT_TRUE(engine.SpecificHas("D4data.txt"));
    EXPECT_TRUE(engine.SpecificHas("D3"));
    // Progress before each of the three blocks.
    for (const char* progress : {"% 0", "% 40", "% 81"})
        EXPECT_TRUE(engine.SpecificHas(progress)) << progress;
    EXPECT_EQ(wand.Files().at(std::string(97, 'N')), data);
    // A file that cannot be found fails the call and is named in a D5 text.
    EXPECT_EQ(send("missing.txt", "N"), 0);
    EXPECT_TRUE(engine.SpecificHas("D5missing.txt"));
}

TEST_F(OlderBuild, StepsSpeakTheOlderTexts) {
    SimulatedWand::Options options;
    options.data = "OLD\r\n";
    SimulatedWand& wand = engine.Wand(options);
    // One command line runs the clock, get, clear, identifier and general steps, and each must
    // leave its own message in the text collected below.
    ASSERT_EQ(engine.Symbol<EngineFn>("Engine")("-T -DCS -ZCS -WID7 -GHELLO"), 1) << engine.GenericText();
    const std::string text = engine.GenericText();
    for (const char* expected :
         {"Setting wand clock to PC clock...\r\n", "Wand clock set\r\n",
          "Command Sent To Wand = Set Wand Clock\r\n", "Getting wand data", "Information\r\nreceived",
          "Info Command complete.\r\n", "Wand cleared\r\n", "Wand ID set\r\n", "General command sent\r\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(text.find("Done!"), std::string::npos);
    // The identifier export sends the text as given.
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    // Cleared: awake without data.
    ASSERT_EQ(engine.Symbol<VoidFn>("Engine_WakeWand")(), 'C');
    EXPECT_EQ(engine.Symbol<TextFn>("Engine_WandSetID")("Gate 2"), 1);
    EXPECT_EQ(wand.Commands().back().data, "Gate 2");
}

// A wand that never comes to the end of its data ends the get, uncleared;
// so does the caller's ESC key in the middle of it.
TEST_F(OlderBuild, GetThatNeverEndsFailsWithoutClearing) {
    // In both rounds the wand goes on sending packets without an end. The clear asked for with
    // -ZCS depends on a finished get, so the wand must keep its data.
    for (const auto babble : {SimulatedWand::Babble::Empty, SimulatedWand::Babble::Repeat}) {
        SimulatedWand::Options options;
        options.data = "OLD\r\n";
        SimulatedWand& wand = engine.Wand(options);
        wand.SetBabble(babble);
        EXPECT_EQ(engine.Symbol<EngineFn>("Engine")("-DCS -ZCS"), 0);
        EXPECT_FALSE(wand.Cleared());
        // The get does not give up early: more than 30 packets are sent before it ends.
        EXPECT_GT(wand.DataPacketsSent(), 30);
    }
    SimulatedWand::Options options;
    // 20000 bytes in packets of 256 need about 78 packets, so a stop at the tenth falls in the
    // middle of the transfer. The limit of 12 allows for one more packet after the stop.
    options.data = std::string(20000, 'x');
    options.packetSize = 256;
    SimulatedWand& wand = engine.Wand(options);
    engine.AbortWhen([&] { return wand.DataPacketsSent() >= 10; });
    EXPECT_EQ(engine.Symbol<EngineFn>("Engine")("-DCS -ZCS"), 0);
    EXPECT_FALSE(wand.Cleared());
    EXPECT_LT(wand.DataPacketsSent(), 12);
}

// The status dialog's procedure passes the dialog's commands to the open dialog.
TEST_F(OlderBuild, DialogBoxProcIsExported) {
    using ProcFn = int32_t (*)(void*, uint32_t, uintptr_t, intptr_t);
    auto proc = engine.Symbol<ProcFn>("DialogBoxProc");
    ASSERT_NE(proc, nullptr);
    // The dialog must be set up before the run, because -VI makes the run use it. It is still open
    // when Engine returns, which is why the commands below reach it.
    engine.UseDialog();
    engine.Wand();
    ASSERT_EQ(engine.Symbol<EngineFn>("Engine")("-VI"), 1);
    EXPECT_EQ(proc(nullptr, 0x0110, 0, 0), 1);
    EngineDialogText text{"*", 1};
    // The command is the third argument, and for an append the fourth carries a pointer to the
    // text. Known commands return 1; 999 returns 0.
    EXPECT_EQ(proc(nullptr, 0x0111, kEngineDialogAppend, reinterpret_cast<intptr_t>(&text)), 1);
    EXPECT_EQ(proc(nullptr, 0x0111, 2, 0), 1);
    EXPECT_EQ(proc(nullptr, 0x0111, 999, 0), 0);
    ASSERT_GE(engine.dialog.size(), 2u);
    // The last two entries are the append and then the close that command 2 caused, so the unknown
    // command left no entry.
    EXPECT_EQ(engine.dialog[engine.dialog.size() - 2], (std::pair<int, std::string>{kEngineDialogAppend, "*"}));
    EXPECT_EQ(engine.dialog.back().first, kEngineDialogClose);
    // Gone: the next text reaches no dialog.
    proc(nullptr, 0x0111, kEngineDialogAppend, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(engine.dialog.back().first, kEngineDialogClose);
}

TEST_F(OlderBuild, DialWritesNoMoreThanTheText) {
    std::string sent;
    // Collects what the library writes to the line; the result tells the harness whether anything
    // arrived.
    engine.Serve([&] {
        const std::string bytes = engine.Line().ReadAvailable();
        sent += bytes;
        return !bytes.empty();
    });
    ASSERT_EQ(engine.Symbol<InitFn>("Engine_InitWandComm")(1), 1);
    // The length given is 200 but the text has 12 characters, so writing must stop at the text's
    // end and not run past it.
    EXPECT_EQ(engine.Symbol<DialFn>("M2M_Dial")("ATDT5551234\r", 200), 1);
    // A short wait on the harness clock before comparing, so that surplus bytes would have time to
    // arrive and show up.
    engine.Clock().Sleep(std::chrono::milliseconds(5));
    EXPECT_EQ(sent, "ATDT5551234\r");
}

}  // namespace
