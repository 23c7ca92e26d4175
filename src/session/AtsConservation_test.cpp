// Every punch an ATS clock hands over ends exactly once in the clock
// database, or raw in BADPUNCH.TXT with an event row, or stays on the clock,
// whatever fails or stops (End, a kill, a full disk, a locked database,
// BADPUNCH.TXT that cannot be written), most of it while the second clock's
// punches come: the assembled program calling two clocks (FRONT and BACK,
// punches on both) over the classic protocol and over TWAA, and hosting the
// same two as units of an RS-485 line, checked by the punch ledger, then run
// again to take what stayed behind. A classic clock or unit lets go of a punch
// at its ACK; a TWAA clock at the host's acknowledgement. Over TCP, where no
// acknowledgement is lost, two punches the same to the byte are two punches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "records/ITcdWriter.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchFileImports.h"
#include "records/PunchRows_test.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramChild_test.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedTwaaClock.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SimulatedAtsClock;
using test::SimulatedTwaaClock;

// The classic protocol is driven over TCP: on this machine's pseudo-terminals
// the line settings can be applied only a few times, and a serial walk
// re-applies them for every clock. Host mode applies them once a session.
enum class Road { Classic, Twaa, Rs485 };

std::string RoadName(Road road) {
    switch (road) {
        case Road::Classic: return "Classic";
        case Road::Twaa: return "Twaa";
        default: return "Rs485";
    }
}

// One punch of a clock: in or out, a badge, yymmddhhnn; a switch of job is
// stored as two records, an out and an in.
struct Punch {
    bool out;
    int32_t badge;
    const char* stamp;
    bool switchJob = false;
    // Sent with a function key that is no number: no parser reads it.
    bool unreadable = false;
};
struct Clock {
    const char* name;
    int unit;
    std::vector<Punch> punches;
};
const Clock kFront{"FRONT", 1, {{false, 1234, "2403150800"}, {true, 1234, "2403151200"}}};
const Clock kBack{"BACK", 2, {{false, 1235, "2403150805"}, {true, 1235, "2403151205"}, {false, 1235, "2403151230"}}};
const Clock kBackSwitching{"BACK", 2, {{false, 1235, "2403150805"}, {false, 1235, "2403151205", true},
                                       {true, 1235, "2403151700"}}};
const Clock kBackUnreadable{"BACK", 2, {{false, 1235, "2403150805"}, {true, 1235, "2403151205", false, true},
                                        {false, 1235, "2403151230"}}};
// The badge punches in twice in one minute: two packets the same to the byte.
const Clock kBackTwice{
    "BACK", 2, {{false, 1235, "2403150805"}, {false, 1235, "2403150805"}, {true, 1235, "2403151205"}}};

classlib::OleDate MomentOf(const Punch& punch) {
    const std::string s = punch.stamp;
    const auto two = [&](size_t at) { return std::stoi(s.substr(at, 2)); };
    return classlib::DateTimeSerial(2000 + two(0), two(2), two(4), two(6), two(8), 0);
}

// Which real punch of its badge and minute the punch at `at` is: how many more
// of them the clock holds behind it, which stays so while it lets go of its
// punches from the front.
std::string IdentityOf(const std::vector<Punch>& held, size_t at) {
    size_t behind = 0;
    for (size_t i = at + 1; i < held.size(); ++i)
        if (held[i].badge == held[at].badge && std::string(held[i].stamp) == held[at].stamp) ++behind;
    return std::to_string(behind);
}

