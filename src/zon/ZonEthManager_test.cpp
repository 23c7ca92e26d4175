/*
 * Runs a real manager over loopback TCP against simulated terminals and bare sockets, and checks
 * what is stored, acknowledged, logged and raised as events. The fixture listens on a port chosen
 * by the system and gathers the manager's events in one list, so the tests compare their order as
 * well as their content. Tests of incoming calls must run Host() before they use the port; tests
 * of polls leave the host closed and connect outwards. WaitFor carries the work forward until a
 * condition holds, and time spans are read from the class library's clock.
 */
#include "zon/ZonEthManager.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/CSocketMaster.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"
#include "zon/ZonClock.h"
#include "zon/ZonTcpFixture_test.h"

namespace qv::test {
namespace {

// The ASCII file separator, as a string so that the expected table frames can be joined with it.
const std::string kFs(1, '\x1c');

// The manager hosting on a free loopback port, with a record of its events.
class ZonEthManagerTest : public ZonTcpFixture {
  protected:
    ZonEthManagerTest() {
        // The folder is handed over with two backslashes at its end, which Init has to strip.
        manager.Init(zon.install.Folder() + "\\\\");
        // Set after Init, which would overwrite the address with the one from the registry.
        manager.SetListenAddress("127.0.0.1");
        manager.SetHostPort(0);
        // The event is raised once the session is in the map, so the count already includes the
        // new one and the maximum shows how many ran side by side.
        manager.NewConnectionEvent.Connect(
            [this](ZonClock&) { mostSessions = std::max(mostSessions, manager.SessionCount()); });
        manager.UploadFinishedEvent.Connect(
            [this](ZonClock& clock) { events.push_back("finished " + clock.Name()); });
        // The reason is kept out of the event list because it can hold the caller's port, which
        // changes from run to run.
        manager.UploadCancelledEvent.Connect([this](ZonClock& clock) {
            events.push_back("cancelled " + clock.Name());
            cancelReason = clock.CancelReason();
        });
        manager.ClockNameNotFoundEvent.Connect(
            [this](ZonClock&, const std::string& name) { events.push_back("not found " + name); });
        manager.NoResponseEvent.Connect([this](ZonClock&) { events.push_back("no response"); });
        manager.BadDataReceivedEvent.Connect(
            [this](ZonClock&, const std::string&) { events.push_back("bad data"); });
        // Only the port goes into the row; it is enough to tell which of several polls failed.
        manager.ConnectErrorEvent.Connect(
            [this](const std::string&, int32_t port, int32_t, const std::string&) {
                events.push_back("connect error " + std::to_string(port));
            });
        manager.SendingValidationTableEvent.Connect(
            [this](ZonClock&, const std::string& table) { events.push_back("table " + table); });
    }

    // The port is read back after the listen, when the system's choice has replaced the 0. The
    // manager keeps that number, so a second Host() in the same test listens on the same port.
    void Host() {
        manager.Host();
        port = manager.HostPort();
    }

