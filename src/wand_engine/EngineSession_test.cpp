// Whole sessions through the loaded library against a simulated wand on a
// pseudo-terminal mapped to COM1, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "tests/support/WandEngineHarness.h"
#include "wand_engine/WandWire.h"

namespace {

using ::testing::Contains;
using ::testing::StartsWith;
using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;

std::string Punches(size_t bytes) {
    std::string data;
    for (int i = 0; data.size() < bytes; ++i)
        data += "9993LH58\t" + std::to_string(100000 + i) + "\t1215\r\n";
    data.resize(bytes);
    return data;
}

SimulatedWand::Options WithData(std::string data) {
    SimulatedWand::Options options;
    options.data = std::move(data);
    return options;
}

TEST(EngineSession, GetAndClearStoresTheWandsBytesExactly) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    const std::string data = Punches(5000);
    SimulatedWand& wand = engine.Wand(WithData(data));
    engine.WriteFile("DOWNLOAD.ERR", "left from before\r\n");

    ASSERT_EQ(engine->Engine("-P1 -B38400 -DCS -Z"), 1) << engine.GenericText();
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), data);
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{17, 27, 28}));
    EXPECT_TRUE(wand.Cleared());
    EXPECT_EQ(wand.RateAtEnd(), 38400);
    EXPECT_EQ(engine.specific.back(), "!1");
    EXPECT_FALSE(engine.Exists("DOWNLOAD.ERR"));
    EXPECT_FALSE(engine.Exists("download.tmp"));
}

// A late STX that the next round receives lost nothing: the session stands.
TEST(EngineSession, RecoveredStxTimeoutStillSucceeds) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    const std::string data = Punches(300);
    SimulatedWand& wand = engine.Wand(WithData(data));
    wand.NoStxOnce();

    ASSERT_EQ(engine->Engine("-P1 -B38400 -DCS -Z"), 1) << engine.GenericText();
    EXPECT_TRUE(engine.SpecificHas("EC290.10"));
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), data);
    EXPECT_TRUE(wand.Cleared());
    EXPECT_FALSE(engine.Exists("DOWNLOAD.ERR"));
}

// Line faults on the way: a bad CRC is refused and sent again, a repeated
// packet is acknowledged and dropped, a NAKed command goes again; an
// echoing link is found by the wake.
TEST(EngineSession, LineFaultsLoseAndDuplicateNothing) {
    struct Case {
        const char* name;
        void (*fault)(SimulatedWand&);
        bool echo;
        const char* trace;
    };
    const Case cases[] = {
        {"bad CRC", [](SimulatedWand& w) { w.BadCrcOnce(); }, false, "EC310.E10:1"},
        {"repeat", [](SimulatedWand& w) { w.RepeatPacketOnce(); }, false, "EC310.20"},
        {"NAK", [](SimulatedWand& w) { w.NakOnce(); }, false, "EC280.E60:21"},
        {"echo", [](SimulatedWand&) {}, true, "EC270.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        const std::string data = Punches(7000);
        SimulatedWand::Options options = WithData(data);
        options.echo = c.echo;
        SimulatedWand& wand = engine.Wand(options);
        c.fault(wand);
        ASSERT_EQ(engine->Engine("-P1 -B115200 -X1 -DCS"), 1) << engine.GenericText();
        EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), data);
        EXPECT_TRUE(engine.SpecificHas(c.trace));
    }
}

// The next session's first packet may carry the number the last session
// ended with; it is new data, not a repeat.
TEST(EngineSession, FirstPacketOfANewSessionIsNeverTakenForARepeat) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData("FIRST\r\n"));
    ASSERT_EQ(engine->Engine("-P1 -DCS"), 1);
    SimulatedWand::Options options = WithData("SECOND\r\n");
    options.firstPacketNumber = 2;  // the first session ended with packet 2
    engine.Wand(options);
    ASSERT_EQ(engine->Engine("-P1 -DCS"), 1);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "FIRST\r\nSECOND\r\n");
    (void)wand;
}

// Data that cannot be stored fails the get, and the wand is not cleared.
TEST(EngineSession, UnwritableDownloadFileFailsWithoutClearing) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData(Punches(100)));
    EXPECT_EQ(engine->Engine("-P1 -DCS -Z -O:/dev/full"), 0);
    EXPECT_FALSE(wand.Cleared());
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "4, UnknownError\r\n");
}