// The packet text as the clock sends it on the road.
std::string TextOf(Road road, const Punch& punch) {
    const std::string badge = std::to_string(punch.badge);
    if (punch.unreadable) {
        const std::string rs(1, 0x1E);
        return road == Road::Twaa ? "PN001" + std::string(punch.stamp) + rs + "x   A " + badge + rs
                                  : "PB001x" + rs + badge + rs + "T" + punch.stamp + rs + "12" + rs;
    }
    if (punch.switchJob) {
        return road == Road::Twaa ? SimulatedAtsClock::TaggedPunch(4, badge, punch.stamp, "12")
                                  : SimulatedAtsClock::ESeriesPunch(4, badge, punch.stamp, "12");
    }
    // The function key of an out punch: the models number their keys differently.
    if (road == Road::Twaa) return SimulatedAtsClock::TaggedPunch(punch.out ? 2 : 1, badge, punch.stamp, "12");
    return SimulatedAtsClock::ESeriesPunch(punch.out ? 5 : 1, badge, punch.stamp, "12");
}

// The punch file's writer, failing once at the first record that `fails`
// picks, as a full disk would. The records of one punch go in one write, so
// a failing record fails them all.
class FailingWriter : public ITcdWriter {
  public:
    using Fails = std::function<bool(const TcdRecord&)>;
    FailingWriter(std::shared_ptr<ITcdWriter> inner, Fails fails) : inner_(std::move(inner)), fails_(std::move(fails)) {}
    void WriteRecord(const TcdRecord& record) override {
        Fail({record});
        inner_->WriteRecord(record);
    }
    void WriteRecords(const std::vector<TcdRecord>& records) override {
        Fail(records);
        inner_->WriteRecords(records);
    }
    void CloseWriter() override { inner_->CloseWriter(); }
    void SyncToDisk() override { inner_->SyncToDisk(); }

  private:
    void Fail(const std::vector<TcdRecord>& records) {
        if (failed_ || std::none_of(records.begin(), records.end(), fails_)) return;
        failed_ = true;
        throw classlib::IOException("No space left on device");
    }

    std::shared_ptr<ITcdWriter> inner_;
    Fails fails_;
    bool failed_ = false;
};

// Wraps each punch file a call opens in a FailingWriter while it runs.
class FailingPunchFiles {
  public:
    explicit FailingPunchFiles(FailingWriter::Fails fails) : fails_(std::move(fails)) {
        timer_.Elapsed.Connect([this] {
            if (Globals::FileOpened && Globals::TcdWriter && !dynamic_cast<FailingWriter*>(Globals::TcdWriter.get()))
                Globals::TcdWriter = std::make_shared<FailingWriter>(Globals::TcdWriter, fails_);
        });
        timer_.Start();
    }
    ~FailingPunchFiles() { timer_.Stop(); }

  private:
    FailingWriter::Fails fails_;
    events::Timer timer_{1};
};

// What a kill -9 at one moment, with the power cut as well, leaves on the
// disk: a copy of the installation's folder in which each punch file the
// calls opened keeps only what was synced. Put back once the program ended,
// as the next start would find it.
class PowerCut {
  public:
    explicit PowerCut(fs::path folder) : folder_(std::move(folder)) {
        timer_.Elapsed.Connect([this] {
            if (Globals::FileOpened && Globals::TcdWriter && !dynamic_cast<Watch*>(Globals::TcdWriter.get()))
                Globals::TcdWriter = std::make_shared<Watch>(Globals::TcdWriter, Globals::TcdFileName, synced_);
        });
        timer_.Start();
    }
    ~PowerCut() {
        timer_.Stop();
        std::error_code ec;
        fs::remove_all(copy_, ec);
    }

    bool Taken() const { return taken_; }
    void Take() {
        taken_ = true;
        fs::remove_all(copy_);
        fs::copy(folder_, copy_, fs::copy_options::recursive);
        for (const auto& [file, length] : synced_) {
            const fs::path copied = copy_ / fs::relative(file, folder_);
            if (fs::exists(copied) && fs::file_size(copied) > length) fs::resize_file(copied, length);
        }
    }
    void PutBack() const {
        ASSERT_TRUE(taken_);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
        fs::copy(copy_, folder_, fs::copy_options::recursive);
    }

