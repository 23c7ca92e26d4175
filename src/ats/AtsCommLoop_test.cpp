// The ATS poll session on the fake line (and over TCP and the scripted
// modem): calls of the poll list's entries, the upload into the punch file,
// the hours update of an E-Series, and the faults after acknowledged packets.
#include "ats/AtsCommLoop.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/AtsHoursFixture_test.h"
#include "core/FakePollList_test.h"
#include "platform/classlib/TextFile.h"
#include "platform/events/Timer.h"
#include "records/ITcdWriter.h"
#include "records/TransferCallGroup.h"
#include "tests/support/SimulatedTwaaClock.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;
using testing::HasSubstr;

using test::RS;
const std::string EOT = "\x04";

// The lines of the communications window's text.
std::vector<std::string> Lines(const std::string& display) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = display.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(display.substr(from, end - from));
    if (from < display.size()) lines.push_back(display.substr(from));
    return lines;
}

class AtsCommLoopTest : public test::AtsHoursTest {
  protected:
    AtsCommLoopTest() {
        Transfer::RegisterBatchImport();
        Globals::SessionMode = 4;
        window.pollList = &grid;
        // The end of a call as the program's: the file closed and imported.
        window.endCallAction = [this] {
            if (Globals::FileOpened) classlib::TextFile::Close(Globals::TcdFileNumber);
            Globals::FileOpened = false;
            window.SendBatchToDatabase();
        };
        grid.rows = {{"1", "FRONT", "5551234", true, "08:00"}};
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        AddEmployee(1234);
        Globals::BadPunchFileNumber = 0;
    }
    ~AtsCommLoopTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        Globals::SessionMode = 0;
    }

    static SimulatedAtsClock::Options Punches(std::vector<std::string> packets, bool eSeries = true) {
        SimulatedAtsClock::Options options;
        options.packets = std::move(packets);
        options.eSeries = eSeries;
        return options;
    }

    const std::string in = SimulatedAtsClock::ESeriesPunch(1, "1234", "2403140800", "12", "7");
    const std::string out = SimulatedAtsClock::ESeriesPunch(5, "1234", "2403141630", "12");
    test::FakePollList grid;
};

TEST_F(AtsCommLoopTest, CallReadsTheClockAndSendsTheHoursOfItsEmployees) {
    SetStartWeek(1);
    SetFilter("location=FRONT\r\nbadge=ALL\r\n");
    // The modem first: a direct line takes the line from the modem for good.
    for (const int method : {1, 4, 2}) {
        SCOPED_TRACE(method);
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        Use(method, 2);
        SimulatedAtsClock serialClock(Punches({in, out}));
        if (method == 1) serialClock.Attach(modem); else serialClock.Attach(line);
        SimulatedAtsClock tcpClock(Punches({in, out}));
        if (method == 4) grid.rows[0].phone = "127.0.0.1:" + std::to_string(tcpClock.Listen());
        SimulatedAtsClock& clock = method == 4 ? tcpClock : serialClock;
        // The punches stored by an earlier call count too: insert them as this call would.
        AddPunch(1234, "I", classlib::DateSerial(2024, 3, 14), "08:00");
        AddPunch(1234, "O", classlib::DateSerial(2024, 3, 14), "", "16:30");
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        window.lines.clear();

        AtsCommLoop::CommLoopATS();

        EXPECT_THAT(clock.Commands(),
                    ElementsAre("D00STARTING DOWNLOAD" + RS + "3" + RS, "S00" + RS, "O00" + RS,
                                "D00  Receiving Update     Please Wait...   " + RS, "LEE01" + RS,
                                "LEC01000000001234            00000010830" + RS,
                                "D00  Update Completed  " + RS + "1" + RS, "O10" + RS));
        EXPECT_TRUE(window.HasLine(" Connected to FRONT"));
        EXPECT_TRUE(window.HasLine(" End of transmission"));
        EXPECT_EQ(clock.PacketsLeft(), 0u);
        EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O", "1234 I", "1234 O"));
        // The list is done: the session ended itself.
        EXPECT_TRUE(SessionState::mStopSession);
        grid.rows[0].phone = "5551234";
    }
}