    ZonEthManager manager;
    int32_t port = 0;
    int32_t mostSessions = 0;
    std::vector<std::string> events;
    std::string cancelReason;
};

// A bare TCP caller, not a clock: it says only what the test sends.
struct RawCaller {
    explicit RawCaller(int32_t port) {
        // A close and an error both count as the end of the call, so a test need not care which of
        // them the host's hanging up shows as.
        socket.CloseSckEvent.Connect([this] { closed = true; });
        socket.ErrorEvent.Connect(
            [this](int16_t, std::string&, int32_t, std::string, std::string, int32_t, bool&) { closed = true; });
        // Pieces are appended, so a test sees all bytes received so far, however TCP split them.
        socket.DataArrivalEvent.Connect([this](int32_t) {
            std::string text;
            socket.GetData(text);
            received += text;
        });
        socket.Connect("127.0.0.1", port);
        // Each piece goes out at once: virtual time would outrun the delayed ACK that Nagle waits for.
        const int on = 1;
        setsockopt(socket.SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    CSocketMaster socket;
    std::string received;
    bool closed = false;
};

// Lowers the descriptor limit to the highest one open and takes every one
// left below it; puts both back at the end of the scope.
class NoDescriptorsLeft {
  public:
    NoDescriptorsLeft() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        // The listing includes the descriptor that reads the folder itself. It is closed after the
        // loop, and the number it frees is filled again by the dup loop below.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit low = saved_;
        // The limit is one more than the highest number allowed. With 0 to 11 open except 7, the
        // limit becomes 12, dup takes 7, and the next dup fails.
        low.rlim_cur = static_cast<rlim_t>(highest + 1);
        // Only the soft limit is lowered; the hard one stays as saved, so the destructor may raise
        // the soft one again without special rights.
        setrlimit(RLIMIT_NOFILE, &low);
        // dup returns the lowest free number, so repeating it fills each gap until it fails with
        // -1. It needs descriptor 0 to be open.
        for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    }
    ~NoDescriptorsLeft() {
        // Closes just the duplicates made here; descriptors that were open before are left alone.
        for (int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptor numbers a second time, when they may belong to
    // something else.
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST_F(ZonEthManagerTest, TwoClocksCallingInAtOnceGetTheirOwnSessionsAndBothUploadsAreStored) {
    zon.AddEmployee(358, "Lee Roe");
    Host();
    // The third argument of Punch turns the punch into an "O" one: these two are stored as "357 I"
    // and "357 O".
    SimulatedTcpZonTerminal first(Upload({Punch(1, 357), Punch(2, 357, false)}));
    SimulatedTcpZonTerminal second(Upload({Punch(1, 358)}));
    first.CallIn("127.0.0.1", port);
    // The first session must be open before the second terminal calls, so that the two overlap and
    // mostSessions can reach 2.
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1; }));
    second.CallIn("127.0.0.1", port);

    // A terminal can be done a moment before its session leaves the map, so both are waited for.
    ASSERT_TRUE(WaitFor([&] { return first.Done() && second.Done() && manager.SessionCount() == 0; }));
    EXPECT_EQ(mostSessions, 2);
    EXPECT_EQ(first.AcknowledgedPunches(), 2);
    EXPECT_EQ(second.AcknowledgedPunches(), 1);
    auto stored = StoredPunches();
    // Two uploads running together may store their punches in either order, so the rows are sorted
    // before they are compared.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"357 I", "357 O", "358 I"}));
    EXPECT_EQ(events, (std::vector<std::string>{"finished ACME", "finished ACME"}));
    EXPECT_TRUE(manager.InHostMode());
}

TEST_F(ZonEthManagerTest, ClocksThatNoCompanyHasAreCancelledWithoutWritingAnything) {
    Host();
    // Besides an unknown name, two that would lead elsewhere if used as a path: the parent folder,
    // and a subfolder in front of a real company's name.
    for (const std::string name : {"NOSUCH", "..", "Data/ACME"}) {
        SCOPED_TRACE(name);
        // The list belongs to the fixture and would otherwise still hold the rows of the name
        // before.
        events.clear();
        SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}, name));
        terminal.CallIn("127.0.0.1", port);
        ASSERT_TRUE(WaitFor([&] { return terminal.HungUp() && manager.SessionCount() == 0; }));
        EXPECT_EQ(events, (std::vector<std::string>{"not found " + name, "cancelled " + name}));
        EXPECT_EQ(terminal.AcknowledgedPunches(), 0);
    }
    EXPECT_TRUE(StoredPunches().empty());
}

TEST_F(ZonEthManagerTest, TenSecondsOfSilenceEndTheSession) {
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({});
    options.silent = true;  // greets, then says nothing more
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    // The host's first bytes must have arrived before the time is taken, so that the measured span
    // covers the silence and not the connecting.
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1 && !terminal.Received().empty(); }));
    const auto start = classlib::TheClock().SteadyNow();

    ASSERT_TRUE(WaitFor([&] { return terminal.HungUp(); }, 60));
    const auto silent = classlib::TheClock().SteadyNow() - start;
    // The countdown may have begun shortly before the start was read, so a second is allowed on
    // either side of ten.
    EXPECT_GE(silent, std::chrono::seconds(9));
    EXPECT_LT(silent, std::chrono::seconds(11));
    // The name after "cancelled" is empty because the terminal never got as far as naming its
    // company.
    EXPECT_EQ(events, (std::vector<std::string>{"no response", "cancelled "}));
    EXPECT_EQ(manager.SessionCount(), 0);
}

