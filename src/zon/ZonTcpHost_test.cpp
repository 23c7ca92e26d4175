/*
 * Runs ZonTcpHost against simulated ZON terminals on loopback sockets, in the modes EthLoop knows:
 * timed polls, hosting and polling on demand. A test fills the clock list or scripts a terminal's
 * upload, sets the host going and waits with WaitFor, because the work is done on socket events
 * after EthLoop has returned. The outcome is read from the recording window, the event-log rows,
 * the stored punches and the archive files. SessionMode and the port have to be set before EthLoop
 * is called. Ports differ from run to run, so lines that hold a terminal's address are compared by
 * their beginning.
 */
#include "zon/ZonTcpHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ClockEntryCollection.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/NullMainWindow_test.h"
#include "core/ParameterOverride.h"
#include "core/SessionFamilies.h"
#include "comm/CSocketMaster.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchSyncGate_test.h"
#include "zon/ZonClock.h"
#include "zon/ZonTcpFixture_test.h"

namespace qv::test {
namespace {

// The main window as the host sees it: status lines, caption and End.
class RecordingWindow : public NullMainWindow {
  public:
    // A line without values is kept as it came, so braces in it are not taken for placeholders.
    // With values the placeholders are filled in first, and the tests compare finished text.
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
    }
    std::string StatusCaption() const override { return caption; }
    void SetStatusCaption(const std::string& caption) override { this->caption = caption; }
    // onEnd runs inside the click, so a test can look at the lines as they stood at the moment of
    // End.
    void EndButton_Click() override {
        ++endClicks;
        if (onEnd) onEnd();
    }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<std::string> lines;
    std::string caption;
    int endClicks = 0;
    std::function<void()> onEnd;
};

class ZonTcpHostTest : public ZonTcpFixture {
  protected:
    // Port 0 lets the system choose a free port, so a test does not collide with another program.
    // The address goes into the registry before the host is made, so it is there whenever the
    // manager reads it.
    ZonTcpHostTest() {
        zon.install.Registry().SetString(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue,
                                         "127.0.0.1");
        host = std::make_unique<ZonTcpHost>(zon.install.Folder(), clocks);
        host->Manager().SetHostPort(0);
    }
    // The mode is a global and would otherwise carry over into the next test.
    ~ZonTcpHostTest() override { Globals::SessionMode = 0; }