TEST_F(AtsCommLoopTest, ModemEntryThatNeverConnectsIsDialledThreeTimes) {
    Use(1, 2);
    modem.SetDialResult(false);
    Clock({});
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(window.CountLines("Dialing FRONT"), 3);
    EXPECT_TRUE(window.HasLine("Dialing FRONT Attempt # 2"));
    EXPECT_TRUE(window.HasLine("Dialing FRONT Attempt # 3"));
    // Each time with what failed.
    EXPECT_EQ(window.CountLines(" No connection. COM2"), 3);
    EXPECT_EQ(window.CountLines(", number 5551234: no CONNECT within 30 s (the modem answered \"NO CARRIER\")."), 3);
    const std::vector<std::string> rows = LogRows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.starts_with("No Connection | FRONT: COM2"); }),
              3);
    EXPECT_TRUE(window.HasLine(" Failed to complete transfer with FRONT"));
    EXPECT_THAT(LogRows(), testing::Contains("Failed to complete transfer | Location: FRONT"));
}

// A stop while the modem dials an entry it cannot reach: the session ends
// there, with no further dial, no row of a failed transfer and no step error
// on the port the stop closed; the line says the stop ended the dial. End
// sets the failed calls as the program's does, another stop leaves them.
TEST_F(AtsCommLoopTest, AStopDuringADialThatFailsEndsTheSessionAndSaysSo) {
    Use(1, 2);
    modem.SetDialResult(false);
    Clock({});
    for (const bool asEnd : {true, false}) {
        SCOPED_TRACE(asEnd);
        const size_t rowsBefore = LogRows().size();
        const int dialsBefore = window.CountLines("Dialing FRONT");
        SessionState::Reset();
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        events::Timer user(5000);
        user.Elapsed.Connect([&] {
            user.Stop();
            if (asEnd) SessionState::mDialAttempts = 3;
            window.EndButton_Click();
        });
        user.Start();
        AtsCommLoop::CommLoopATS();
        EXPECT_EQ(window.CountLines("Dialing FRONT"), dialsBefore + 1);
        EXPECT_TRUE(window.HasLine("ended while dialling"));
        const std::vector<std::string> rows = LogRows();
        for (size_t i = rowsBefore; i < rows.size(); ++i) {
            EXPECT_FALSE(rows[i].starts_with("Step Error")) << rows[i];
            EXPECT_FALSE(rows[i].starts_with("Failed to complete transfer")) << rows[i];
        }
    }
}

TEST_F(AtsCommLoopTest, AcknowledgedPunchesAreKeptWhateverFailsAfterThem) {
    // No ParametersT: the hours update fails; the call still ends and imports.
    dao::Database::Open(clockDatabase.string())->Execute("DROP TABLE ParametersT");
    SimulatedAtsClock& clock = Clock(Punches({in, "PB001x" + RS + "1234" + RS, out}));
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(clock.PacketsLeft(), 0u);
    EXPECT_EQ(window.endCalls, 1);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
    // The unreadable punch was acknowledged: it is kept where a person finds it.
    EXPECT_THAT(Text(install.folder.File("BADPUNCH.TXT")), HasSubstr("PB001x" + RS + "1234"));
    EXPECT_TRUE(window.HasLine(" Hours update failed: "));
    // A dot for each punch taken, the one kept aside on its own line between them; the dots go on after it
    // on a line that says what they are.
    const std::vector<std::string> shown = Lines(window.display);
    const auto uploading = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
        return line.find(" Uploading Packets") != std::string::npos;
    });
    ASSERT_NE(uploading, shown.end());
    ASSERT_LT(uploading + 3, shown.end());
    EXPECT_TRUE(uploading->ends_with(" Uploading Packets.")) << *uploading;
    EXPECT_NE(uploading[1].find(" Punch not stored, kept in BADPUNCH.TXT: "), std::string::npos) << uploading[1];
    EXPECT_TRUE(uploading[2].ends_with(" Uploading Packets.")) << uploading[2];
    EXPECT_NE(uploading[3].find(" End of transmission"), std::string::npos) << uploading[3];
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Bad ATS Packet | ")));
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Hours Update Failed | ")));
}