  private:
    using Lengths = std::map<fs::path, uintmax_t>;
    // Notes the length of the punch file at each sync.
    class Watch : public ITcdWriter {
      public:
        Watch(std::shared_ptr<ITcdWriter> inner, fs::path file, Lengths& synced)
            : inner_(std::move(inner)), file_(std::move(file)), synced_(synced) {
            synced_[file_] = fs::file_size(file_);
        }
        void WriteRecord(const TcdRecord& record) override { inner_->WriteRecord(record); }
        void WriteRecords(const std::vector<TcdRecord>& records) override { inner_->WriteRecords(records); }
        void CloseWriter() override {
            inner_->CloseWriter();
            Synced();
        }
        void SyncToDisk() override {
            inner_->SyncToDisk();
            Synced();
        }

      private:
        void Synced() {
            std::error_code ec;
            const uintmax_t length = fs::file_size(file_, ec);
            if (!ec) synced_[file_] = length;
        }
        std::shared_ptr<ITcdWriter> inner_;
        fs::path file_;
        Lengths& synced_;
    };

    fs::path folder_;
    fs::path copy_ = fs::temp_directory_path() / ("powercut-" + std::to_string(::getpid()));
    Lengths synced_;
    bool taken_ = false;
    events::Timer timer_{1};
};