// A wand that never comes to the end of its data ends the get; the session
// records the failure and the wand, still holding its data, is not cleared.
TEST(EngineSession, GetThatNeverEndsFailsWithoutClearing) {
    struct Case {
        const char* name;
        SimulatedWand::Babble babble;
        const char* trace;
    };
    const Case cases[] = {
        {"empty packets", SimulatedWand::Babble::Empty, "EC390.E90"},
        {"repeats", SimulatedWand::Babble::Repeat, "EC310.E40"},
        {"a byte each 1.9 s", SimulatedWand::Babble::Slow, "EC390.E90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        SimulatedWand& wand = engine.Wand(WithData(Punches(100)));
        wand.SetBabble(c.babble);
        const auto start = engine.Clock().SteadyNow();
        EXPECT_EQ(engine->Engine("-P1 -DCS -Z"), 0);
        EXPECT_TRUE(engine.SpecificHas(c.trace));
        EXPECT_FALSE(wand.Cleared());
        EXPECT_LE(engine.Clock().SteadyNow() - start, wand::WandWire::kGetTimeLimit + std::chrono::minutes(1));
        EXPECT_NE(engine.ReadFile("DOWNLOAD.ERR"), "");
    }
}

// The caller's End, asked inside the engine's waits and before each write:
// the session ends at once as a user abort, whatever step it is in, the wand
// keeps its data and receives not one byte after the stop was raised (what
// was written before is read off the line at that moment; a stop raised
// before the call is asked before the first write), and the engine names
// its last write.
TEST(EngineSession, CallersStopEndsTheSessionAtAnyStep) {
    struct Point {
        const char* name;
        int packets;
        const char* lastSent;
    };
    const Point points[] = {{"opening", 0, "EN150.10:nothing"},
                            {"wake", 3, "EN150.10:"},
                            {"mid-transfer", 40, "EN150.10:the handshake "}};
    for (const auto& [name, packets, lastSent] : points) {
        SCOPED_TRACE(name);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        SimulatedWand::Options options = WithData(Punches(100000));
        options.packetSize = 512;
        SimulatedWand& wand = engine.Wand(options);
        int asked = 0;
        // Raised before the call: the engine must ask before its first write.
        std::optional<size_t> heardAt;
        if (packets == 0) heardAt = wand.ReceivedLog().size();
        engine.AbortWhen([&] {
            const bool stop =
                packets == 0 ? true : packets < 10 ? ++asked > 600 : wand.DataPacketsSent() >= packets;
            if (stop && !heardAt) {
                wand.Serve();
                heardAt = wand.ReceivedLog().size();
            }
            return stop;
        });
        const auto start = engine.Clock().SteadyNow();
        EXPECT_EQ(engine->Engine("-P1 -DCS -Z"), -1);
        EXPECT_LT(engine.Clock().SteadyNow() - start, std::chrono::seconds(5));
        EXPECT_EQ(engine.specific.back(), "!3");
        EXPECT_FALSE(wand.Cleared());
        EXPECT_TRUE(engine.ReadFile("DOWNLOAD.ERR").starts_with("7, User Pressed ESC key\r\n"));
        wand.Serve();
        ASSERT_TRUE(heardAt);
        EXPECT_EQ(wand.ReceivedAfter(*heardAt), "");
        EXPECT_THAT(engine.specific, Contains(StartsWith(lastSent)));
    }
}

// A name longer than 100 characters fetches nothing, so the clear must not
// run: the session stops with code 8.
TEST(EngineSession, OverlongGetNameStopsBeforeTheClear) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData(Punches(100)));
    const std::string line = "-P1 -D" + std::string(101, 'N') + " -Z";
    EXPECT_EQ(engine->Engine(line.c_str()), 0);
    EXPECT_FALSE(wand.Cleared());
    EXPECT_TRUE(engine.SpecificHas("EC390.E10"));
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "8, Invalid Command Option\r\n");
}