// An E-Series clock set up as a CyberSeries: each punch is kept with a cause a
// person can act on, reported on a line of its own after the dots.
TEST_F(AtsCommLoopTest, APunchOfAnotherModelIsKeptWithACauseToActOn) {
    Use(2, 6);
    SimulatedAtsClock& clock = Clock(Punches({in, out}));
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(clock.PacketsLeft(), 0u);
    EXPECT_TRUE(StoredPunches().empty());
    const std::string kept = Text(install.folder.File("BADPUNCH.TXT"));
    EXPECT_THAT(kept, HasSubstr(in.substr(0, 6)));
    EXPECT_THAT(kept, HasSubstr(out.substr(0, 6)));
    const std::string cause = "The packet is not a CyberSeries packet (\"PB\" is an E-Series punch); check the "
                              "clock's model";
    const std::vector<std::string> rows = LogRows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const std::string& row) { return row.starts_with("Bad ATS Packet | " + cause); }),
              2);
    // Each on a line of its own, the cause as it stands; no dot, as no punch was taken.
    const std::vector<std::string> shown = Lines(window.display);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [&](const std::string& line) {
                                return line.find(" Punch not stored, kept in BADPUNCH.TXT: " + cause) !=
                                       std::string::npos;
                            }),
              2);
    for (const std::string& line : shown) {
        EXPECT_EQ(line.find("))"), std::string::npos) << line;
        EXPECT_EQ(line.find('.') == 0, false) << line;
    }
}

TEST_F(AtsCommLoopTest, PollFailureAfterAnAcknowledgedPacketEndsTheCallWithIt) {
    SimulatedAtsClock& clock = Clock(Punches({in, out}));
    int dataPolls = 0;
    line.OnWrite([&](const std::string& bytes) {
        // The clock falls silent after its first punch was taken.
        if (bytes.find('P') != std::string::npos && bytes[0] == 0x05 && ++dataPolls > 1) clock.SetSilent(true);
        const std::string answer = clock.Receive(bytes);
        if (!answer.empty()) line.Push(answer);
    });
    AtsCommLoop::CommLoopATS();
    EXPECT_TRUE(window.HasLine(" Poll Failed"));
    EXPECT_EQ(window.endCalls, 1);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
    EXPECT_FALSE(SessionState::mUploadComplete);
}

TEST_F(AtsCommLoopTest, StartWeekOutsideTheWeekSendsNoHours) {
    SetStartWeek(9);
    SetFilter("location=FRONT\r\nbadge=ALL\r\n");
    SimulatedAtsClock& clock = Clock(Punches({in}));
    AtsCommLoop::CommLoopATS();
    EXPECT_THAT(clock.Commands(), ElementsAre("D00STARTING DOWNLOAD" + RS + "3" + RS, "S00" + RS));
    EXPECT_TRUE(window.HasLine("StartWeek of ParametersT is 9"));
    EXPECT_EQ(window.endCalls, 1);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
}

TEST_F(AtsCommLoopTest, ClockWithoutAPunchLayoutIsNotReadAndSaysSo) {
    Use(1, 9);
    SimulatedAtsClock& clock = Clock(Punches({in}));
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(clock.DataPolls(), 0);
    EXPECT_EQ(window.CountLines("Nothing read from FRONT: no punch parser for terminal type 9"), 1);
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Upload skipped | Nothing read from FRONT")));
    // No punch file, so the end of the call neither imports nor says "Transfer Complete"; the modem hangs up.
    EXPECT_EQ(window.endCalls, 1);
    EXPECT_FALSE(std::filesystem::exists(install.folder.File("FRONT")));
    // Not retried as a failed call.
    EXPECT_EQ(window.CountLines("Dialing FRONT"), 1);
}