    // Sets the mode first because EthLoop picks its work by it. The returned port is the one for
    // terminals to call; tests that poll ignore it.
    int32_t StartHost(int32_t mode) {
        Globals::SessionMode = mode;
        host->EthLoop();
        return host->Manager().HostPort();
    }
    // The status line that starts with prefix, or "".
    std::string LineStarting(const std::string& prefix) const {
        for (const std::string& line : window.lines) {
            // rfind from position 0 can match at the start of the line and nowhere else. The first
            // such line wins.
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return "";
    }
    // Tells a line said once from one said again, which Has and LineStarting cannot.
    size_t Count(const std::string& prefix) const {
        return std::count_if(window.lines.begin(), window.lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    RecordingWindow window;
    ScopedMainWindow scopedWindow{window};
    std::shared_ptr<ClockEntryCollection> clocks = std::make_shared<ClockEntryCollection>();
    // Declared last so that it is destroyed first: the clock list and the window it reports to
    // still exist while it shuts down.
    std::unique_ptr<ZonTcpHost> host;
};

TEST_F(ZonTcpHostTest, HostModeListensOnTheConfiguredAddressAndArchivesWithTheCallingClocksNumber) {
    // What the last serial call left behind must not reach this clock's records.
    Globals::ClockName = "SERIAL";
    Globals::ClockNumber = 999;
    Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Other");
    // A punch without department takes the home department from the calling clock's company.
    zon.install.folder.WriteTextFile(ParameterOverride::kFileName, "assignhomedept=yes\r\n");
    // The 42 in the third archive row below comes from this row: the punch of badge 358 is sent
    // with its department empty.
    WorkingFolder::Insert(zon.clockDatabase, "Employee Table",
                          {{"Card ID", 358}, {"Name", "Lee Roe"}, {"Active", -1}, {"Home Department", 42}});
    const int32_t port = StartHost(3);
    EXPECT_TRUE(host->Manager().InHostMode());
    EXPECT_EQ(host->Manager().ListenAddress(), "127.0.0.1");
    EXPECT_EQ(window.caption, "Waiting for next event");

    // The third punch is written out by hand to leave the department empty. Its 240315 and 0805
    // come back in the archive as 2024/3/15 and 08:05.
    SimulatedTcpZonTerminal terminal(
        Upload({Punch(1, 357), Punch(2, 357, false), "3,358,-,,,,PI,240315,0805,,,,1"}));
    terminal.CallIn("127.0.0.1", port);
    // The terminal may be done before the host has finished its side of the call, so the wait also
    // asks for the session to be gone.
    ASSERT_TRUE(WaitFor([&] { return terminal.Done() && host->Manager().SessionCount() == 0; }));

    // The rows begin with 101, the calling clock's number, and not with the 999 set above. An in
    // punch fills the ninth and tenth columns with date and time, an out punch the eleventh and
    // twelfth.
    EXPECT_EQ(
        FileText(zon.install.folder.File("Data/ACME.ARC")),
        "\"101\",\"1\",\"357\",\"10\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"\r\n"
        "\"101\",\"2\",\"357\",\"10\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"16:30\",\"\",\"1\"\r\n"
        "\"101\",\"3\",\"358\",\"42\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:05\",\"\",\"\",\"\",\"1\"\r\n");
    // The number and name set at the start are still there, so a TCP call must not pass its clock
    // on through these globals.
    EXPECT_EQ(Globals::ClockNumber, 999);
    EXPECT_EQ(Globals::ClockName, "SERIAL");
    EXPECT_EQ(Globals::CurrentCompany->Name(), "");
    EXPECT_EQ(Count("Packet received from ACME:"), 3u);
    EXPECT_TRUE(window.Has(Punch(1, 357)));
    EXPECT_TRUE(window.Has("Receiving TCD packets for clock: ACME"));
    EXPECT_EQ(Count("Upload complete for ACME-127.0.0.1:"), 1u);
    // A finished call does not end hosting; the End action belongs to the polls started by Call.
    EXPECT_EQ(window.endClicks, 0);

    const auto rows = zon.LogRows();
    // Compares the beginning of a row, because several texts end in a port that changes from run
    // to run.
    const auto logged = [&](const std::string& prefix) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(logged("Ethernet Host Mode | Waiting for Next Event"));
    EXPECT_TRUE(logged("Connection Request | Call from 127.0.0.1:"));
    EXPECT_TRUE(logged("Connection Established | Connection established: 127.0.0.1:"));
    EXPECT_TRUE(logged("Header Recieved | Received header packet for clock: ACME"));
    EXPECT_TRUE(logged("Upload Complete | Upload complete for ACME-127.0.0.1:"));
}

// Four entries cover the cases: a clock that uploads, an address that does not parse, a clock that
// accepts the call but stays silent, and one that is not active.
TEST_F(ZonTcpHostTest, CallPollsTheActiveClocksAndEndsWhenTheLastConversationHasEnded) {
    SimulatedTcpZonTerminal first(Upload({Punch(1, 357)}));
    SimulatedTcpZonTerminal::Options silent = Upload({});
    silent.silent = true;
    SimulatedTcpZonTerminal quiet(silent);
    SimulatedTcpZonTerminal skipped(Upload({Punch(9, 357)}));
    clocks->Add("First", "127.0.0.1:" + std::to_string(first.AnswerPoll()), classlib::Variant(), true, 1);
    clocks->Add("Bad", "bogus", classlib::Variant(), true, 2);
    clocks->Add("Quiet", "127.0.0.1:" + std::to_string(quiet.AnswerPoll()), classlib::Variant(), true, 3);
    clocks->Add("Skipped", "127.0.0.1:" + std::to_string(skipped.AnswerPoll()), classlib::Variant(), false,
                4);
    // Counted inside the End click. Had End run after the first conversation, this would be 1 and
    // not 2, though both lines would be there by the end of the test.
    size_t endedAtEnd = 0;
    window.onEnd = [&] { endedAtEnd = Count("Upload complete for") + Count("Upload cancelled for"); };

    StartHost(4);
    // First and Quiet are counted. The bogus address opens no conversation, so counting it would
    // leave the count above zero and End would not come.
    EXPECT_EQ(host->OpenPolls(), 2);
    EXPECT_FALSE(host->Manager().InHostMode());
    EXPECT_TRUE(window.Has("Invalid IP Address: bogus"));
    // The longer limit leaves time for the silent clock to be given up.
    ASSERT_TRUE(WaitFor([&] { return window.endClicks > 0; }, 60));

    EXPECT_EQ(window.endClicks, 1);
    EXPECT_EQ(endedAtEnd, 2u);
    EXPECT_TRUE(first.Done());
    EXPECT_TRUE(window.Has("Manually polling clocks."));
    // The silent clock never named itself: no dash before its address.
    EXPECT_EQ(Count("No response from 127.0.0.1:"), 1u);
    EXPECT_EQ(Count("No response from -"), 0u);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
    // An entry that is not active must not even be contacted.
    EXPECT_EQ(skipped.Received(), "");
}

TEST_F(ZonTcpHostTest, ATimedPollWithABadAddressIsReportedAndTheNextOneStillPolls) {
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    // The entries have no dial time, so the polls come from the two Raise calls below and not from
    // the list's own timer.
    const auto bad = clocks->Add("Bad", "10.0.0.x", classlib::Variant(), false, 1);
    const auto good = clocks->Add("Good", "127.0.0.1:" + std::to_string(terminal.AnswerPoll()),
                                  classlib::Variant(), false, 2);
    StartHost(2);
    EXPECT_TRUE(clocks->Enabled());

    // The bad address goes first: an error that escaped its handler would keep the second poll
    // from starting.
    clocks->TimeHit.Raise(bad);
    clocks->TimeHit.Raise(good);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));

    EXPECT_TRUE(window.Has("Invalid IP Address: 10.0.0.x"));
    EXPECT_EQ(Count("Upload complete for ACME-127.0.0.1:"), 1u);
    // Timed polls do not count towards End; Auto goes on waiting after them.
    EXPECT_EQ(window.endClicks, 0);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

TEST_F(ZonTcpHostTest, AutoSaysWhichEntryIsPolledNextAndWhenInTheStatusLineAndOnceInTheWindow) {
    // It is 10:45; addresses that do not parse keep those polls off the network.
    const auto at = [](int hour, int minute) { return classlib::Variant(classlib::TimeSerial(hour, minute, 0)); };
    // 9:00 has already passed at 10:45, so this entry's next poll is tomorrow's, named once
    // today's are through.
    clocks->Add("Morning", "10.0.0.m", at(9, 0), true, 1);
    SimulatedTcpZonTerminal noon(Upload({Punch(1, 357)}));
    clocks->Add("Noon", "127.0.0.1:" + std::to_string(noon.AnswerPoll()), at(12, 0), true, 2);
    // Polled at its dial time whether selected or not.
    clocks->Add("Soon", "10.0.0.s", at(10, 50), false, 3);
    clocks->Add("Soon Too", "10.0.0.t", at(10, 50), true, 6);
    clocks->Add("Untimed", "10.0.0.u", classlib::Variant(), true, 4);
    // 10:46 is earlier than 10:50, yet the captions expected below leave this entry out: a dial
    // time that carries a date is not announced.
    clocks->Add("Dated", "10.0.0.d", classlib::Variant(classlib::DateTimeSerial(2024, 3, 15, 10, 46, 0)), true, 5);
    // Moves the test's clock and then lets the due events run. With a start at 10:45:00, the waits
    // of 1, 4 and 70 minutes, each with its extra second, end at 10:46:01, 10:50:02 and 12:00:03,
    // just past the times of interest.
    const auto after = [&](std::chrono::seconds wait) {
        zon.clock.Advance(wait);
        events::DoEvents();
        // The check that follows the poll of the minute.
        zon.clock.Advance(std::chrono::seconds(1));
        events::DoEvents();
    };
    StartHost(2);
    EXPECT_EQ(window.caption, "Waiting for next event. Next poll: Soon, Soon Too at 3/15/2024 10:50:00 AM, press End to Quit.");
    after(std::chrono::minutes(1));
    // 10:46 has gone by and the caption is unchanged; entries due in the same minute are named
    // together.
    EXPECT_EQ(window.caption, "Waiting for next event. Next poll: Soon, Soon Too at 3/15/2024 10:50:00 AM, press End to Quit.");

    after(std::chrono::minutes(4));
    EXPECT_TRUE(window.Has("Invalid IP Address: 10.0.0.s"));
    EXPECT_TRUE(window.Has("Invalid IP Address: 10.0.0.t"));
    EXPECT_EQ(window.caption, "Waiting for next event. Next poll: Noon at 3/15/2024 12:00:00 PM, press End to Quit.");
    // A poll that reaches its clock: the window's line follows the call's lines.
    after(std::chrono::minutes(70));
    // Today's times are used up, so the search goes on to the next day.
    EXPECT_EQ(window.caption, "Waiting for next event. Next poll: Morning at 3/16/2024 9:00:00 AM, press End to Quit.");
    ASSERT_TRUE(WaitFor([&] { return noon.Done() && host->Manager().SessionCount() == 0; }));
    // A wait of zero still moves the clock by the one second the check needs, so the window line
    // that follows the upload gets written.
    after(std::chrono::seconds(0));
    std::vector<std::string> said;
    for (const std::string& line : window.lines) {
        if (line.starts_with("Upload complete for")) said.push_back("Upload complete");
        // Cut from the announcement on, because the text in front of it is not compared.
        if (line.find(" Next poll: ") != std::string::npos) said.push_back(line.substr(line.find(" Next poll: ")));
    }
    // The check has run several times by now, yet an announcement appears once in the window.
    // Morning was already in the caption during the noon call, but its line comes after that
    // call's end.
    EXPECT_EQ(said, (std::vector<std::string>{" Next poll: Soon, Soon Too at 3/15/2024 10:50:00 AM", " Next poll: Noon at 3/15/2024 12:00:00 PM",
                                              "Upload complete", " Next poll: Morning at 3/16/2024 9:00:00 AM"}));

    // End: the status line is left to the End action.
    host->StopHosting();
    // Emptied by hand so that any later write by the check would show.
    window.caption = "";
    after(std::chrono::minutes(1));
    EXPECT_EQ(window.caption, "");
}

TEST_F(ZonTcpHostTest, APunchTheDatabaseRefusesIsNotArchivedAndTheCancelSaysWhy) {
    // SQLite's RAISE(ABORT) makes the insert of badge 358 fail with the given message, while badge
    // 357 is stored as usual.
    dao::Database::Open(zon.clockDatabase.string())
        ->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.[Card ID] = 358 "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const int32_t port = StartHost(3);
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357), Punch(2, 358)}));
    terminal.CallIn("127.0.0.1", port);
    // Waits for HungUp and not for Done, because this upload is cut off before its end.
    ASSERT_TRUE(WaitFor([&] { return terminal.HungUp() && host->Manager().SessionCount() == 0; }));

    // The refused punch gets no ACK, so the terminal does not take it as delivered.
    EXPECT_EQ(terminal.AcknowledgedPunches(), 1);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
    const std::string archive = FileText(zon.install.folder.File("Data/ACME.ARC"));
    // One line end means one archived punch: a punch the database did not take must not show up in
    // the archive. The text after << is printed when the check fails.
    EXPECT_EQ(std::count(archive.begin(), archive.end(), '\n'), 1) << archive;
    EXPECT_NE(archive.find("\"357\""), std::string::npos);
    const std::string cancelled = LineStarting("Upload cancelled for 127.0.0.1:");
    EXPECT_NE(cancelled.find("disk full"), std::string::npos) << cancelled;
    EXPECT_TRUE(Logged("Upload Cancelled | " + cancelled));
}