// A file that opens but cannot be read is not sent as if it had ended.
TEST(EngineSession, UnreadableFileFailsTheSend) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData(""));
    std::filesystem::create_directory(engine.Folder() / "PROMPTS.FMT");
    EXPECT_EQ(engine->Engine("-P1 -SPROMPT PROMPTS.FMT"), 0);
    EXPECT_TRUE(engine.SpecificHas("EC400.E60"));
    EXPECT_TRUE(wand.Files().empty());
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "2, Inconsistencies in data\r\n");
    for (const std::string& text : engine.specific) EXPECT_NE(text.rfind("% -", 0), 0u) << text;
}

TEST(EngineSession, MainProgramCallingOrder) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    const std::string data = Punches(100);
    SimulatedWand& wand = engine.Wand(WithData(data));
    ASSERT_EQ(engine->InitWandComm("-P1 -B38400"), 1);
    EXPECT_EQ(engine->MasterCount(), 1);
    EXPECT_EQ(engine->MiniCount(0), 1);
    EXPECT_EQ(engine->SetStation(0, 0), 1);
    EXPECT_EQ(engine->WakeResult(0, 0), 4);
    ASSERT_EQ(engine->Engine("-P1 -B38400 -DCS"), 1);
    ASSERT_EQ(engine->Engine("-P1 -B38400 -ZCS"), 1);
    EXPECT_EQ(engine->CloseWandComm(), 1);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), data);
    EXPECT_TRUE(wand.Cleared());
    EXPECT_EQ(wand.Wakes(), 3);
}

TEST(EngineSession, WakeWaitsByTheSessionRate) {
    for (auto [line, perTry] : {std::pair{"-P1 -B9600", 500}, std::pair{"-P1 -B38400", 200}}) {
        SCOPED_TRACE(line);
        WandEngineHarness engine(QV_LIBRARY_FILE);
        engine.Wand().SetSilent(true);
        ASSERT_EQ(engine->InitWandComm(line), 1);
        const auto start = engine.Clock().SteadyNow();
        EXPECT_EQ(engine->WakeResult(0, 0), 0);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(engine.Clock().SteadyNow() - start);
        EXPECT_GE(waited.count(), 3 * perTry);
        EXPECT_LT(waited.count(), 3 * perTry + 50);
        EXPECT_EQ(engine.GenericText().find("No Response\r\n") != std::string::npos, true);
    }
}

TEST(EngineSession, SendPacketNumberSkipsZeroAfterFFFF) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData(""));
    ASSERT_EQ(engine->InitWandComm("-P1"), 1);
    ASSERT_EQ(engine->WakeWand(), 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine->WandGeneral("X"), 1);
    ASSERT_EQ(wand.Commands().size(), 4u);
    EXPECT_EQ(wand.Commands()[0].packetNumber, 0);
    EXPECT_EQ(wand.Commands()[3].packetNumber, 3);
}

TEST(EngineSession, SendsFilesClockIdentifierAndGeneralInOrder) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand(WithData(""));
    const std::string big = Punches(5000);
    engine.WriteFile("prompts.fmt", big);
    engine.WriteFile("empty.x", "");
    ASSERT_EQ(engine->Engine("-P1 -T -Sprompt prompts.fmt empty.x -Wwand7 -Ggo"), 1) << engine.GenericText();
    EXPECT_EQ(wand.CommandCodes(), (std::vector<uint8_t>{17, 2, 26, 26, 9, 25}));
    EXPECT_EQ(wand.Files().at("PROMPT"), "");  // the later file under the same name
    EXPECT_EQ(wand.Commands()[2].data.substr(0, 3), "FMT");
    EXPECT_EQ(wand.Commands()[3].data.substr(0, 3), std::string("X\0\0", 3));
    EXPECT_EQ(wand.Commands()[4].data, "WAND7");
    EXPECT_EQ(wand.Commands()[5].data, "GO");
    EXPECT_TRUE(engine.SpecificHas("% 100"));  // the empty file
    EXPECT_TRUE(engine.SpecificHas("% 0"));
}

