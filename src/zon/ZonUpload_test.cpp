/*
 * Runs whole calls of a simulated ZON terminal through the communication loop, then checks the
 * wire, the punch rows, the bad-punch file and the event log. Call wires the terminal to the
 * window's start hook, runs the loop to its end and returns the terminal with its counts. The
 * first and last tests go round the loop and call the packet functions directly, so they set the
 * shared call state themselves.
 */
#include "zon/ZonUpload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/ProtocolChar.h"
#include "zon/ZonSerialFixture_test.h"

namespace qv {
namespace {

using test::SimulatedZonTerminal;
using testing::ElementsAre;
using P = ProtocolChar;

class ZonUploadTest : public test::ZonSerialTest {
  protected:
    // One call of a terminal that calls in on the direct line.
    SimulatedZonTerminal& Call(SimulatedZonTerminal::Options options) {
        SimulatedZonTerminal& terminal = Terminal(std::move(options));
        // The hook must be in place before CommLoop starts, because the loop returns only when the
        // call is over. Assigning replaces an earlier hook, so a second Call starts only its own
        // terminal.
        window.afterInit = {[&] { terminal.CallIn(); }};
        ZonCommLoop::CommLoop();
        return terminal;
    }
};

TEST_F(ZonUploadTest, PacketKindsAreToldApart) {
    const std::string fs = P::FS();
    const std::string header = SimulatedZonTerminal::Packet(P::STX() + "1" + fs + "[" + fs + "VQ59" + fs +
                                                            "X" + fs + "1" + fs + "F" + fs);
    struct Case {
        std::string packet;
        bool endOfTransmission, endOfUpload, header;
    };
    // The second case shows that the end marker need not open the packet. In a header, STX, one
    // character and FS fill places 1 to 3, so "[" and FS land on 4 and 5; in the fourth case they
    // land on 5 and 6.
    for (const Case& c :
         {Case{"00" + fs + P::EOT() + "\r\n", true, false, false},
          Case{"xx00" + fs + P::ENQ() + "\r\n", false, true, false}, Case{header, false, false, true},
          // Two characters after STX: not a header.
          Case{P::STX() + "12" + fs + "[" + fs + "\r\n", false, false, false},
          Case{"\r\n", false, false, false}}) {
        EXPECT_EQ(ZonUpload::IsEndOfTransmission(c.packet), c.endOfTransmission) << c.packet;
        EXPECT_EQ(ZonUpload::IsEndOfUpload(c.packet), c.endOfUpload) << c.packet;
        EXPECT_EQ(ZonUpload::IsHeaderPacket(c.packet), c.header) << c.packet;
    }
    // "abc" is checked by the grave accent.
    line.SetPortOpen(true);
    // CheckPacket reads CurrentPacket, not an argument. 0x61 XOR 0x62 XOR 0x63 is 0x60, the grave
    // accent; the "a" ending the next packet is 0x61. The single NAK shows that the accepted
    // packet wrote nothing.
    ZonSerialCall::CurrentPacket = "abc`\r\n";
    EXPECT_TRUE(ZonUpload::CheckPacket());
    ZonSerialCall::CurrentPacket = "abca\r\n";
    EXPECT_FALSE(ZonUpload::CheckPacket());
    EXPECT_EQ(line.Written(), P::NAK());
}

TEST_F(ZonUploadTest, ClockNameThatIsNoPlainNameRefusesTheCall) {
    for (const char* name : {"../ACME", "A/B", ".."}) {
        SCOPED_TRACE(name);
        line.TakeWritten();
        window.lines.clear();
        auto options = Upload({test::kPunchIn});
        options.clockName = name;
        Call(options);

        // The header is not answered and nothing is opened.
        EXPECT_EQ(line.Written(), P::ENQ());
        EXPECT_TRUE(window.HasLine("ParseVQ51 error: 75, The clock name \"" + std::string(name) + "\""));
        EXPECT_EQ(window.imports, 0);
        EXPECT_TRUE(HasEvent("ParseVQ51 error | The clock name"));
    }
    // Used as paths, "../ACME" would land beside the install folder and "A/B" would need a folder
    // A inside it.
    EXPECT_FALSE(std::filesystem::exists(zon.install.folder.Path().parent_path() / "ACME"));
    EXPECT_FALSE(std::filesystem::exists(zon.install.folder.File("A")));
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ZonUploadTest, PunchThatCannotBeReadIsAcknowledgedAndKeptInBadPunch) {
    const std::string garbled = "3,357,I,240315";
    SimulatedZonTerminal& terminal = Call(Upload({test::kPunchIn, garbled, test::kPunchOut}));

    EXPECT_TRUE(terminal.Done());
    // One ACK for the header and one for each of the three punches, the garbled one included.
    EXPECT_EQ(terminal.Acks(), 4);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
    EXPECT_EQ(Text(BadPunchFile()), garbled + SimulatedZonTerminal::Check(garbled) + "\r\n");
    EXPECT_TRUE(HasEvent("Punch not appended (transferred to file BADPUNCH.TXT) | "));
    EXPECT_EQ(window.errorsShown, 1);
}

TEST_F(ZonUploadTest, UnreadablePunchSentAgainRightAfterIsKeptOnceAndAnUploadWithoutEndMeetsTheCap) {
    const std::string garbled = "3,357,I,240315";
    const std::string kept = garbled + SimulatedZonTerminal::Check(garbled) + "\r\n";
    const auto events = [&] {
        const auto rows = zon.LogRows();
        return std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
            return row.starts_with("Punch not appended (transferred to file BADPUNCH.TXT) | ");
        });
    };
    // Sent again while our ACK went missing: one line; after another punch it is a new one.
    SimulatedZonTerminal& resending =
        Call(Upload({test::kPunchIn, garbled, garbled, garbled, test::kPunchOut, garbled}));
    EXPECT_TRUE(resending.Done());
    // All six are acknowledged, but the run of three equal lines is kept once and the one after
    // the OUT punch once more: two lines, two event rows.
    EXPECT_EQ(resending.PunchesAcknowledged(), 6);
    EXPECT_EQ(Text(BadPunchFile()), kept + kept);
    EXPECT_EQ(events(), 2);