// Fails the first record written through it, then writes through.
class FailOnceWriter : public ITcdWriter {
  public:
    explicit FailOnceWriter(std::shared_ptr<ITcdWriter> file) : file_(std::move(file)) {}
    void WriteRecord(const TcdRecord& record) override {
        if (!failed_) {
            failed_ = true;
            throw classlib::RuntimeError(61, "Disk full");
        }
        file_->WriteRecord(record);
    }
    void CloseWriter() override { file_->CloseWriter(); }

  private:
    std::shared_ptr<ITcdWriter> file_;
    bool failed_ = false;
};

TEST_F(AtsCommLoopTest, PunchThatCannotBeStoredIsKeptRawAndTheReadGoesOn) {
    // A switch punch makes two records; its job is too long for the second.
    const std::string longJob = SimulatedAtsClock::ESeriesPunch(4, "1234", "2403141200", "12", "ABCDEFGHIJKLMN");
    const std::string lunch = SimulatedAtsClock::ESeriesPunch(4, "1234", "2403141200", "12", "7");
    struct Case {
        const char* fault;
        std::string bad;
        bool failWrite;
    };
    for (const Case& c : {Case{"job over 13 characters", longJob, false}, Case{"punch file write", lunch, true}}) {
        SCOPED_TRACE(c.fault);
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        std::filesystem::remove(install.folder.File("BADPUNCH.TXT"));
        window.lines.clear();
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        SimulatedAtsClock& clock = Clock(Punches({in, c.bad, out}));
        int dataPolls = 0;
        line.OnWrite([&](const std::string& bytes) {
            if (c.failWrite && bytes[0] == 0x05 && bytes.find('P') != std::string::npos && ++dataPolls == 2)
                Globals::TcdWriter = std::make_shared<FailOnceWriter>(Globals::TcdWriter);
            const std::string answer = clock.Receive(bytes);
            if (!answer.empty()) line.Push(answer);
        });

        AtsCommLoop::CommLoopATS();

        EXPECT_EQ(clock.PacketsLeft(), 0u);
        // The punches around it are stored, and nothing of the failed one.
        EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
        EXPECT_THAT(Text(install.folder.File("BADPUNCH.TXT")), HasSubstr(c.bad));
        EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Punch not appended (transferred to file BADPUNCH.TXT) | ")));
        EXPECT_TRUE(window.HasLine(" End of transmission"));
        EXPECT_TRUE(window.HasLine("kept in BADPUNCH.TXT"));
    }
}

// The punch file's writer as a power cut would leave it: the records written
// before the last sync. Fails the next write when asked, as a full disk would.
class SyncWatch : public ITcdWriter {
  public:
    explicit SyncWatch(std::shared_ptr<ITcdWriter> file) : file_(std::move(file)) {}
    void WriteRecord(const TcdRecord& record) override { WriteRecords({record}); }
    void WriteRecords(const std::vector<TcdRecord>& records) override {
        if (failNext) {
            failNext = false;
            throw classlib::IOException("No space left on device");
        }
        file_->WriteRecords(records);
        written_ += records.size();
    }
    void CloseWriter() override {
        file_->CloseWriter();
        synced = written_;
    }
    void SyncToDisk() override {
        if (failSync) throw classlib::IOException("Input/output error");
        file_->SyncToDisk();
        synced = written_;
    }
    size_t synced = 0;
    bool failNext = false;
    bool failSync = false;

  private:
    std::shared_ptr<ITcdWriter> file_;
    size_t written_ = 0;
};