// A punch whose call ended while its sync ran comes again at once: its ACK
// waits for a sync of its own, which the first one's end lets run; it is
// stored once.
TEST_F(ZonTcpHostTest, AResendIsAcknowledgedOnlyOnceASyncAfterItHasEnded) {
    // Holds back the disk syncs until Release, which gives the test time to drop the first call
    // and place the second while a sync is still open.
    test::GatedDisk disk;
    const int32_t port = StartHost(3);
    auto dropped = Upload({Punch(1, 357), Punch(2, 358)});
    // The terminal hangs up once it has sent, without waiting for the ACK, so it still has the
    // punch and must send it again.
    dropped.drop = SimulatedTcpZonTerminal::Drop::AfterSending;
    SimulatedTcpZonTerminal first(dropped);
    first.CallIn("127.0.0.1", port);
    // From here the punch is in the database but its sync has not ended: the state in which a
    // resend could be acknowledged too early.
    ASSERT_TRUE(WaitFor([&] { return first.DroppedCall() && disk.Holding() && StoredPunches().size() == 1; }));

    SimulatedTcpZonTerminal again(Upload({Punch(1, 357), Punch(2, 358)}));
    again.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return Logged("Header Recieved"); }));
    // Passes when the 300 milliseconds run out without an ACK. Finding the punch already stored is
    // no reason to answer before a sync has ended.
    EXPECT_FALSE(events::WaitUntil([&] { return again.AcknowledgedPunches() > 0; }, std::chrono::milliseconds(300)));
    disk.Release(3);
    ASSERT_TRUE(WaitFor([&] { return again.Done() && host->Manager().SessionCount() == 0; }));
    // Both punches are acknowledged, the resent one too, while the list below would show 357 twice
    // had it been stored again.
    EXPECT_EQ(again.AcknowledgedPunches(), 2);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I", "358 I"}));
}

