// Every punch a ZON terminal hands over ends exactly once in its clock
// database, or raw in BADPUNCH.TXT with an event row, or stays on the
// terminal, whatever fails or stops: the assembled program hosting two
// terminals (clocks ACME and BETA, punches on both) on a direct serial line
// and over TCP, and two on an RS-485 line, checked by the punch ledger, then
// run again to take what stayed behind. A serial terminal lets go of its
// punches at the final EOT; a TCP or RS-485 terminal lets go of each punch at
// its ACK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CompanyFactory.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "records/ITcdWriter.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchRows_test.h"
#include "records/PunchSyncGate_test.h"
#include "session/CommDisplay.h"
#include "session/CrashImage_test.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedRs485Terminal.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedZonTerminal.h"
#include "zon/ZonCommLoop.h"
#include "zon/ZonEthManager.h"
#include "zon/ZonInstallation_test.h"
#include "zon/ZonSerialCall.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using classlib::Strings;

// Waits for a TCP terminal, which answers in real time while the session runs
// in virtual time: the syncs behind its ACKs take the disk's real time, so the
// bound is real time too, however fast virtual time runs on a loaded machine.
bool WaitForTerminal(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        events::WaitUntilThroughStop(done, 100ms);
    }
    return true;
}

// A terminal's punches: the fields after the clock number, "seq,badge,...,type,yymmdd,hhmm,...".
struct Clock {
    const char* name;
    std::vector<std::string> punches;
};
const Clock kAcme{"ACME", {"1,357,,,,,I,240315,0800,,,,1", "2,357,,,,,O,240315,1200,,,,1"}};
const Clock kBeta{"BETA",
                  {"1,358,,,,,I,240315,0805,,,,1", "2,358,,,,,O,240315,1205,,,,1", "3,358,,,,,I,240315,1230,,,,1"}};
// The same punches as ZON 2.x lines over TCP: a department and "P" before the type.
std::vector<std::string> Tcp(const std::vector<std::string>& punches) {
    std::vector<std::string> lines;
    for (const std::string& punch : punches) {
        auto fields = Strings::Split(punch, ',');
        fields[2] = "10";
        fields[6] = "P" + fields[6];
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
        lines.push_back(line);
    }
    return lines;
}

// The ledger's name of a punch payload: its badge and moment.
struct PunchKey {
    int64_t badge;
    classlib::OleDate moment;
};
PunchKey KeyOf(const std::string& payload) {
    const auto fields = Strings::Split(payload, ',');
    const std::string& date = fields[7];
    const std::string& time = fields[8];
    return {std::stoll(fields[1]),
            classlib::DateTimeSerial(2000 + std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                                     std::stoi(date.substr(4, 2)), std::stoi(time.substr(0, 2)),
                                     std::stoi(time.substr(2, 2)), 0)};
}

// The punch file's writer, failing at the record of one badge and sequence
// number as a full disk would.
class FailingWriter : public ITcdWriter {
  public:
    FailingWriter(std::shared_ptr<ITcdWriter> inner, int32_t badge, int32_t sequence)
        : inner_(std::move(inner)), badge_(badge), sequence_(sequence) {}
    void WriteRecord(const TcdRecord& record) override {
        if (record.BadgeId() == badge_ && record.SequenceNumber() == sequence_)
            throw classlib::IOException("No space left on device");
        inner_->WriteRecord(record);
    }
    void CloseWriter() override { inner_->CloseWriter(); }
    void SyncToDisk() override { inner_->SyncToDisk(); }

  private:
    std::shared_ptr<ITcdWriter> inner_;
    int32_t badge_;
    int32_t sequence_;
};