class AtsConservationTest : public ::testing::TestWithParam<Road> {
  protected:
    AtsConservationTest() {
        // Small steps: the clocks answer in real time while the session waits in virtual time.
        zon.clock.SetYieldStep(10us);
        zon.AddEmployee(1234, "Lee Park");
        zon.AddEmployee(1235, "Kim Roe");
        // No hours update: the punches are what is counted here.
        zon.install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        for (const Clock* clock : {&kFront, &kBack}) held[clock->name] = clock->punches;
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& list) { list.BeginButton->click(); });
    }
    ~AtsConservationTest() override { TermPoll::SetModalHandler(previousHandler_); }

    Road road() const { return GetParam(); }

    // The clock let go of its first `count` punches still held.
    void Handed(const Clock& clock, size_t count) {
        auto& left = held[clock.name];
        for (size_t i = 0; i < count && !left.empty(); ++i) {
            ledger.HandedOver("ACME", left.front().badge, MomentOf(left.front()),
                              test::PunchLedger::Precision::Minute, TextOf(road(), left.front()),
                              left.front().switchJob ? 2 : 1, IdentityOf(left, 0));
            left.erase(left.begin());
        }
    }
    size_t LeftOnClocks() const {
        size_t left = 0;
        for (const auto& [name, punches] : held) left += punches.size();
        return left;
    }

    ::testing::AssertionResult Conserved() {
        for (const auto& [name, punches] : held)
            for (size_t i = 0; i < punches.size(); ++i)
                ledger.StillOnClock("ACME", punches[i].badge, MomentOf(punches[i]),
                                    test::PunchLedger::Precision::Minute, IdentityOf(punches, i));
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(zon.install.folder.File("ACME"), ec))
            if (entry.is_regular_file()) ledger.ReadPunchFile(entry.path(), "ACME");
        auto holds = ledger.Holds();
        if (!holds) holds << "\n" << ledger.Summary();
        ledger.ClearState();
        return holds;
    }

    // The next start imports what a call left; then the clocks are called
    // until they hold nothing (host mode stops polling after a punch put in
    // BADPUNCH.TXT, so one more session may be needed).
    void RestartAndTakeTheRest(const Clock& back) {
        test::RestartProgram();
        EXPECT_TRUE(Conserved());
        const int sessions = road() == Road::Rs485 ? 2 : 1;
        for (int session = 0; session < sessions && LeftOnClocks() > 0; ++session) Session({&kFront, &back});
        EXPECT_EQ(LeftOnClocks(), 0u);
        EXPECT_TRUE(Conserved());
    }

    // The clock database as before the first session: no punch row, and no
    // line that host mode remembers as its units' last.
    void StartAfresh() {
        auto database = dao::Database::Open(zon.clockDatabase.string());
        database->Execute("DELETE FROM [Clock Data Table]");
        database->Execute("DROP TABLE IF EXISTS AtsLastPacketT");
    }

    // Inserting a row for which the condition holds fails, as on a full disk.
    void RefuseRowsWhen(const std::string& condition) {
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN " + condition +
                      " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    void AcceptRows() { dao::Database::Open(zon.clockDatabase.string())->Execute("DROP TRIGGER refuse"); }

    void PollRows(const std::vector<std::pair<const Clock*, std::string>>& rows) {
        const fs::path company = zon.install.folder.File("company3.mdb");
        dao::Database::Open(company.string())->Execute("DELETE FROM PollT");
        for (const auto& [clock, address] : rows) {
            test::WorkingFolder::Insert(company, "PollT",
                                        {{"LocationID", clock->unit},
                                         {"LocationName", clock->name},
                                         {"LocationPhone", address},
                                         {"SelectToDial", -1},
                                         {"DialTime", classlib::TimeSerial(11, 0, 0)}});
        }
    }

    // Calls (or hosts) the clocks with what they still hold. `endNow` is asked
    // every millisecond with the clock and the punches it let go of so far.
    using EndNow = std::function<bool(const Clock&, size_t handed)>;
    void Session(std::vector<const Clock*> clocks, EndNow endNow = nullptr) {
        switch (road()) {
            case Road::Twaa: Twaa(clocks, endNow); break;
            default: Classic(clocks, endNow); break;
        }
    }

    void Classic(const std::vector<const Clock*>& clocks, const EndNow& endNow) {
        const bool host = road() == Road::Rs485;
        run.WriteParameterFile(host ? 3 : 4, 2);
        // A new line each session (see Road).
        test::PseudoTerminal pty;
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        std::vector<std::unique_ptr<SimulatedAtsClock>> sims;
        std::vector<std::pair<const Clock*, std::string>> rows;
        for (const Clock* clock : clocks) {
            SimulatedAtsClock::Options options;
            options.unit = clock->unit;
            for (const Punch& punch : held[clock->name]) options.packets.push_back(TextOf(road(), punch));
            sims.push_back(std::make_unique<SimulatedAtsClock>(options));
            rows.emplace_back(clock, host ? "direct" : "127.0.0.1:" + std::to_string(sims.back()->Listen()));
        }
        PollRows(rows);
        std::unique_ptr<test::PseudoTerminalPeer> line;
        if (host) {
            line = std::make_unique<test::PseudoTerminalPeer>(pty, [&](const std::string& bytes) {
                if (unitsMiss && unitsMiss(bytes)) return std::string();
                std::string answer;
                for (auto& sim : sims) answer += sim->Receive(bytes);
                return answer;
            });
        }
        const auto handed = [&](size_t i) { return held[clocks[i]->name].size() - sims[i]->PacketsLeft(); };
        // A host runs until End: given once every unit, emptied, was polled once more
        // (the last punch is stored before the next poll).
        std::vector<int> pollsWhenEmpty;
        Drive(clocks, handed, endNow, host, [&] {
            for (const auto& sim : sims)
                if (sim->PacketsLeft() != 0) return false;
            if (pollsWhenEmpty.empty())
                for (const auto& sim : sims) pollsWhenEmpty.push_back(sim->DataPolls());
            for (size_t i = 0; i < sims.size(); ++i)
                if (sims[i]->DataPolls() <= pollsWhenEmpty[i]) return false;
            return true;
        });
        for (size_t i = 0; i < clocks.size(); ++i) Handed(*clocks[i], handed(i));
    }

    void Twaa(const std::vector<const Clock*>& clocks, const EndNow& endNow) {
        run.WriteParameterFile(4, 7);
        std::vector<std::unique_ptr<SimulatedTwaaClock>> sims;
        std::vector<std::pair<const Clock*, std::string>> rows;
        for (const Clock* clock : clocks) {
            SimulatedTwaaClock::Options options;
            for (const Punch& punch : held[clock->name]) options.punches.push_back(TextOf(road(), punch));
            sims.push_back(std::make_unique<SimulatedTwaaClock>(options));
            rows.emplace_back(clock, "127.0.0.1:" + std::to_string(sims.back()->Listen()));
        }
        PollRows(rows);
        const auto handed = [&](size_t i) { return static_cast<size_t>(sims[i]->HostAcks()); };
        Drive(clocks, handed, endNow, false, [] { return false; });
        for (size_t i = 0; i < clocks.size(); ++i) Handed(*clocks[i], handed(i));
    }

    // Runs the program: Call (the session ends itself after the list) or Host
    // (ended once `done`); End at once when `endNow` says so.
    void Drive(const std::vector<const Clock*>& clocks, const std::function<size_t(size_t)>& handed,
               const EndNow& endNow, bool host, const std::function<bool()>& done) {
        test::RunProgram([&](MainForm& form) {
            const auto started = std::chrono::steady_clock::now();
            bool ended = false;
            events::Timer user(1);
            user.Elapsed.Connect([&] {
                if (ended) return;
                bool stop = std::chrono::steady_clock::now() - started > 60s;
                if (stop) ADD_FAILURE() << "the session did not end";
                for (size_t i = 0; i < clocks.size() && endNow && !stop; ++i) stop = endNow(*clocks[i], handed(i));
                if (host && !stop) stop = done();
                if (stop) {
                    ended = true;
                    form.EndButton_Click();
                }
            });
            user.Start();
            if (host) {
                form.HostBeginButton_Click();
            } else {
                form.CallButton_Click();
            }
            user.Stop();
            EXPECT_FALSE(form.Comm1().PortOpen());
        });
    }

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    MessageBoxRecorder boxes;
    std::map<std::string, std::vector<Punch>> held;
    // Host mode: what the units on the line do not hear, as if lost on the wire.
    std::function<bool(const std::string& bytes)> unitsMiss;
    test::PunchLedger ledger;
    TermPoll::ModalHandler previousHandler_;
};