// Once the program takes no more lines (a stop), the clock's silence is not
// the clock's fault: its upload ends with no "No response" row.
TEST_F(ZonEthManagerTest, ASilenceAfterTheStopEndsTheUploadWithoutBlamingTheClock) {
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({});
    options.silent = true;
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1 && !terminal.Received().empty(); }));
    // Called while the session is already waiting for the terminal, so the silence that follows
    // falls wholly after the stop.
    manager.TakeNoMoreLines();

    ASSERT_TRUE(WaitFor([&] { return terminal.HungUp(); }, 60));
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled "}));
    EXPECT_EQ(manager.SessionCount(), 0);
}

TEST_F(ZonEthManagerTest, ACallerThatNeverSpeaksIsDroppedTenSecondsAfterItCalled) {
    Host();
    // Unlike the silent terminal, this caller does not even send a greeting, so the wait for the
    // very first line is what has to run out.
    RawCaller caller(port);
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1; }));
    const auto start = classlib::TheClock().SteadyNow();

    ASSERT_TRUE(WaitFor([&] { return caller.closed; }, 60));
    EXPECT_LT(classlib::TheClock().SteadyNow() - start, std::chrono::seconds(11));
    EXPECT_EQ(events, (std::vector<std::string>{"no response", "cancelled "}));
    EXPECT_EQ(manager.SessionCount(), 0);
}

TEST_F(ZonEthManagerTest, ALineLongerThanItsLimitEndsTheSessionAtOnceAndASplitLineEndStillCounts) {
    Host();
    RawCaller caller(port);
    ASSERT_TRUE(WaitFor([&] { return caller.socket.State() == sckConnected; }));
    // The greeting's CR and LF in two pieces.
    caller.socket.SendData(std::string("\x06\r"));
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1; }));
    // These rounds let the host read the CR by itself; without them the LF could join it and the
    // two would arrive as one piece.
    for (int i = 0; i < 20; ++i) events::DoEvents();
    caller.socket.SendData(std::string("\n"));
    // A single ENQ shows that CR and LF were taken as the end of one line, not of two.
    ASSERT_TRUE(WaitFor([&] { return caller.received == "\x05"; }));

    const auto start = classlib::TheClock().SteadyNow();
    // 1000 characters without a line end stay under the limit of 1024, so the session must still
    // be open after the rounds below.
    caller.socket.SendData(std::string(1000, 'x'));
    for (int i = 0; i < 20; ++i) events::DoEvents();
    EXPECT_FALSE(caller.closed);
    // The line now has 1100 characters and passes 1024, which closes the call with no line end
    // ever sent.
    caller.socket.SendData(std::string(100, 'x'));
    ASSERT_TRUE(WaitFor([&] { return caller.closed; }));
    // Far below the ten seconds of the silence limit, so it was the length that ended the session.
    EXPECT_LT(classlib::TheClock().SteadyNow() - start, std::chrono::seconds(1));
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled "}));
    // rfind with position 0 tests for a prefix. The text stops at the colon because the caller's
    // port follows it.
    EXPECT_EQ(cancelReason.rfind("Line longer than 1024 characters from 127.0.0.1:", 0), 0u) << cancelReason;
    EXPECT_TRUE(Logged("System Error | Line longer than 1024 characters from 127.0.0.1:"));
}

TEST_F(ZonEthManagerTest, CallsOverTheCapAreClosedAtOnceAndLoggedWhileTheOthersGoOn) {
    manager.SetMaxSessions(1);
    Host();
    // Takes the only place and says nothing, so it holds it until the silence limit drops it.
    RawCaller silent(port);
    ASSERT_TRUE(WaitFor([&] { return manager.SessionCount() == 1; }));
    const auto start = classlib::TheClock().SteadyNow();
    RawCaller over(port);
    ASSERT_TRUE(WaitFor([&] { return over.closed; }));
    EXPECT_LT(classlib::TheClock().SteadyNow() - start, std::chrono::seconds(1));
    EXPECT_FALSE(silent.closed);
    EXPECT_EQ(manager.SessionCount(), 1);
    // The caller's local port is the remote port the host sees, which ties the row to this very
    // call.
    EXPECT_TRUE(Logged("Connection Refused | Call from 127.0.0.1:" + std::to_string(over.socket.LocalPort()) +
                       " refused: 1 calls open."));

    // Once the silent caller is dropped, a clock is served.
    SimulatedTcpZonTerminal::Options options = Upload({Punch(1, 357)});
    // The terminal calls again after each refusal with a pause of one second, so it outlasts the
    // silent caller's ten seconds.
    options.redialPauseMs = 1000;
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));
    EXPECT_TRUE(silent.closed);
    // At least one refusal proves that the terminal called while the place was still taken.
    EXPECT_GT(terminal.RefusedCalls(), 0);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