class ZonConservationTest : public ::testing::Test {
  protected:
    ZonConservationTest() {
        // The second company and its clock.
        auto& folder = zon.install.folder;
        beta = folder.MakeClockDatabase("BETA");
        folder.AddCompany("Beta", "BETA");
        test::WorkingFolder::Insert(beta, "CompanyInfoT",
                                    {{"Current Start Date", classlib::DateSerial(2024, 3, 11)},
                                     {"Pay Period Type", "Weekly"},
                                     {"CustomDays", 0}});
        test::WorkingFolder::Insert(beta, "Employee Table", {{"Card ID", 358}, {"Name", "Lee Roe"}, {"Active", -1}});
        test::WorkingFolder::Insert(beta, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        CompanyFactory::Instance().Initialize(zon.company.companyDatabase.string());
        for (const Clock* clock : {&kAcme, &kBeta}) held[clock->name] = clock->punches;
    }
    void UseTcpLines() {
        for (const Clock* clock : {&kAcme, &kBeta}) held[clock->name] = Tcp(clock->punches);
    }
    ~ZonConservationTest() override {
        ZonCommLoop::OutBound = nullptr;
        ZonSerialCall::ReceiveBuffer.clear();
        ZonSerialCall::CurrentPacket.clear();
        ZonSerialCall::ResetUpload();
    }

    // What a terminal still holds after its call: everything unless it let go.
    void Handed(const Clock& clock, size_t count) {
        auto& left = held[clock.name];
        for (size_t i = 0; i < count && !left.empty(); ++i) {
            const PunchKey key = KeyOf(left.front());
            ledger.HandedOver(clock.name, key.badge, key.moment, test::PunchLedger::Precision::Minute,
                              left.front(), 1, left.front());
            left.erase(left.begin());
        }
    }

    ::testing::AssertionResult Conserved() {
        for (const auto& [name, punches] : held) {
            for (const std::string& punch : punches) {
                const PunchKey key = KeyOf(punch);
                ledger.StillOnClock(name, key.badge, key.moment, test::PunchLedger::Precision::Minute, punch);
            }
        }
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadDatabase(beta);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        for (const char* name : {"ACME", "BETA"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(zon.install.folder.File(name), ec))
                ledger.ReadPunchFile(entry.path(), name);
        }
        auto holds = ledger.Holds();
        if (!holds) holds << "\n" << ledger.Summary();
        ledger.ClearState();
        return holds;
    }

    size_t LeftOnTerminals() const {
        size_t left = 0;
        for (const auto& [name, punches] : held) left += punches.size();
        return left;
    }

    // --- the direct serial line ---

    // Host mode on COM2: the terminals call one after another with what they
    // still hold; End after the last call, or at once when `endNow` says so.
    // With `crash`, the program dies where `endNow` says: the working folder
    // is put back as it stood at that moment once the run is over.
    void SerialHost(std::vector<const Clock*> clocks,
                    std::function<bool(const Clock&, const test::SimulatedZonTerminal&)> endNow = nullptr,
                    bool crash = false) {
        run.WriteParameterFile(2, 1);
        test::CrashImage image(zon.install.folder.Path());
        bool crashed = false;
        test::RunProgram([&](MainForm& form) {
            size_t next = 0;
            std::unique_ptr<test::SimulatedZonTerminal> terminal;
            const Clock* calling = nullptr;
            bool doneAtCrash = false;
            // The terminal lets go of its punches at the final EOT only.
            const auto settle = [&] {
                if (terminal && (crashed ? doneAtCrash : terminal->Done())) Handed(*calling, calling->punches.size());
                terminal.reset();
                calling = nullptr;
            };
            enum class Step { AwaitLine, Calling, Settling, Ended } step = Step::AwaitLine;
            const auto waiting = [&] {
                return form.Comm1().PortOpen() && !SessionState::mModemInitDue &&
                       form.StatusCaption().starts_with("Waiting for next event");
            };
            const auto started = std::chrono::steady_clock::now();
            events::Timer user(1);
            user.Elapsed.Connect([&] {
                if (step == Step::Ended) return;
                if (std::chrono::steady_clock::now() - started > 60s) {
                    ADD_FAILURE() << "the calls did not end";
                    step = Step::Ended;
                    form.EndButton_Click();
                } else if (step == Step::AwaitLine && waiting()) {
                    if (next == clocks.size()) {
                        step = Step::Ended;
                        form.EndButton_Click();
                        return;
                    }
                    calling = clocks[next++];
                    test::SimulatedZonTerminal::Options options;
                    options.clockName = calling->name;
                    options.clockNumber = std::string(calling->name) == "ACME" ? "101" : "102";
                    options.punches = held[calling->name];
                    terminal = std::make_unique<test::SimulatedZonTerminal>(options);
                    terminal->Attach(pty);
                    terminal->CallIn();
                    step = Step::Calling;
                } else if (step == Step::Calling && endNow && endNow(*calling, *terminal)) {
                    step = Step::Ended;
                    if (crash) {
                        crashed = true;
                        doneAtCrash = terminal->Done();
                        image.Take();
                    }
                    form.EndButton_Click();
                } else if (step == Step::Calling && SessionState::mModemInitDue) {
                    // The call is over, well or not; the terminal has what it got once the line waits again.
                    step = Step::Settling;
                } else if (step == Step::Settling && waiting()) {
                    settle();
                    step = Step::AwaitLine;
                }
            });
            user.Start();
            form.HostBeginButton_Click();
            user.Stop();
            if (calling) settle();
            EXPECT_FALSE(form.Comm1().PortOpen());
        });
        image.PutBack();
    }

    // --- TCP host mode ---

    // Host mode on port 4001 of a loopback address of this process's own: the
    // terminals call one after another; End after the last, or once
    // `endAfterAcks` punches of the clock `endAt` were acknowledged. `shape`
    // may change a terminal's options before it calls.
    using TcpOptions = test::SimulatedTcpZonTerminal::Options;
    void TcpHost(std::vector<const Clock*> clocks, const Clock* endAt = nullptr, int endAfterAcks = 0,
                 const std::function<void(const Clock&, TcpOptions&)>& shape = nullptr) {
        const std::string address = test::OwnLoopback(78);
        zon.install.Registry().SetString(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue,
                                         address);
        run.WriteParameterFile(4, 1);
        test::RunProgram([&](MainForm& form) {
            form.HostBeginButton_Click();
            for (const Clock* clock : clocks) {
                test::SimulatedTcpZonTerminal::Options options;
                options.clockName = clock->name;
                options.clockNumber = std::string(clock->name) == "ACME" ? "101" : "102";
                options.punches = held[clock->name];
                if (shape) shape(*clock, options);
                test::SimulatedTcpZonTerminal terminal(options);
                terminal.CallIn(address, ZonEthManager::kHostPort);
                const bool stop = clock == endAt;
                EXPECT_TRUE(WaitForTerminal(
                    [&] {
                        return terminal.Finished() ||
                               (stop && (endWhen ? endWhen() : terminal.AcknowledgedPunches() >= endAfterAcks));
                    },
                    60s));
                if (stop && !terminal.Finished()) {
                    form.EndButton_Click();
                    WaitForTerminal([&] { return terminal.Finished(); }, 10s);
                }
                // Each acknowledged punch is let go of.
                Handed(*clock, terminal.AcknowledgedPunches());
                if (stop) return;
            }
            // A terminal that hung up may finish before the host has read what it
            // sent; End takes no further line, so the test waits for the host first.
            if (beforeEnd) {
                EXPECT_TRUE(WaitForTerminal(beforeEnd, 10s));
            }
            form.EndButton_Click();
        });
    }

    // When set, End comes when it says so instead of after `endAfterAcks`.
    std::function<bool()> endWhen;
    // When set, the End after the last terminal waits until it holds.
    std::function<bool()> beforeEnd;

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    MessageBoxRecorder boxes;
    fs::path beta;
    test::PseudoTerminal pty;
    std::map<std::string, std::vector<std::string>> held;
    test::PunchLedger ledger;
};

// --- serial ---

class ZonSerialConservationTest : public ZonConservationTest {
  protected:
    ZonSerialConservationTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        // Small steps: the terminal answers in real time while the session waits in virtual time.
        zon.clock.SetYieldStep(10us);
    }
};