// The clock lets go of a packet at its acknowledgement; a kill right after it
// keeps only what is on the disk then. So each packet must be kept before its
// ACK leaves: in the synced punch file, or in BADPUNCH.TXT with its event row;
// one that can be kept nowhere is refused and stays on the clock with the rest.
TEST_F(AtsCommLoopTest, EachPacketIsKeptBeforeItsAcknowledgementLeaves) {
    const std::string unreadable = "PB001x" + RS + "1234" + RS;
    const std::string lunch = SimulatedAtsClock::ESeriesPunch(4, "1234", "2403141200", "12", "7");
    enum class Fault { None, WriteFails, BadPunchIsAFolder };
    struct Case {
        const char* name;
        std::string second;
        Fault fault;
    };
    for (const Case& c : {Case{"readable", lunch, Fault::None}, Case{"unreadable", unreadable, Fault::None},
                          Case{"punch file write fails", lunch, Fault::WriteFails},
                          Case{"BADPUNCH.TXT cannot be written", unreadable, Fault::BadPunchIsAFolder}}) {
        SCOPED_TRACE(c.name);
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        std::filesystem::remove_all(install.folder.File("BADPUNCH.TXT"));
        if (c.fault == Fault::BadPunchIsAFolder) std::filesystem::create_directory(install.folder.File("BADPUNCH.TXT"));
        window.lines.clear();
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        SimulatedAtsClock& clock = Clock(Punches({in, c.second, out}));
        const std::string ack{0x01, '!', '!', 0x06, 0x04};
        std::shared_ptr<SyncWatch> watch;
        // Records of the punches up to each packet: in is one, a switch two, out one.
        const bool secondInFile = c.second == lunch && c.fault == Fault::None;
        const size_t recordsThrough[] = {1, secondInFile ? 3u : 1u, secondInFile ? 4u : 2u};
        const std::string packets[] = {in, c.second, out};
        const auto badPunchHolds = [&](const std::string& packet) {
            const auto file = install.folder.File("BADPUNCH.TXT");
            if (!std::filesystem::is_regular_file(file) || Text(file).find(packet) == std::string::npos) return false;
            return testing::Matches(testing::Contains(
                testing::AnyOf(HasSubstr("Bad ATS Packet | "), HasSubstr("Punch not appended"))))(LogRows());
        };
        int dataPolls = 0;
        std::vector<std::string> keptAtAck;
        line.OnWrite([&](const std::string& bytes) {
            if (bytes[0] == 0x05 && bytes.find('P') != std::string::npos) {
                if (!watch) Globals::TcdWriter = watch = std::make_shared<SyncWatch>(Globals::TcdWriter);
                if (++dataPolls == 2 && c.fault == Fault::WriteFails) watch->failNext = true;
            }
            if (bytes == ack) {
                // What a kill now would leave of the packet the clock lets go.
                const size_t k = std::min<size_t>(static_cast<size_t>(clock.Acks()), 2);
                const bool inFile = watch && watch->synced >= recordsThrough[k] && (k != 1 || secondInFile);
                keptAtAck.push_back(inFile ? "file" : badPunchHolds(packets[k]) ? "BADPUNCH.TXT" : "nowhere");
            }
            const std::string answer = clock.Receive(bytes);
            if (!answer.empty()) line.Push(answer);
        });

        AtsCommLoop::CommLoopATS();

        if (c.fault == Fault::BadPunchIsAFolder) {
            // Refused: the clock keeps it and what follows it.
            EXPECT_THAT(keptAtAck, ElementsAre("file"));
            EXPECT_EQ(clock.PacketsLeft(), 2u);
            EXPECT_EQ(clock.Naks(), 1);
            EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
            EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Punch left on the terminal | FRONT: ")));
            EXPECT_TRUE(window.HasLine("Packet kept on the terminal"));
            EXPECT_TRUE(window.HasLine("Read stopped: a punch of FRONT could be kept nowhere"));
        } else {
            const std::string second = c.second == lunch && c.fault == Fault::None ? "file" : "BADPUNCH.TXT";
            EXPECT_THAT(keptAtAck, ElementsAre("file", second, "file"));
            EXPECT_EQ(clock.PacketsLeft(), 0u);
        }
        std::filesystem::remove_all(install.folder.File("BADPUNCH.TXT"));
    }
}