// The archive stays open between punches; a clerk who moves or removes it
// between two calls gets the next line in a file under its name, and a file
// of the name in another case takes the lines.
struct ArchiveChange {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Done between the two calls; returns where the first call's line is then.
    std::function<std::filesystem::path(const std::filesystem::path& archive)> change;
    // Whether the second line is in a file of its own under the archive's name.
    bool newFile = false;
};

// GoogleTest finds this by the argument's namespace and shows the name in its messages; otherwise
// it would print the bytes of the struct.
void PrintTo(const ArchiveChange& change, std::ostream* out) {
    *out << change.name;
}

class ZonTcpHostArchiveTest : public ZonTcpHostTest, public ::testing::WithParamInterface<ArchiveChange> {};

TEST_P(ZonTcpHostArchiveTest, TheNextLineGoesToTheFileUnderTheArchivesName) {
    const std::filesystem::path archive = zon.install.folder.File("Data/ACME.ARC");
    const int32_t port = StartHost(3);
    // Returns when the session is gone, so the file is changed between two calls and not during
    // one. ASSERT_TRUE leaves the lambda and not the test: after a failed wait the checks below
    // still run.
    const auto call = [&](const std::string& punch) {
        SimulatedTcpZonTerminal terminal(Upload({punch}));
        terminal.CallIn("127.0.0.1", port);
        ASSERT_TRUE(WaitFor([&] { return terminal.Done() && host->Manager().SessionCount() == 0; }));
    };
    call(Punch(1, 357));
    const std::filesystem::path first = GetParam().change(archive);
    call(Punch(2, 358));

    // Lists the badges found, 357 before 358 whatever their order in the file, and gives an empty
    // text for a missing file. The quotes in the search keep a badge from matching inside a longer
    // number.
    const auto badges = [&](const std::filesystem::path& file) {
        std::string found;
        const std::string text = std::filesystem::exists(file) ? FileText(file) : "";
        for (const char* badge : {"357", "358"}) {
            if (text.find(std::string("\"") + badge + "\"") != std::string::npos) found += badge + std::string(" ");
        }
        return found;
    };
    // Three outcomes: the untouched archive has both lines; a moved or removed one leaves 357
    // behind and 358 starts a new file; one renamed in case alone takes both.
    if (first == archive) {
        EXPECT_EQ(badges(archive), "357 358 ");
    } else if (GetParam().newFile) {
        EXPECT_EQ(badges(first), "357 ");
        EXPECT_EQ(badges(archive), "358 ");
    } else {
        EXPECT_EQ(badges(first), "357 358 ");
        // No second file may appear beside acme.arc. This can hold only where the file system
        // tells upper from lower case.
        EXPECT_FALSE(std::filesystem::exists(archive));
    }
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I", "358 I"}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ZonTcpHostArchiveTest,
    ::testing::Values(
        ArchiveChange{"Unchanged", [](const std::filesystem::path& archive) { return archive; }},
        ArchiveChange{"Renamed",
                      [](const std::filesystem::path& archive) {
                          // A rename leaves an open file open under its new name, so a host that
                          // went on writing to the file it holds would put 358 in ACME.OLD.
                          const auto moved = archive.parent_path() / "ACME.OLD";
                          std::filesystem::rename(archive, moved);
                          return moved;
                      },
                      true},
        ArchiveChange{"Removed",
                      [](const std::filesystem::path& archive) {
                          // The copy keeps the first line readable after the removal. It is a
                          // separate file, so nothing written to the removed one can reach it.
                          const auto kept = archive.parent_path() / "ACME.KEPT";
                          std::filesystem::copy_file(archive, kept);
                          std::filesystem::remove(archive);
                          return kept;
                      },
                      true},
        ArchiveChange{"UnderAnotherCase",
                      [](const std::filesystem::path& archive) {
                          // newFile stays false here: both lines are expected in this file.
                          const auto lower = archive.parent_path() / "acme.arc";
                          std::filesystem::rename(archive, lower);
                          return lower;
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZonTcpHostTest, APortInUseIsReportedAndTriedEvery30SecondsUntilItListensOrEndIsPressed) {
    CSocketMaster other;  // another program on the port
    // Takes a free port and keeps it. The host is then given that number in place of the fixture's
    // 0, so its own attempt to listen must fail.
    other.Listen();
    const int32_t port = other.LocalPort();
    host->Manager().SetHostPort(port);
    const std::string failed = "Could not listen on 127.0.0.1:" + std::to_string(port) + ": ";
    StartHost(3);
    EXPECT_TRUE(window.Has("Host mode active."));
    // The mode was announced above, but InHostMode stays false until the port is really listened
    // on.
    EXPECT_FALSE(host->Manager().InHostMode());
    const std::string said = LineStarting(failed);
    EXPECT_NE(said.find("Address already in use. Trying again every 30 seconds."), std::string::npos) << said;
    EXPECT_TRUE(Logged("System Error | " + said));
    // Used as a delay: 31 seconds take in one further try, which fails because the port is still
    // taken.
    EXPECT_FALSE(WaitFor([&] { return host->Manager().InHostMode(); }, 31));
    EXPECT_EQ(Count(failed), 1u);  // said once, tried again quietly

    other.CloseSck();
    // With the port free, the next try is at most 30 seconds away.
    ASSERT_TRUE(WaitFor([&] { return host->Manager().InHostMode(); }, 31));
    EXPECT_TRUE(window.Has("Listening on 127.0.0.1:" + std::to_string(port) + "."));
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));

    // End stops the tries.
    host->StopHosting();
    // The host has let the port go, so the other socket can take it again and the next start fails
    // like the first.
    other.SetLocalPort(port);
    other.Listen();
    StartHost(3);
    // The failure is said once for a start, not once for the whole run: a new StartHost reports it
    // again.
    EXPECT_EQ(Count(failed), 2u);
    host->StopHosting();
    other.CloseSck();
    // 61 seconds would take in two tries. The port is free, so a try left running after
    // StopHosting would succeed and show here.
    EXPECT_FALSE(WaitFor([&] { return host->Manager().InHostMode(); }, 61));
}

TEST_F(ZonTcpHostTest, TheSessionTableReachesTheHostAndAnUnknownModeIsRefused) {
    SessionFamilies families;
    host->Install(families);
    // Set directly because StartHost would call the host itself, and the point here is the way
    // through the session table.
    Globals::SessionMode = 3;
    families.EthLoop();
    EXPECT_TRUE(host->Manager().InHostMode());
    families.StopZonHosting();
    EXPECT_FALSE(host->Manager().InHostMode());

    // Catches the message box, so that the prompt can be read back. Mode 7 is none of the 2, 3 and
    // 4 that EthLoop serves.
    MessageBoxRecorder boxes;
    StartHost(7);
    EXPECT_EQ(boxes.Prompts(), (std::vector<std::string>{"Invalid command button setting: 7"}));
}

}  // namespace
}  // namespace qv::test