TEST_F(ZonEthManagerTest, AnAcceptWithoutDescriptorsLeftIsLoggedAndTheHostListensAgain) {
    Host();
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    // The call is made before the descriptors run out, so that it is the host's accept that fails
    // and not the terminal's own socket.
    terminal.CallIn("127.0.0.1", port);
    {
        const NoDescriptorsLeft full;
        // Enough rounds for the host to see the waiting call and try to accept it with nothing
        // left.
        for (int i = 0; i < 50; ++i) events::DoEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));
    EXPECT_TRUE(manager.InHostMode());
    // 10024 is the Winsock number for this error; errno's own EMFILE on Linux would be 24.
    EXPECT_TRUE(Logged("System Error | Couldn't accept a call on port " + std::to_string(port) +
                       ": 10024 Too many open files."));
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

TEST_F(ZonEthManagerTest, ABadCheckCharacterIsKeptOnTheDiskBeforeItsAckAndTheNextPunchIsStored) {
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({Punch(1, 357), Punch(2, 357, false)});
    // Position 0 is the first punch, the one whose bytes the expected line below is built from.
    options.badCheck = {0};
    SimulatedTcpZonTerminal terminal(options);
    const std::string line = Punch(1, 357);
    // Flipping the lowest bit makes sure the check character is wrong: a right one of 0x41 would
    // be sent as 0x40. The file keeps the wrong character as received, with CR and LF after it.
    const std::string kept = line + static_cast<char>(SimulatedTcpZonTerminal::Lrc(line) ^ 1) + "\r\n";
    // Kept where the installation keeps such lines, not where the program was started from.
    EXPECT_EQ(ZonClock::BadPacketFile().parent_path(), zon.install.folder.Path());
    std::vector<std::string> atSync;
    // Reads the file at the moment of the sync, so the test sees that the whole line was written
    // by then, and that it was synced once.
    ZonClock::BadPacketSyncFault = [&] { atSync.push_back(FileText(ZonClock::BadPacketFile())); };
    terminal.CallIn("127.0.0.1", port);
    const bool done = WaitFor([&] { return terminal.Done(); });
    // Reset before the ASSERT, which leaves the test when it fails: the hook is static and would
    // go on into later tests with a reference to a dead local.
    ZonClock::BadPacketSyncFault = nullptr;
    ASSERT_TRUE(done);

    EXPECT_EQ(atSync, (std::vector<std::string>{kept}));
    EXPECT_EQ(terminal.AcknowledgedPunches(), 1);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 O"}));
    EXPECT_EQ(FileText(ZonClock::BadPacketFile()), kept);
    // The bad line is reported, but it does not end the upload, which still finishes.
    EXPECT_EQ(events, (std::vector<std::string>{"bad data", "finished ACME"}));
}

// A bad line that cannot be kept is not acknowledged: the terminal keeps it,
// and an event row holds its bytes.
struct UnkeptRow {
    const char* name;
    // A folder where the file should be (no one may write it, root neither), or a failed sync.
    bool folderOfThatName;
};

// GoogleTest finds this by the parameter's namespace and prints the name of the row in place of
// its raw bytes.
void PrintTo(const UnkeptRow& row, std::ostream* out) {
    *out << row.name;
}

class ZonEthManagerUnkeptTest : public ZonEthManagerTest, public ::testing::WithParamInterface<UnkeptRow> {};