// The punch file cannot be synced after a punch was written to it: the punch
// is in the file, which the end of the call imports, so it is acknowledged
// (kept anywhere else or left on the clock it would be stored twice); the
// read stops there, said in the window and the event log, and the rest
// stays on the clock.
TEST_F(AtsCommLoopTest, APunchFileThatCannotBeSyncedStopsTheRead) {
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    SimulatedAtsClock& clock = Clock(Punches({in, out}));
    line.OnWrite([&](const std::string& bytes) {
        if (bytes[0] == 0x05 && bytes.find('P') != std::string::npos && !dynamic_cast<SyncWatch*>(Globals::TcdWriter.get())) {
            auto watch = std::make_shared<SyncWatch>(Globals::TcdWriter);
            watch->failSync = true;
            Globals::TcdWriter = watch;
        }
        const std::string answer = clock.Receive(bytes);
        if (!answer.empty()) line.Push(answer);
    });
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(clock.PacketsLeft(), 1u);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
    EXPECT_TRUE(window.HasLine("The punch file of FRONT could not be written to the disk (Input/output error)"));
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Punch file not synced | ")));
}

// End while a packet is on the wire: it is not acknowledged (End may have
// closed the line), so the clock keeps it and nothing of it is stored.
TEST_F(AtsCommLoopTest, EndWhileAPacketComesLeavesItOnTheClock) {
    SimulatedAtsClock& clock = Clock(Punches({in, out}));
    int dataPolls = 0;
    // Pressed once the packet is in, while the read still waits for more of it.
    events::Timer user(1000);
    user.SetAutoReset(false);
    user.Elapsed.Connect([&] { window.EndButton_Click(); });
    line.OnWrite([&](const std::string& bytes) {
        const std::string answer = clock.Receive(bytes);
        if (!answer.empty()) line.Push(answer);
        if (bytes[0] == 0x05 && bytes.find('P') != std::string::npos && ++dataPolls == 2) user.Start();
    });
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(clock.PacketsLeft(), 1u);
    EXPECT_EQ(clock.Acks(), 1);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
}

// End while the clock is told that the download starts: the upload does not
// begin, and no punch file is opened for it (nor registered, withdrawn and
// removed again, each with its sync); the clock keeps its punches.
TEST_F(AtsCommLoopTest, EndBeforeTheUploadOpensNoPunchFile) {
    SimulatedAtsClock& clock = Clock(Punches({in, out}));
    line.OnWrite([&](const std::string& bytes) {
        const std::string answer = clock.Receive(bytes);
        if (!answer.empty()) line.Push(answer);
        if (bytes.find("STARTING DOWNLOAD") != std::string::npos) window.EndButton_Click();
    });
    Globals::TcdFileName.clear();
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(Globals::TcdFileName, "");
    EXPECT_EQ(clock.PacketsLeft(), 2u);
    EXPECT_TRUE(StoredPunches().empty());
}

// On a modem or a serial line the first acknowledgement is lost: the clock
// sends the same packet again, which is acknowledged again but stored once.
TEST_F(AtsCommLoopTest, APacketSentAgainAfterALostAcknowledgementIsStoredOnce) {
    const std::string ack{0x01, '!', '!', 0x06, 0x04};
    // The modem first: a direct line takes the line from the modem for good.
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        Use(method, 2);
        SimulatedAtsClock clock(Punches({in, out}));
        bool lost = false;
        const auto hear = [&](const std::string& bytes) {
            if (bytes == ack && !lost) {
                lost = true;
                return std::string();
            }
            return clock.Receive(bytes);
        };
        if (method == 1) {
            modem.OnData([&](const std::string& bytes) {
                if (const std::string answer = hear(bytes); !answer.empty()) modem.Send(answer);
            });
        } else {
            line.OnWrite([&](const std::string& bytes) {
                if (const std::string answer = hear(bytes); !answer.empty()) line.Push(answer);
            });
        }
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        AtsCommLoop::CommLoopATS();
        EXPECT_TRUE(lost);
        EXPECT_EQ(clock.PacketsLeft(), 0u);
        EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
    }
}