    // A terminal that never ends its upload is cut off at the cap, with its row;
    // what was not acknowledged stays on the terminal.
    struct Cap {
        // The cap is static and would outlast this test; the destructor puts it back however the
        // test is left.
        Cap() { ZonUpload::SetMaxPacketsPerCall(4); }
        ~Cap() { ZonUpload::SetMaxPacketsPerCall(ZonUpload::kMaxPacketsPerCall); }
    } cap;
    std::vector<std::string> punches;
    for (int n = 1; n <= 6; ++n) punches.push_back(std::to_string(n) + ",357,,,,,I,240315,080" + std::to_string(n) + ",,,,1");
    SimulatedZonTerminal& endless = Call(Upload(punches));
    EXPECT_FALSE(endless.Done());
    // The header counts as a packet too, so a cap of 4 leaves room for three of the six punches.
    EXPECT_EQ(endless.PunchesAcknowledged(), 3);
    EXPECT_TRUE(HasEvent("Upload aborted | the terminal sent 4 packets without ending its upload; the call is "
                         "ended and the terminal keeps what was not acknowledged"));
}

TEST_F(ZonUploadTest, PunchResentOrOfSequenceZeroIsWrittenOnce) {
    const std::string zero = "0,357,,,,,I,240315,0700,,,,1";
    SimulatedZonTerminal& terminal = Call(Upload({zero, test::kPunchIn, test::kPunchIn, test::kPunchOut}));

    // The header and four punches make 5 ACKs but only two rows: neither the repeat nor the 07:00
    // punch of sequence 0 adds one.
    EXPECT_EQ(terminal.Acks(), 5);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
}

TEST_F(ZonUploadTest, HeaderAfterPunchesIsIgnoredAndEmptyLineEndsTheCall) {
    Globals::ClockName = "ACME";
    // Stands for a call that already has its header and one punch; a second header must then
    // neither rename the clock nor abort.
    Globals::RecordsInBatch = 1;
    const std::string fs = P::FS();
    ZonUpload::ParseVQ51(SimulatedZonTerminal::Packet(P::STX() + "1" + fs + "[" + fs + "VQ59" + fs + "OTHER" +
                                                      fs + "7" + fs + "F" + fs));
    EXPECT_EQ(Globals::ClockName, "ACME");
    EXPECT_TRUE(window.HasLine(" Duplicate Header Packet Ignored "));
    EXPECT_FALSE(SessionState::mAbortCall);

    ZonUpload::ParseVQ51("\r\n");
    EXPECT_TRUE(window.HasLine("ParseVQ51 error: 5, "));
    EXPECT_TRUE(SessionState::mAbortCall);
}

}  // namespace
}  // namespace qv