TEST_P(ZonEthManagerUnkeptTest, ABadLineThatCannotBeKeptIsNotAcknowledged) {
    if (GetParam().folderOfThatName) {
        // A folder standing at the file's path makes it impossible to open the file for writing.
        std::filesystem::create_directory(ZonClock::BadPacketFile());
    } else {
        // Here the file can be written, and it is the step to the disk that fails.
        ZonClock::BadPacketSyncFault = [] { throw classlib::IOException("no room on the disk"); };
    }
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({Punch(1, 357), Punch(2, 357, false)});
    options.badCheck = {0};
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    const bool hungUp = WaitFor([&] { return terminal.HungUp(); });
    ZonClock::BadPacketSyncFault = nullptr;
    ASSERT_TRUE(hungUp);

    const std::string line = Punch(1, 357);
    // No CR and LF here: the log row holds the line and its check character, while the file would
    // add the line end.
    const std::string bytes = line + static_cast<char>(SimulatedTcpZonTerminal::Lrc(line) ^ 1);
    // 0x06 is ACK. None at all may arrive, not even for the good second punch, since the session
    // is cancelled at the first.
    EXPECT_EQ(terminal.Received().find('\x06'), std::string::npos) << "the bad line was acknowledged";
    EXPECT_TRUE(StoredPunches().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled ACME"}));
    const auto rows = zon.LogRows();
    // The log also has rows for the call itself, so one matching row among them is enough.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.starts_with("Bad packet not kept | Clock ACME: ") && row.ends_with("[" + bytes + "]");
    })) << ::testing::PrintToString(rows);
    // Not half kept either: the file does not hold it.
    if (!GetParam().folderOfThatName) {
        EXPECT_EQ(FileText(ZonClock::BadPacketFile()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, ZonEthManagerUnkeptTest,
                         ::testing::Values(UnkeptRow{"FolderOfThatName", true},
                                           UnkeptRow{"SyncFails", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZonEthManagerTest, APunchThatCannotBeParsedEndsTheUploadUnacknowledged) {
    Host();
    // The second line goes out with its right check character, so it passes that test and fails
    // only when its fields are read.
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357), "2,357,10,,,,PI,241399,0800,,,,1"}));
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.HungUp(); }));

    EXPECT_EQ(terminal.AcknowledgedPunches(), 1);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
    // Kept without its check character, unlike a line whose check character was wrong.
    EXPECT_EQ(FileText(ZonClock::BadPacketFile()), "2,357,10,,,,PI,241399,0800,,,,1\r\n");
    // No "bad data" row here: that event belongs to lines with a wrong check character.
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled ACME"}));
}

TEST_F(ZonEthManagerTest, TheTableRequestSendsTheThreeTablesAndTheFinalEot) {
    zon.AddEmployee(358, "Lee Roe");
    // An employee who is not active; card 359 must be missing from the frames below.
    WorkingFolder::Insert(zon.clockDatabase, "Employee Table",
                          {{"Card ID", 359}, {"Name", "Gone"}, {"Active", 0}});
    WorkingFolder::Insert(zon.clockDatabase, "JobCodes", {{"JobNumber", "J-7"}});
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({Punch(1, 357)});
    options.requestTables = true;
    options.wrongTableReplies = 1;  // the opening frame is sent twice
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done() && manager.SessionCount() == 0; }));

    // A frame with the separator in front opens each table and the rows follow it. LEVEL1 stands
    // twice because its first reply was wrong, and LEVEL3 comes straight after LEVEL2 because no
    // department row is sent.
    EXPECT_EQ(terminal.TableFrames(),
              (std::vector<std::string>{kFs + "LEVEL1", kFs + "LEVEL1", "357" + kFs + "Pat Doe",
                                        "358" + kFs + "Lee Roe", kFs + "LEVEL2", kFs + "LEVEL3", "J-7"}));
    EXPECT_EQ(terminal.BadFrames(), 0);
    EXPECT_EQ(terminal.EotsReceived(), 2);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
    // One row for each table: sending the opening frame again does not raise the event again.
    EXPECT_EQ(events, (std::vector<std::string>{"table Employee Table", "table Departments", "table JobCodes",
                                                "finished ACME"}));
}