std::string Named(const ::testing::TestParamInfo<Road>& info) { return RoadName(info.param); }

TEST_P(AtsConservationTest, TwoClocksAndARestartStoreEachPunchOnce) {
    Session({&kFront, &kBack});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    // The start-up recovery finds nothing left to import.
    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    EXPECT_TRUE(boxes.Shown().empty());
}

// End while the second clock is read, after it let go of its nth punch: what
// it let go of is stored or kept, the rest comes at the next call.
TEST_P(AtsConservationTest, EndAfterEachPunchOfTheSecondClockLosesNothing) {
    for (size_t after = 0; after <= kBack.punches.size(); ++after) {
        SCOPED_TRACE(after);
        held = {{"FRONT", kFront.punches}, {"BACK", kBack.punches}};
        dao::Database::Open(zon.clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        Session({&kFront, &kBack}, [after](const Clock& clock, size_t handed) {
            return std::string(clock.name) == "BACK" && handed >= after;
        });
        // The read stops at End: a packet that came while it was pressed stays on the clock.
        EXPECT_EQ(kBack.punches.size() - held["BACK"].size(), after);
        EXPECT_TRUE(Conserved());

        Session({&kFront, &kBack});
        EXPECT_EQ(LeftOnClocks(), 0u);
        EXPECT_TRUE(Conserved());
        ledger = test::PunchLedger();
    }
}

// Over TCP: BACK hands over two real punches the same to the byte; both are
// stored, whether End comes between them, after them, or not at all.
class AtsTcpConservationTest : public AtsConservationTest {};

TEST_P(AtsTcpConservationTest, TwoIdenticalPunchesAreBothStoredWhereverTheReadEnds) {
    for (size_t after = 1; after <= kBackTwice.punches.size(); ++after) {
        SCOPED_TRACE(after);
        held = {{"FRONT", kFront.punches}, {"BACK", kBackTwice.punches}};
        ledger = test::PunchLedger();
        StartAfresh();
        Session({&kFront, &kBackTwice}, [after](const Clock& clock, size_t handed) {
            return after < kBackTwice.punches.size() && std::string(clock.name) == "BACK" && handed >= after;
        });
        EXPECT_EQ(kBackTwice.punches.size() - held["BACK"].size(), after);
        EXPECT_TRUE(Conserved());

        Session({&kFront, &kBackTwice});
        EXPECT_EQ(LeftOnClocks(), 0u);
        EXPECT_TRUE(Conserved());
        EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    }
}

// FRONT's every packet goes to BADPUNCH.TXT, BACK has none: the call gives
// no punch, so it leaves no punch file and no batch, and the next start has
// nothing to finish.
TEST_P(AtsTcpConservationTest, ACallThatGivesNoPunchLeavesNoFileAndNoBatch) {
    const Clock frontUnreadable{"FRONT", 1, {{false, 1234, "2403150800", false, true},
                                             {true, 1234, "2403151200", false, true}}};
    const Clock backEmpty{"BACK", 2, {}};
    held = {{"FRONT", frontUnreadable.punches}, {"BACK", {}}};
    Session({&frontUnreadable, &backEmpty});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(zon.install.folder.File("ACME"), ec))
        ADD_FAILURE() << "left in the clock's folder: " << entry.path().filename();
    {
        auto database = dao::Database::Open(zon.clockDatabase.string(), true);
        EXPECT_TRUE(PunchFileImports(database).Unfinished().empty());
        database->Close();
    }

    test::RestartProgram();
    EXPECT_TRUE(Conserved());
    EventLog::Flush();
    for (const std::string& row : test::LogRows(zon.install.folder.File("TCLOG.MDB"))) {
        EXPECT_FALSE(row.starts_with("Start of data transfer")) << row;
        EXPECT_FALSE(row.starts_with("Unfinished import")) << row;
    }
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 0);
}