// The caller's name is used for one get only, also when that get fails; the
// data name is upper-cased in the caller's buffer, the output name left as it was.
TEST(EngineSession, GetDataExportRestoresTheSessionsOutputName) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.Wand(WithData("ABC\r\n"));
    ASSERT_EQ(engine->InitWandComm("-P1"), 1);
    ASSERT_EQ(engine->WakeWand(), 4);
    char other[] = "other.txt", name[] = "cs";
    ASSERT_EQ(engine->WandGetData(other, name), 1);
    EXPECT_STREQ(other, "other.txt");
    EXPECT_STREQ(name, "CS");
    char cs[] = "CS";
    ASSERT_EQ(engine->WandGetData("", cs), 1);
    // A step that ends in an error caught at the export.
    EngineWindow throwing{[](void*, const char* text) {
                              if (std::string(text).starts_with("Getting wand data")) throw std::runtime_error("x");
                          },
                          nullptr};
    engine->RegisterGeneric(&throwing);
    EXPECT_EQ(engine->WandGetData("FAILED.TXT", cs), 0);
    engine->RegisterGeneric(nullptr);
    ASSERT_EQ(engine->WandGetData(nullptr, cs), 1);
    EXPECT_FALSE(engine.Exists("FAILED.TXT"));
    EXPECT_EQ(engine.ReadFile("other.txt"), "ABC\r\n");
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.TXT"), "ABC\r\nABC\r\n");
}

// The path and the wand-side name reach the wand upper-cased, and so does the caller's buffer.
TEST(EngineSession, SendFileExportUpperCasesTheCallersNames) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand& wand = engine.Wand();
    engine.WriteFile("prompts.fmt", "P1");
    ASSERT_EQ(engine->InitWandComm("-P1"), 1);
    ASSERT_NE(engine->WakeWand(), 0);
    char path[] = "prompts.fmt", name[] = "prompt";
    ASSERT_EQ(engine->WandSendDataFile(path, name), 1) << engine.GenericText();
    EXPECT_STREQ(path, "PROMPTS.FMT");
    EXPECT_STREQ(name, "PROMPT");
    EXPECT_EQ(wand.Files().at("PROMPT"), "P1");
}

TEST(EngineSession, WithoutAWandTheSessionFailsWithCode3) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.Wand().SetSilent(true);
    EXPECT_EQ(engine->Engine("-P1 -DCS"), 0);
    EXPECT_EQ(engine.specific.back(), "!0");
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "3, Transmission Error, check cables\r\n");
}

TEST(EngineSession, UnmappedPortDoesNotOpen) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    EXPECT_EQ(engine->Engine("-P9"), 0);
    EXPECT_TRUE(engine.SpecificHas("EN320.E40"));
    EXPECT_EQ(engine.specific.back(), "!0");
}

TEST(EngineSession, VersionAndStandardKindExports) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    uint8_t major = 0, minor = 0;
    char letter = 0;
    EXPECT_EQ(engine->GetDLLVersion(&major, &minor, &letter), 1);
    EXPECT_EQ(major, 9);
    EXPECT_EQ(minor, 13);
    EXPECT_EQ(letter, 'a');
    char serial[9] = "KEEP";
    EXPECT_EQ(engine->GetSerialNumber(0, serial), 0);
    EXPECT_STREQ(serial, "KEEP");
}

TEST(EngineSession, StatusDialogKeptOrClosedByV) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.Wand();
    EXPECT_EQ(engine->Engine("-P1 -V"), 1);
    EXPECT_TRUE(engine.SpecificHas("EN410.E10"));
    EXPECT_TRUE(engine.GenericText().find("Unable to create Verbose dialog.\r\n") != std::string::npos);
    engine.UseDialog();
    engine.generic.clear();
    EXPECT_EQ(engine->Engine("-P1 -VI"), 1);
    ASSERT_FALSE(engine.dialog.empty());
    EXPECT_EQ(engine.dialog.front().first, kEngineDialogDisableCancel);
    EXPECT_EQ(engine.dialog.back().first, kEngineDialogFinished);
    EXPECT_EQ(engine.dialog[1],
              (std::pair<int, std::string>{kEngineDialogAppend, "WANDIO32X.DLL 9.13a\r\n"}));
    engine.dialog.clear();
    EXPECT_EQ(engine->Engine("-P1 -V"), 1);
    std::vector<int> commands;
    for (const auto& [command, text] : engine.dialog) {
        if (command != kEngineDialogAppend) commands.push_back(command);
    }
    // The dialog left open is closed before the new one starts.
    EXPECT_EQ(commands,
              (std::vector<int>{kEngineDialogClose, kEngineDialogDisableCancel, kEngineDialogClose}));
}

}  // namespace