TEST_F(ZonEthManagerTest, PollsConnectOneAfterAnotherAndAFailedConnectDoesNotStopTheQueue) {
    SimulatedTcpZonTerminal first(Upload({Punch(1, 357)}));
    SimulatedTcpZonTerminal second(Upload({Punch(2, 357, false)}));
    const int32_t firstPort = first.AnswerPoll();
    const int32_t secondPort = second.AnswerPoll();
    // Nobody listens on this one: take a port and give it back.
    int32_t deadPort = 0;
    {
        SimulatedTcpZonTerminal gone(Upload({}));
        // The terminal stops listening when it goes out of scope here, which leaves a port number
        // that refuses the connect.
        deadPort = gone.AnswerPoll();
    }
    manager.Poll("127.0.0.1:" + std::to_string(firstPort), 4001);
    manager.Poll("127.0.0.1", deadPort);
    manager.Poll("127.0.0.1", secondPort);
    // The bad address throws before anything is queued, so the three polls above go on
    // undisturbed.
    EXPECT_THROW(manager.Poll("not an address", 4001), classlib::FormatException);

    ASSERT_TRUE(WaitFor([&] { return first.Done() && second.Done() && manager.SessionCount() == 0; }));
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I", "357 O"}));
    // The error comes before both uploads end: a poll counts as over once its session has started,
    // so the dead port is tried while the first clock is still uploading.
    EXPECT_EQ(events, (std::vector<std::string>{"connect error " + std::to_string(deadPort), "finished ACME",
                                                "finished ACME"}));
    EXPECT_EQ(manager.QueuedPolls(), 0);
}

// A stop (End, the program's close) raised while a poll is on its way: the
// connect completes, and no session starts on it, nothing is asked.
TEST_F(ZonEthManagerTest, APollThatConnectsOnceAStopIsRaisedStartsNoSession) {
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    SimulatedTcpZonTerminal next(Upload({Punch(2, 357)}));
    manager.Poll("127.0.0.1", terminal.AnswerPoll());
    manager.Poll("127.0.0.1", next.AnswerPoll());
    // Puts the flag back even when the ASSERT below leaves the test early; it is static and would
    // otherwise stop the tests that follow.
    struct Raised {
        Raised() { events::Stop::end = true; }
        ~Raised() { events::Stop::end = false; }
    } raised;
    ASSERT_TRUE(events::WaitUntilThroughStop([&] { return !terminal.Connects().empty(); }, std::chrono::seconds(5)));
    // Time for a session to greet the terminal, had one started.
    events::WaitUntilThroughStop([&] { return !terminal.Received().empty(); }, std::chrono::milliseconds(500));
    EXPECT_EQ(terminal.Received(), "");
    EXPECT_EQ(mostSessions, 0);
    EXPECT_EQ(manager.QueuedPolls(), 0);
    // The second poll was never dialled, since the first one's connect emptied the queue.
    EXPECT_TRUE(next.Connects().empty());
}

TEST_F(ZonEthManagerTest, APolledClockThatNeverAnswersGetsTenEnqsThenNoResponse) {
    SimulatedTcpZonTerminal::Options options = Upload({});
    options.silent = true;
    SimulatedTcpZonTerminal terminal(options);
    manager.Poll("127.0.0.1", terminal.AnswerPoll());

    ASSERT_TRUE(WaitFor([&] { return terminal.HungUp(); }, 60));
    // 0x05 is ENQ: the clock is asked ten times, with nothing else sent in between, before the
    // session gives up.
    EXPECT_EQ(terminal.Received(), std::string(10, '\x05'));
    EXPECT_EQ(events, (std::vector<std::string>{"no response", "cancelled "}));
}

TEST_F(ZonEthManagerTest, ARefusedTerminalCallsAgainAndIsServedOnceTheHostListens) {
    Host();
    // Host and StopHosting together fix a port number that nobody listens on for now.
    manager.StopHosting();
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    terminal.CallIn("127.0.0.1", port);
    // Two refusals show that the terminal keeps calling and does not give up after the first.
    ASSERT_TRUE(WaitFor([&] { return terminal.RefusedCalls() >= 2; }));
    EXPECT_EQ(manager.SessionCount(), 0);

    // The manager kept the port, so the terminal's next call reaches the same number.
    Host();
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

TEST_F(ZonEthManagerTest, StopHostingLetsARunningUploadFinish) {
    Host();
    SimulatedTcpZonTerminal::Options options = Upload({Punch(1, 357)});
    // The tables still have to be sent after the punch is acknowledged, so the upload is under way
    // when the hosting stops.
    options.requestTables = true;
    SimulatedTcpZonTerminal terminal(options);
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.AcknowledgedPunches() == 1; }));
    manager.StopHosting();
    EXPECT_FALSE(manager.InHostMode());

    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

}  // namespace
}  // namespace qv::test