// The punch folder of the clock cannot be made (a file stands where it should
// be): nothing is taken from the clocks; once it can, the next session stores all.
TEST_P(AtsConservationTest, APunchFileThatCannotBeOpenedLosesNothing) {
    zon.install.folder.WriteTextFile("ACME", "not a folder");
    Session({&kFront, &kBack});
    EXPECT_TRUE(Conserved());

    fs::remove(zon.install.folder.File("ACME"));
    Session({&kFront, &kBack});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
}

// A record of the second clock cannot be written (a full disk under the punch
// file; in host mode, whose day's file stays open, the database refuses the
// row): that punch is kept raw in BADPUNCH.TXT with an event row, the others
// are stored or stay on the clock.
TEST_P(AtsConservationTest, ARecordThatCannotBeWrittenIsKeptInBadPunch) {
    if (road() == Road::Rs485) RefuseRowsWhen("NEW.[Card ID] = 1235");
    {
        const FailingPunchFiles fullDisk([](const TcdRecord& record) { return record.BadgeId() == 1235; });
        Session({&kFront, &kBack});
    }
    if (road() == Road::Rs485) AcceptRows();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 4 - static_cast<int>(LeftOnClocks()));
    const std::string kept = test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT"));
    // One punch kept; the ledger has matched it to the punch the clock let go of.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;

    // What stayed on a unit comes at the next session.
    Session({&kFront, &kBack});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
}