// Over TCP an acknowledgement is not lost without the call ending: two real
// punches of one badge, key, minute and department, the same to the byte, are
// both stored, by the classic protocol and by TWAA.
TEST_F(AtsCommLoopTest, TwoIdenticalPunchesOverTcpAreBothStored) {
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    const std::string taggedIn = SimulatedAtsClock::TaggedPunch(1, "1234", "2403140800", "12", "7");
    const std::string taggedOut = SimulatedAtsClock::TaggedPunch(2, "1234", "2403141630", "12");
    for (const int type : {2, 7}) {
        SCOPED_TRACE(type);
        dao::Database::Open(clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        Use(4, type);
        SimulatedAtsClock classic(Punches({in, in, out}));
        test::SimulatedTwaaClock::Options options;
        options.punches = {taggedIn, taggedIn, taggedOut};
        test::SimulatedTwaaClock twaa(options);
        grid.rows[0].phone = "127.0.0.1:" + std::to_string(type == 2 ? classic.Listen() : twaa.Listen());
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        AtsCommLoop::CommLoopATS();
        EXPECT_EQ(type == 2 ? classic.PacketsLeft() : twaa.PunchesLeft(), 0u);
        EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 I", "1234 O"));
    }
}

TEST_F(AtsCommLoopTest, ReadStopsAtTheCapAndTheRestStaysOnTheClock) {
    const int32_t cap = AtsCommLoop::MaxPacketsPerCall;
    AtsCommLoop::MaxPacketsPerCall = 2;
    const std::string later = SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12");
    SimulatedAtsClock& clock = Clock(Punches({in, out, later}));
    AtsCommLoop::CommLoopATS();
    AtsCommLoop::MaxPacketsPerCall = cap;
    EXPECT_EQ(clock.PacketsLeft(), 1u);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
    EXPECT_TRUE(window.HasLine("Read stopped after 2 packets from FRONT"));
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Upload cut short | ")));
    // Not read to its end: no hours update.
    EXPECT_FALSE(SessionState::mUploadComplete);
}

TEST_F(AtsCommLoopTest, PortThatDoesNotOpenIsReportedWithItsDevice) {
    for (const bool autoStarted : {false, true}) {
        SCOPED_TRACE(autoStarted);
        line.RefuseOpen(true);
        SessionState::mAutoStartActive = autoStarted;
        const size_t boxesBefore = boxes.Shown().size();
        window.lines.clear();
        AtsCommLoop::CommLoopATS();
        EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("Invalid Com Port | COM2 (")));
        if (autoStarted) {
            // Nobody is there to close a box: the window says it.
            EXPECT_EQ(boxes.Shown().size(), boxesBefore);
            EXPECT_TRUE(window.HasLine("Invalid Com Port: COM2 ("));
        } else {
            ASSERT_EQ(boxes.Shown().size(), boxesBefore + 1);
            EXPECT_THAT(boxes.Shown().back().prompt, HasSubstr("Select valid Com Port and then restart.\r\nCOM2 ("));
            EXPECT_EQ(boxes.Shown().back().title, "Invalid Com Port");
        }
        EXPECT_TRUE(SessionState::mStopSession);
    }
}

TEST_F(AtsCommLoopTest, EthernetClockIsCalledWithoutASerialPort) {
    Use(4, 2);
    line.RefuseOpen(true);
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    SimulatedAtsClock clock(Punches({in, out}));
    grid.rows[0].phone = "127.0.0.1:" + std::to_string(clock.Listen());
    AtsCommLoop::CommLoopATS();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(window.HasLine("Opening Com Port"));
    EXPECT_EQ(clock.PacketsLeft(), 0u);
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
}