TEST_F(ZonSerialConservationTest, TwoTerminalsAndARestartStoreEachPunchOnce) {
    SerialHost({&kAcme, &kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    // The start-up recovery finds nothing left to import.
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(zon.company.StoredPunches().size(), 2u);
}

// A badge punched twice in one minute: two punches under two sequence
// numbers, both stored.
TEST_F(ZonSerialConservationTest, TwoPunchesOfOneBadgeInOneMinuteAreBothStored) {
    const Clock twice{
        "BETA",
        {"1,358,,,,,I,240315,0805,,,,1", "2,358,,,,,I,240315,0805,,,,1", "3,358,,,,,O,240315,1205,,,,1"}};
    held["BETA"] = twice.punches;
    SerialHost({&kAcme, &twice});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

// End while the second terminal uploads, after its nth punch was acknowledged:
// the call is incomplete, the terminal keeps every punch and gives them at
// its next call.
struct EndPoint {
    const char* name;
    int afterPunches;
};

class ZonSerialEndTest : public ZonSerialConservationTest, public ::testing::WithParamInterface<EndPoint> {};

TEST_P(ZonSerialEndTest, EndMidUploadLeavesThePunchesOnTheTerminal) {
    const int after = GetParam().afterPunches;
    SerialHost({&kAcme, &kBeta}, [after](const Clock& clock, const test::SimulatedZonTerminal& terminal) {
        return std::string(clock.name) == "BETA" && terminal.PunchesAcknowledged() >= after;
    });
    EXPECT_EQ(held["BETA"].size(), kBeta.punches.size());
    EXPECT_TRUE(Conserved());

    SerialHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(Points, ZonSerialEndTest,
                         ::testing::Values(EndPoint{"AfterHeader", 0}, EndPoint{"AfterPunch1", 1},
                                           EndPoint{"AfterPunch2", 2}, EndPoint{"AfterLastPunch", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program is killed during the second terminal's call: before its final
// EOT the terminal keeps every punch and its next call gives them; after it
// the punch file is the only copy and the next start imports it. Each punch
// is stored once.
class ZonSerialCrashTest : public ZonSerialConservationTest, public ::testing::WithParamInterface<EndPoint> {};

TEST_P(ZonSerialCrashTest, AKillMidCallStoresEachPunchOnceAfterTheRestart) {
    const int after = GetParam().afterPunches;
    SerialHost(
        {&kAcme, &kBeta},
        [after](const Clock& clock, const test::SimulatedZonTerminal& terminal) {
            if (std::string(clock.name) != "BETA") return false;
            // After the final EOT: before the import has stored anything.
            return after < 0 ? terminal.Done() : terminal.PunchesAcknowledged() >= after;
        },
        true);
    // The next start, then the terminal's next call.
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    SerialHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(beta), 3);
}

INSTANTIATE_TEST_SUITE_P(Points, ZonSerialCrashTest,
                         ::testing::Values(EndPoint{"AfterPunch1", 1}, EndPoint{"AfterLastPunch", 3},
                                           EndPoint{"AfterFinalEot", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The punch file of the second clock cannot be opened (a file stands where
// its folder should be): the session ends, the terminal keeps its punches;
// once the folder can be made, its next call stores them.
TEST_F(ZonSerialConservationTest, APunchFileThatCannotBeOpenedLosesNothing) {
    zon.install.folder.WriteTextFile("BETA", "not a folder");
    SerialHost({&kAcme, &kBeta});
    EXPECT_TRUE(Conserved());

    fs::remove(zon.install.folder.File("BETA"));
    SerialHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

// A record of the second clock fails to reach the punch file (a full disk):
// the punch is kept raw in BADPUNCH.TXT with an event row, the others are
// stored.
TEST_F(ZonSerialConservationTest, ARecordThatCannotBeWrittenIsKeptInBadPunch) {
    events::Timer inject(1);
    inject.Elapsed.Connect([] {
        if (Globals::FileOpened && Globals::ClockName == "BETA" && Globals::TcdWriter &&
            !dynamic_cast<FailingWriter*>(Globals::TcdWriter.get()))
            Globals::TcdWriter = std::make_shared<FailingWriter>(Globals::TcdWriter, 358, 2);
    });
    inject.Start();
    SerialHost({&kAcme, &kBeta});
    inject.Stop();
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(beta), 2);
}

// BADPUNCH.TXT standing in for a file that cannot be written: a folder in
// its place, or a full disk.
struct Unwritable {
    const char* name;
    std::function<void(const fs::path&)> block;
};
const auto kUnwritable = ::testing::Values(
    Unwritable{"AFolder", [](const fs::path& file) { fs::create_directories(file); }},
    Unwritable{"AFullDisk", [](const fs::path& file) { fs::create_symlink("/dev/full", file); }});

class ZonSerialUnwritableTest : public ZonSerialConservationTest, public ::testing::WithParamInterface<Unwritable> {};

// The record fails and BADPUNCH.TXT cannot be written either: the punch is
// not acknowledged, the call ends incomplete and the terminal keeps every
// punch for its next call.
TEST_P(ZonSerialUnwritableTest, ARecordThatNothingCanKeepIsNotAcknowledged) {
    GetParam().block(zon.install.folder.File("BADPUNCH.TXT"));
    events::Timer inject(1);
    inject.Elapsed.Connect([] {
        if (Globals::FileOpened && Globals::ClockName == "BETA" && Globals::TcdWriter &&
            !dynamic_cast<FailingWriter*>(Globals::TcdWriter.get()))
            Globals::TcdWriter = std::make_shared<FailingWriter>(Globals::TcdWriter, 358, 2);
    });
    inject.Start();
    SerialHost({&kAcme, &kBeta});
    inject.Stop();
    EXPECT_EQ(held["BETA"].size(), kBeta.punches.size());
    fs::remove_all(zon.install.folder.File("BADPUNCH.TXT"));
    EXPECT_TRUE(Conserved());
    EXPECT_TRUE(zon.log.Logged("Punch not kept"));

    SerialHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(BadPunch, ZonSerialUnwritableTest, kUnwritable,
                         [](const auto& info) { return std::string(info.param.name); });

// The second clock's database is locked by another program during the
// import: the punch file stays registered and the next start imports it.
TEST_F(ZonSerialConservationTest, ALockedDatabaseIsImportedAtTheNextStart) {
    auto lock = std::make_unique<test::HeldWriteLock>(beta, 24 * 3600 * 1000);
    SerialHost({&kAcme, &kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_EQ(test::PunchCount(beta), 0);
    lock.reset();
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(beta), 3);

}

// --- TCP ---

TEST_F(ZonConservationTest, TcpTwoTerminalsAndARestartStoreEachPunchOnce) {
    UseTcpLines();
    TcpHost({&kAcme, &kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
}

class ZonTcpEndTest : public ZonConservationTest, public ::testing::WithParamInterface<EndPoint> {};

// End after the nth acknowledged punch of the second terminal: what was
// acknowledged is stored, the rest stays on the terminal for its next call.
TEST_P(ZonTcpEndTest, EndMidUploadStoresWhatWasAcknowledged) {
    UseTcpLines();
    TcpHost({&kAcme, &kBeta}, &kBeta, GetParam().afterPunches);
    EXPECT_TRUE(Conserved());
    TcpHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(Points, ZonTcpEndTest,
                         ::testing::Values(EndPoint{"AfterHeader", 0}, EndPoint{"AfterPunch1", 1},
                                           EndPoint{"AfterPunch2", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second clock's database is locked: its punches are refused, not
// acknowledged, and stay on the terminal until the next call.
TEST_F(ZonConservationTest, TcpLockedDatabaseLeavesThePunchesOnTheTerminal) {
    UseTcpLines();
    auto lock = std::make_unique<test::HeldWriteLock>(beta, 24 * 3600 * 1000);
    TcpHost({&kAcme, &kBeta});
    EXPECT_EQ(held["BETA"].size(), kBeta.punches.size());
    EXPECT_TRUE(Conserved());
    lock.reset();
    TcpHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
}

// The second terminal's punch is committed, but the call ends before the
// terminal takes its ACK: the program died between the two, or the
// connection dropped. The terminal still holds the punch and sends it again
// first at its next call, after a restart: it is acknowledged, not stored again.
struct LostAck {
    const char* name;
    size_t punch;
    test::SimulatedTcpZonTerminal::Drop drop;
};

class ZonTcpLostAckTest : public ZonConservationTest, public ::testing::WithParamInterface<LostAck> {};

TEST_P(ZonTcpLostAckTest, APunchSentAgainAfterItsAckWasLostIsStoredOnce) {
    const LostAck point = GetParam();
    UseTcpLines();
    beforeEnd = [&] { return test::PunchCount(beta) == static_cast<int>(point.punch) + 1; };
    TcpHost({&kAcme, &kBeta}, nullptr, 0, [&](const Clock& clock, TcpOptions& options) {
        if (&clock != &kBeta) return;
        options.drop = point.drop;
        options.dropAt = point.punch;
    });
    beforeEnd = nullptr;
    // Committed, and still on the terminal.
    EXPECT_EQ(held["BETA"].size(), kBeta.punches.size() - point.punch);
    EXPECT_EQ(test::PunchCount(beta), static_cast<int>(point.punch) + 1);

    test::RestartProgram();
    TcpHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(beta), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ZonTcpLostAckTest,
    ::testing::Values(LostAck{"FirstPunchAckLost", 0, test::SimulatedTcpZonTerminal::Drop::InsteadOfAck},
                      LostAck{"LastPunchAckLost", 2, test::SimulatedTcpZonTerminal::Drop::InsteadOfAck},
                      LostAck{"HungUpAfterSending", 1, test::SimulatedTcpZonTerminal::Drop::AfterSending}),
    [](const auto& info) { return std::string(info.param.name); });

// The second terminal's punch is committed, and its sync does not end well
// before its ACK: the disk fails it, or End comes while it runs. The punch is
// not acknowledged; the terminal sends it again at its next call, after a
// restart, and it is acknowledged, not stored again.
struct HeldSync {
    const char* name;
    size_t punch;
    bool fails;
};

class ZonTcpHeldSyncTest : public ZonConservationTest, public ::testing::WithParamInterface<HeldSync> {};

TEST_P(ZonTcpHeldSyncTest, APunchWhoseSyncDidNotEndIsNotAcknowledgedAndStoredOnce) {
    const HeldSync point = GetParam();
    UseTcpLines();
    {
        // ACME's punches and BETA's before this one pass.
        test::GatedDisk disk(static_cast<int>(kAcme.punches.size() + point.punch));
        if (point.fails) {
            disk.Release(1, EIO);
            TcpHost({&kAcme, &kBeta});
        } else {
            endWhen = [&] { return disk.Holding(); };
            TcpHost({&kAcme, &kBeta}, &kBeta);
        }
    }
    EXPECT_EQ(held["BETA"].size(), kBeta.punches.size() - point.punch);
    EXPECT_EQ(test::PunchCount(beta), static_cast<int>(point.punch) + 1);
    if (point.fails) {
        EXPECT_TRUE(zon.log.Logged("System Error | Couldn't make the punches in ")) << "the cause is logged";
    }

    endWhen = nullptr;
    test::RestartProgram();
    TcpHost({&kBeta});
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(beta), 3);
}

INSTANTIATE_TEST_SUITE_P(Points, ZonTcpHeldSyncTest,
                         ::testing::Values(HeldSync{"FirstPunchSyncFails", 0, true},
                                           HeldSync{"LastPunchSyncFails", 2, true},
                                           HeldSync{"EndDuringTheSync", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same badge punching again in the same minute is a new punch, even as
// the first line of the next call: after a call dropped once an ACK was
// taken it comes under the terminal's next sequence number; after a call
// that reached its end marker even a line equal to the last is new.
struct RepeatedPunch {
    const char* name;
    test::SimulatedTcpZonTerminal::Drop drop;
    const char* again;
};

class ZonTcpRepeatedPunchTest : public ZonConservationTest, public ::testing::WithParamInterface<RepeatedPunch> {};

TEST_P(ZonTcpRepeatedPunchTest, ARepeatedPunchIsStoredAgain) {
    const RepeatedPunch point = GetParam();
    held["BETA"] = {"2,358,10,,,,PO,240315,1205,,,,1"};
    TcpHost({&kBeta}, nullptr, 0, [&](const Clock&, TcpOptions& options) { options.drop = point.drop; });
    ASSERT_TRUE(held["BETA"].empty());

    held["BETA"] = {point.again};
    TcpHost({&kBeta});
    EXPECT_TRUE(held["BETA"].empty());
    EXPECT_EQ(test::PunchCount(beta), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ZonTcpRepeatedPunchTest,
    ::testing::Values(RepeatedPunch{"AfterADroppedCall", test::SimulatedTcpZonTerminal::Drop::AfterAck,
                                    "3,358,10,,,,PO,240315,1205,,,,1"},
                      RepeatedPunch{"AfterACompleteCall", test::SimulatedTcpZonTerminal::Drop::Never,
                                    "2,358,10,,,,PO,240315,1205,,,,1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- RS-485 ---

// Terminals 1 and 2 on an RS-485 line behind COM2, in host mode, with the
// punches of ACME and BETA: both store into the current company's database.
class ZonLanConservationTest : public ZonConservationTest {
  protected:
    ZonLanConservationTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        // Small steps: the terminals answer in real time while the session waits in virtual time.
        zon.clock.SetYieldStep(10us);
        held.clear();
    }
    void QueueBoth() {
        Queue(1, Tcp(kAcme.punches));
        Queue(2, Tcp(kBeta.punches));
    }

    void Queue(int id, const std::vector<std::string>& punches) {
        auto& station = line.Stations().contains(id) ? line.At(id) : line.AddStation(id);
        for (const std::string& punch : punches) {
            station.QueuePunch(punch);
            held["ACME"].push_back(punch);
        }
    }

    // Host mode until every terminal answered a poll with EOT after it gave
    // its last punch, or until `endNow`. With `crash`, the program dies where
    // `endNow` says: the working folder is put back as it stood then.
    void LanHost(const std::function<bool()>& endNow = nullptr, bool crash = false) {
        run.WriteParameterFile(3, 1);
        test::CrashImage image(zon.install.folder.Path());
        bool crashed = false;
        test::RunProgram([&](MainForm& form) {
            test::PseudoTerminalPeer peer(pty, [&](const std::string& bytes) { return line.Receive(bytes); });
            std::map<int, size_t> pollsWhenEmpty;
            const auto done = [&] {
                for (const auto& [id, station] : line.Stations()) {
                    if (station->HasPending()) return false;
                    const size_t polls = station->Received().size();
                    if (!pollsWhenEmpty.contains(id)) pollsWhenEmpty[id] = polls;
                    // Two polls: End closes the line, and the answer to the first is then handled.
                    if (polls < pollsWhenEmpty[id] + 2) return false;
                }
                return true;
            };
            const auto started = std::chrono::steady_clock::now();
            bool ended = false;
            events::Timer user(1);
            user.Elapsed.Connect([&] {
                if (ended) return;
                bool stop = std::chrono::steady_clock::now() - started > 60s;
                if (stop) ADD_FAILURE() << "the session did not end";
                if (!stop && endNow && endNow()) {
                    stop = true;
                    if (crash) {
                        crashed = true;
                        image.Take();
                    }
                }
                if (stop || done()) {
                    ended = true;
                    form.EndButton_Click();
                }
            });
            user.Start();
            form.HostBeginButton_Click();
            user.Stop();
        });
        image.PutBack();
        // What each terminal acknowledged is let go of.
        for (const auto& [id, station] : line.Stations()) {
            for (size_t i = handed[id]; i < station->Delivered().size(); ++i) {
                const std::string& punch = station->Delivered()[i];
                const PunchKey key = KeyOf(punch);
                ledger.HandedOver("ACME", key.badge, key.moment, test::PunchLedger::Precision::Minute, punch,
                                  1, punch);
                auto& left = held["ACME"];
                left.erase(std::find(left.begin(), left.end(), punch));
            }
            handed[id] = station->Delivered().size();
        }
    }

    test::SimulatedRs485Terminal line;
    std::map<int, size_t> handed;
};

TEST_F(ZonLanConservationTest, TwoTerminalsAndARestartStoreEachPunchOnce) {
    QueueBoth();
    LanHost();
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
}

// A punch is committed, and its ACK never reaches the terminal: the ACK was
// lost, or the program died before sending it. After the restart the reset
// exchange numbers the terminal's frames from 32 again, and the terminal's
// first frame is that punch under a new number: acknowledged, not stored again.
struct LanLostAck {
    const char* name;
    int terminal;
    size_t punch;
    bool killed;
};

class ZonLanLostAckTest : public ZonLanConservationTest, public ::testing::WithParamInterface<LanLostAck> {};

TEST_P(ZonLanLostAckTest, APunchSentAgainAfterItsAckWasLostIsStoredOnce) {
    const LanLostAck point = GetParam();
    QueueBoth();
    auto& station = line.At(point.terminal);
    station.LoseAckAfter(point.punch);
    LanHost([&] { return station.AckLost(); }, point.killed);
    ASSERT_TRUE(station.AckLost());
    EXPECT_TRUE(station.HasPending());
    // The punches acknowledged, and the one committed whose ACK was lost.
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), static_cast<int>(handed[1] + handed[2]) + 1);

    test::RestartProgram();
    LanHost();
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
}

INSTANTIATE_TEST_SUITE_P(Points, ZonLanLostAckTest,
                         ::testing::Values(LanLostAck{"FirstTerminalFirstPunch", 1, 0, false},
                                           LanLostAck{"SecondTerminalLastPunch", 2, 2, false},
                                           LanLostAck{"KilledBeforeTheAckOfTheSecondTerminal", 2, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same badge punching again in the same minute is a new punch, even as
// the terminal's first frame after a restart: with the terminal's next punch
// number when the last ACK was taken but the session ended before the next
// poll; even equal to the last punch once the terminal said it held no more;
// and equal to the last within a session, where no reset came between.
struct LanRepeatedPunch {
    const char* name;
    const char* again;
    enum class Then { EndAfterTheAck, EndWhenEmpty, SameSession } then;
};

class ZonLanRepeatedPunchTest : public ZonLanConservationTest,
                                public ::testing::WithParamInterface<LanRepeatedPunch> {};

TEST_P(ZonLanRepeatedPunchTest, ARepeatedPunchIsStoredAgain) {
    using Then = LanRepeatedPunch::Then;
    const LanRepeatedPunch point = GetParam();
    const std::string first = "2,358,10,,,,PO,240315,1205,,,,1";
    if (point.then == Then::SameSession) {
        Queue(2, {first, point.again});
        LanHost();
    } else {
        Queue(2, {first});
        if (point.then == Then::EndAfterTheAck) {
            LanHost([&] { return !line.At(2).Delivered().empty(); });
        } else {
            LanHost();
        }
        ASSERT_TRUE(held["ACME"].empty());
        test::RestartProgram();
        Queue(2, {point.again});
        LanHost();
    }
    EXPECT_TRUE(held["ACME"].empty());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ZonLanRepeatedPunchTest,
    ::testing::Values(LanRepeatedPunch{"NextNumberAfterAnAckTaken", "3,358,10,,,,PO,240315,1205,,,,1",
                                       LanRepeatedPunch::Then::EndAfterTheAck},
                      LanRepeatedPunch{"EqualAfterTheTerminalWasEmpty", "2,358,10,,,,PO,240315,1205,,,,1",
                                       LanRepeatedPunch::Then::EndWhenEmpty},
                      LanRepeatedPunch{"EqualWithinASession", "2,358,10,,,,PO,240315,1205,,,,1",
                                       LanRepeatedPunch::Then::SameSession}),
    [](const auto& info) { return std::string(info.param.name); });

class ZonLanUnwritableTest : public ZonLanConservationTest, public ::testing::WithParamInterface<Unwritable> {};

// The later terminal sends a punch line that does not read, after its good
// ones, while BADPUNCH.TXT cannot be written: it is not acknowledged and stays
// on the terminal, which sends it again; once BADPUNCH.TXT takes it, it is
// acknowledged with an event row.
TEST_P(ZonLanUnwritableTest, APunchLineThatDoesNotReadIsAcknowledgedOnlyOnceKept) {
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    const std::string bad = "4,358,10,,,,PI,241345,0800,,,,1";
    QueueBoth();
    Queue(2, {bad});
    GetParam().block(badPunch);
    size_t pollsAtTheBadLine = 0;
    LanHost([&] {
        const auto& second = line.At(2);
        if (second.Delivered().size() < kBeta.punches.size() || line.At(1).HasPending()) return false;
        if (pollsAtTheBadLine == 0) pollsAtTheBadLine = second.Received().size();
        // Sent again, and again refused.
        return second.Received().size() >= pollsAtTheBadLine + 6;
    });
    fs::remove_all(badPunch);
    EXPECT_EQ(held["ACME"], std::vector<std::string>{bad});
    EXPECT_TRUE(Conserved());

    LanHost();
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    EXPECT_TRUE(zon.log.Logged("Punch not appended (transferred to file BADPUNCH.TXT)"));
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(BadPunch, ZonLanUnwritableTest, kUnwritable,
                         [](const auto& info) { return std::string(info.param.name); });

// The clock database is locked by another program while both terminals send:
// no punch is acknowledged, each stays on its terminal until the next session.
TEST_F(ZonLanConservationTest, ALockedDatabaseLeavesThePunchesOnTheTerminals) {
    QueueBoth();
    auto lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
    LanHost([&] { return line.At(2).Received().size() >= 6; });
    EXPECT_EQ(LeftOnTerminals(), 5u);
    EXPECT_TRUE(Conserved());
    lock.reset();
    LanHost();
    EXPECT_EQ(LeftOnTerminals(), 0u);
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    EXPECT_TRUE(Conserved());
}

}  // namespace
}  // namespace qv