// A switch of job on the second clock is an out record and an in record, and
// the in record cannot be written (a full disk under the punch file; in host
// mode the database refuses the row): neither record is stored, the punch is
// kept whole in BADPUNCH.TXT with an event row, and the punch after it is
// stored or stays on the clock.
TEST_P(AtsConservationTest, ASwitchWhoseSecondRecordCannotBeWrittenIsKeptWhole) {
    held["BACK"] = kBackSwitching.punches;
    if (road() == Road::Rs485)
        RefuseRowsWhen("NEW.[Card ID] = 1235 AND NEW.[Punch Type] = 'I' AND EXISTS (SELECT 1 FROM [Clock Data Table] "
                       "WHERE [Card ID] = 1235 AND [Punch Type] = 'O')");
    {
        const FailingPunchFiles fullDisk([](const TcdRecord& record) {
            return record.BadgeId() == 1235 && record.PunchType() == "I" && record.TimeIn() &&
                   classlib::Hour(*record.TimeIn()) == 12;
        });
        Session({&kFront, &kBackSwitching});
    }
    if (road() == Road::Rs485) AcceptRows();
    EXPECT_TRUE(Conserved());
    const std::string kept = test::WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT"));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;

    Session({&kFront, &kBackSwitching});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
    // Two punches of FRONT, the in and the out of BACK.
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 4);
}

// The clock database is locked by another program: nothing is lost. Host
// mode keeps the punch in hand and leaves the rest on the units; a call keeps
// its punch file for the next start to import.
TEST_P(AtsConservationTest, ALockedDatabaseLosesNothing) {
    auto lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
    Session({&kFront, &kBack});
    lock.reset();
    RestartAndTakeTheRest(kBack);
}

// Killed (and the power cut) just after BACK let go of its nth punch: the
// punch was kept before its acknowledgement left, in the synced punch file
// that the next start imports, or in the database, so nothing is lost; the
// rest comes at the next call.
TEST_P(AtsConservationTest, AKillJustAfterAnAcknowledgementLosesNothing) {
    for (size_t n = 1; n <= kBack.punches.size(); ++n) {
        SCOPED_TRACE(n);
        held = {{"FRONT", kFront.punches}, {"BACK", kBack.punches}};
        ledger = test::PunchLedger();
        StartAfresh();
        {
            PowerCut cut(zon.install.folder.Path());
            Session({&kFront, &kBack}, [&](const Clock& clock, size_t handed) {
                if (!cut.Taken() && std::string(clock.name) == "BACK" && handed >= n) cut.Take();
                return cut.Taken();
            });
            cut.PutBack();
        }
        RestartAndTakeTheRest(kBack);
        EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    }
}

// Something fails while the punches of the second clock are coming: another
// program takes the clock database's write lock, or BADPUNCH.TXT cannot be
// written (a folder stands there; the disk is full) when BACK's unreadable
// punch must go there. What BACK let go of is stored or kept; the unreadable
// punch, kept nowhere, is refused and stays on the clock with the rest, said
// in an event row. Once the fault is gone, the next session takes the rest.
TEST_P(AtsConservationTest, AFaultWhilePunchesAreInFlightLosesNothing) {
    enum class Fault { LockAfterTheFirstPunch, BadPunchIsAFolder, BadPunchOnAFullDisk };
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    for (const Fault fault : {Fault::LockAfterTheFirstPunch, Fault::BadPunchIsAFolder, Fault::BadPunchOnAFullDisk}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const Clock& back = fault == Fault::LockAfterTheFirstPunch ? kBack : kBackUnreadable;
        held = {{"FRONT", kFront.punches}, {"BACK", back.punches}};
        ledger = test::PunchLedger();
        StartAfresh();
        fs::remove_all(badPunch);
        std::unique_ptr<test::HeldWriteLock> lock;
        if (fault == Fault::BadPunchIsAFolder) fs::create_directory(badPunch);
        if (fault == Fault::BadPunchOnAFullDisk) fs::create_symlink("/dev/full", badPunch);
        Session({&kFront, &back}, [&](const Clock& clock, size_t handed) {
            if (fault == Fault::LockAfterTheFirstPunch && !lock && std::string(clock.name) == "BACK" && handed >= 1)
                lock = std::make_unique<test::HeldWriteLock>(zon.clockDatabase, 24 * 3600 * 1000);
            return false;
        });
        lock.reset();
        if (fault != Fault::LockAfterTheFirstPunch) {
            fs::remove_all(badPunch);
            // The unreadable punch and the one after it.
            EXPECT_EQ(held["BACK"].size(), 2u);
            EventLog::Flush();
            EXPECT_TRUE(
                test::HasRowStarting(test::LogRows(zon.install.folder.File("TCLOG.MDB")), "Punch left on the terminal"));
        }
        RestartAndTakeTheRest(back);
    }
}