TEST_F(AtsCommLoopTest, EachCallCountsTheRecordsItTookAndAClockThatDoesNotAnswerSaysWhy) {
    Use(4, 2);
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    AddEmployee(1235);
    SimulatedAtsClock front(Punches({in, out}));
    // BACK's address answers as unit 3 only.
    SimulatedAtsClock::Options elsewhere;
    elsewhere.unit = 3;
    SimulatedAtsClock back(elsewhere);
    // A switch is two records: three for SIDE's two punches.
    SimulatedAtsClock::Options side = Punches({SimulatedAtsClock::ESeriesPunch(1, "1235", "2403140800", "12"),
                                               SimulatedAtsClock::ESeriesPunch(4, "1235", "2403141200", "14")});
    side.unit = 3;
    SimulatedAtsClock sideClock(side);
    const std::string backAddress = "127.0.0.1:" + std::to_string(back.Listen());
    grid.rows = {{"1", "FRONT", "127.0.0.1:" + std::to_string(front.Listen()), true, "08:00"},
                 {"2", "BACK", backAddress, true, "08:00"},
                 {"3", "SIDE", "127.0.0.1:" + std::to_string(sideClock.Listen()), true, "08:00"}};
    AtsCommLoop::CommLoopATS();
    EXPECT_EQ(front.PacketsLeft(), 0u);
    EXPECT_EQ(sideClock.PacketsLeft(), 0u);
    std::vector<std::string> counts;
    for (const std::string& row : LogRows())
        if (row.find("record(s) in batch.") != std::string::npos) counts.push_back(row);
    EXPECT_THAT(counts, ElementsAre("2 record(s) in batch. | ", "3 record(s) in batch. | "));
    EXPECT_TRUE(window.HasLine(" No connection. " + backAddress + ": no answer to the status poll of unit 2."));
    EXPECT_THAT(LogRows(), testing::Contains("No Connection | BACK: " + backAddress +
                                             ": no answer to the status poll of unit 2"));
}

TEST_F(AtsCommLoopTest, EndDuringThePauseBetweenTurnsEndsTheSessionAtOnce) {
    Globals::SessionMode = 0;
    double pressedAt = 0;
    events::Timer user(1500);
    user.Elapsed.Connect([&] {
        user.Stop();
        pressedAt = Seconds();
        window.EndButton_Click();
    });
    user.Start();
    AtsCommLoop::CommLoopATS();
    ASSERT_GT(pressedAt, 0);
    EXPECT_LT(Seconds() - pressedAt, 0.05);
}

TEST_F(AtsCommLoopTest, CallListSkipsInactiveRowsAndEnds) {
    Use(2, 6);
    grid.rows = {{"1", "FRONT", "a", true, "08:00"},
                 {"2", "SIDE", "b", false, "08:00"},
                 {"3", "BACK", "c", true, "08:00"}};
    SimulatedAtsClock::Options front = Punches({});
    front.eSeries = false;
    SimulatedAtsClock clock1(front);
    front.unit = 3;
    SimulatedAtsClock clock3(front);
    line.OnWrite([&](const std::string& bytes) {
        for (SimulatedAtsClock* clock : {&clock1, &clock3}) {
            const std::string answer = clock->Receive(bytes);
            if (!answer.empty()) line.Push(answer);
        }
    });
    AtsCommLoop::CommLoopATS();
    EXPECT_TRUE(window.HasLine("Polling FRONT"));
    EXPECT_FALSE(window.HasLine("Polling SIDE"));
    EXPECT_TRUE(window.HasLine("Polling BACK"));
    EXPECT_EQ(window.endCalls, 2);
    EXPECT_TRUE(SessionState::mStopSession);
    EXPECT_TRUE(AtsCommLoop::CheckATSPacket(SimulatedAtsClock::Frame(1, "PB" + RS)));
    std::string endsInEtx = SimulatedAtsClock::Frame(1, "PB" + RS);
    endsInEtx.back() = 0x03;
    EXPECT_FALSE(AtsCommLoop::CheckATSPacket(endsInEtx));
}

}  // namespace
}  // namespace qv