// Host mode alone: a unit lets go of a punch at its acknowledgement, which
// the program sends only once the punch is kept.
class AtsHostConservationTest : public AtsConservationTest {
  protected:
    // The units do not hear the nth acknowledgement of BACK.
    void LoseAckOfBack(int nth) {
        unitsMiss = [this, nth, seen = 0](const std::string& bytes) mutable {
            const std::string ack{0x01, '!', static_cast<char>(32 + kBack.unit), 0x06, 0x04};
            if (bytes.find(ack) == std::string::npos || ++seen != nth) return false;
            ackLost = true;
            return true;
        };
    }
    bool ackLost = false;
};

// The acknowledgement of a stored punch of BACK is lost on the line, so the
// unit sends the same packet again: at its next poll, in a session after End,
// or after the program was closed and started again. It is acknowledged and
// stored once.
TEST_P(AtsHostConservationTest, AResendOfAStoredPunchIsStoredOnce) {
    enum class Then { GoOn, End, Restart };
    const struct {
        const char* name;
        Then then;
    } cases[] = {{"next poll", Then::GoOn}, {"next session", Then::End}, {"after a restart", Then::Restart}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held = {{"FRONT", kFront.punches}, {"BACK", kBack.punches}};
        ledger = test::PunchLedger();
        dao::Database::Open(zon.clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        ackLost = false;
        LoseAckOfBack(2);
        if (c.then == Then::GoOn) {
            Session({&kFront, &kBack});
        } else {
            // The punch is then in the database and still on the unit: only the next session settles it.
            Session({&kFront, &kBack}, [this](const Clock&, size_t) { return ackLost; });
            ASSERT_TRUE(ackLost);
            EXPECT_EQ(LeftOnClocks(), 2u);
            unitsMiss = nullptr;
            if (c.then == Then::Restart) test::RestartProgram();
            Session({&kFront, &kBack});
        }
        EXPECT_TRUE(ackLost);
        EXPECT_EQ(LeftOnClocks(), 0u);
        EXPECT_TRUE(Conserved());
        EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
    }
}

// The second punch of BACK can be kept nowhere: the database refuses its row
// and BADPUNCH.TXT cannot be opened. The unit gets no acknowledgement and
// keeps it; polling stops, and the next session stores it.
TEST_P(AtsHostConservationTest, APunchThatCanBeKeptNowhereStaysOnTheUnit) {
    const fs::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    fs::remove(badPunch);
    fs::create_directory(badPunch);
    RefuseRowsWhen("NEW.[Card ID] = 1235 AND NEW.[Punch Type] = 'O'");
    Session({&kFront, &kBack});
    AcceptRows();
    fs::remove(badPunch);
    EXPECT_EQ(held["BACK"].size(), 2u);
    EXPECT_TRUE(Conserved());
    EventLog::Flush();
    EXPECT_TRUE(test::HasRowStarting(test::LogRows(zon.install.folder.File("TCLOG.MDB")), "Punch left on the terminal"));

    Session({&kFront, &kBack});
    EXPECT_EQ(LeftOnClocks(), 0u);
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(test::PunchCount(zon.clockDatabase), 5);
}

INSTANTIATE_TEST_SUITE_P(Tcp, AtsTcpConservationTest, ::testing::Values(Road::Classic, Road::Twaa), Named);

INSTANTIATE_TEST_SUITE_P(Host, AtsHostConservationTest, ::testing::Values(Road::Rs485), Named);

INSTANTIATE_TEST_SUITE_P(Roads, AtsConservationTest, ::testing::Values(Road::Classic, Road::Twaa, Road::Rs485),
                         Named);

}  // namespace
}  // namespace qv
