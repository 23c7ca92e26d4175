// kill -9 and a restart: the real program, a child process on a temporary
// demo installation, collects from simulated clocks served by this process
// over a pseudo-terminal, and is killed with SIGKILL at a point the clocks
// (or the clock database) show. Clocks behind the makers' SDKs are simulated
// inside the program: there the child is this test program running the
// program's entry (see SdkFamily). The program is then started again on the
// same working folder, its start-up recovery and the clocks' next call take
// what is left, and it ends by SIGTERM. The punch ledger then checks that every punch a
// clock handed over is in the clock database once, or raw in BADPUNCH.TXT
// with an event row, or still on the clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "platform/sdk/SimulatedZkem.h"
#include "records/LockedDatabase_test.h"
#include "records/TransferCallGroup.h"
#include "session/MainForm.h"
#include "session/ProgramChild_test.h"
#include "session/TermPoll.h"
#include "session/modStartup.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedHandReader.h"
#include "tests/support/SimulatedRs485Terminal.h"
#include "tests/support/SimulatedTcClock.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedWand.h"
#include "tests/support/SimulatedZonTerminal.h"
#include "zon/ZonEthManager.h"

namespace qv {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
using classlib::OleDate;
using test::Installation;
using test::PunchLedger;
using test::StoredRows;

// How long a run may take to reach its kill point, or to finish what the
// clocks still hold: generous, as a loaded machine slows the start.
constexpr auto kRunLimit = 60s;
// SIGTERM ends a session within 5 s; a little more for a loaded machine.
constexpr auto kStopLimit = 7s;

// Where the first run is killed.
enum class Point {
    // The clock (the second one, where there are several) let go of its first
    // punches, or the first clocks were read and cleared.
    MidTransfer,
    // The program answered a punch, and the clock never took the answer: the
    // terminal's end marker, or an acknowledgement held back on the line.
    Unanswered,
    // The program asked the second clock (poll-list entry) for its count.
    NextClock,
    // The end of the call: the clock let go of its last punch, or the last
    // download's import has begun.
    EndOfCall,
    // The first punch reached the clock database: the import has begun.
    FirstRowStored,
    // The clock took the program's acknowledgement of a punch in the middle.
    Acknowledged,
    // A clock inside the program holds at its point (see SdkFamily): a
    // fingerprint clock at its first clear, a D-Series clock in its download.
    Held,
    // Another program holds the clock database's write lock from the start;
    // the reader let go of a record, and the program archived it and is to
    // store it.
    LockedStore,
    // A punch that could not be stored was just put in BADPUNCH.TXT: the
    // program killed itself once that file was on the disk.
    BadPunchKept,
    // Inside the batch import of a large punch file: its first group of
    // records committed; the second group about to begin; every record
    // stored and the file archived, its finish not yet durable.
    GroupStored,
    BetweenGroups,
    BeforeFinish,
};

const char* Name(Point point) {
    switch (point) {
        case Point::MidTransfer: return "MidTransfer";
        case Point::Unanswered: return "Unanswered";
        case Point::NextClock: return "NextClock";
        case Point::EndOfCall: return "EndOfCall";
        case Point::FirstRowStored: return "FirstRowStored";
        case Point::Acknowledged: return "Acknowledged";
        case Point::Held: return "Held";
        case Point::LockedStore: return "LockedStore";
        case Point::BadPunchKept: return "BadPunchKept";
        case Point::GroupStored: return "GroupStored";
        case Point::BetweenGroups: return "BetweenGroups";
        case Point::BeforeFinish: return "BeforeFinish";
    }
    return "?";
}


int RowsStarting(const Installation& install, const std::string& prefix) {
    int count = 0;
    for (const auto& row : test::LogRows(install.Log())) count += row.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Seconds more for a run tried again after its first never came to its point.
int gDueLater = 0;

// Every poll-list entry due in four seconds, time enough for the program to
// start on a loaded machine: the schedule made at the start puts a time
// already past on the next day.
void DueSoon(const Installation& install) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + 4 + gDueLater;
    std::tm local{};
    localtime_r(&now, &local);
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    dao::Database::Open((install.Work() / "company3.mdb").string())
        ->Execute("UPDATE PollT SET SelectToDial = -1, DialTime = " + std::to_string(seconds) + " / 86400.0");
}

// The poll list is one entry, the clock on the line.
void OneEntry(const Installation& install, int id) {
    auto company = dao::Database::Open((install.Work() / "company3.mdb").string());
    company->Execute("DELETE FROM PollT");
    company->Execute("INSERT INTO PollT (LocationID, LocationName, LocationPhone, SelectToDial, DialTime) VALUES (" +
                     std::to_string(id) + ", 'Line', 'direct', -1, 0.5)");
}

std::string TwoDigits(int value) {
    return std::string(value < 10 ? "0" : "") + std::to_string(value);
}

struct Punch {
    int64_t badge = 0;
    OleDate moment{};
    // As the clock sends it, to match a BADPUNCH.TXT line.
    std::string raw;
};

// A ZON terminal's punches, in and out by turns: the fields after the clock
// number, with a department and "P" before the type in the ZON 2.x lines of TCP.
std::vector<Punch> ZonPunches(bool tcp) {
    std::vector<Punch> punches;
    for (int i = 0; i < 12; ++i) {
        const std::string badge = std::to_string(1001 + i % 2);
        const std::string type = std::string(tcp ? "P" : "") + (i % 2 ? "O" : "I");
        punches.push_back({1001 + i % 2, classlib::DateTimeSerial(2024, 3, 15, 8, i, 0),
                           std::to_string(i + 1) + "," + badge + "," + (tcp ? "10" : "") + ",,,," + type +
                               ",240315,0" + std::to_string(800 + i) + ",,,,1"});
    }
    return punches;
}

// One family's simulated clocks, kept across the two runs: what they let go
// of and what they still hold.
class Family {
  public:
    virtual ~Family() = default;
    // The installation's settings for the family, and where the first run is killed.
    virtual void Arrange(const Installation& install) = 0;
    void Arm(Point point) { point_ = point; }
    // Before each start of the program: the clocks with what they still hold.
    virtual void BeginRun(const Installation& install, test::PseudoTerminal& line, bool first) = 0;
    // Starts the program; returns the child's id.
    virtual pid_t Start(const Installation& install) { return install.Start(); }
    // Each turn of the test's loop while the program runs.
    virtual void Serve(const Installation&) {}
    bool AtKillPoint(const Installation& install) {
        if (!reached_)
            reached_ = point_ == Point::FirstRowStored ? StoredRows(install) > 0 : Reached(point_, install);
        return reached_;
    }
    // The program was killed: what the clocks still hold of what it stored.
    virtual void Killed(const Installation&) {}
    // Once the program is gone.
    void EndRun() {
        Settle();
        Release();
        reached_ = false;
    }
    // Nothing more for the program to fetch.
    virtual bool Emptied() = 0;
    // The event-log row (its start) that says the session has begun, after
    // the start-up recovery.
    virtual const char* SessionRow() const { return "Open Comm"; }

    // The punches let go of go into the ledger as handed over, the others as still on the clock.
    void Account(PunchLedger& ledger) {
        Settle();
        for (const Punch& punch : handed_)
            ledger.HandedOver(Installation::kClock, punch.badge, punch.moment, PunchLedger::Precision::Minute,
                              punch.raw);
        for (const Punch& punch : held_) ledger.StillOnClock(Installation::kClock, punch.badge, punch.moment);
        for (const Punch& punch : twice_)
            ledger.MayBeStoredTwice(Installation::kClock, punch.badge, punch.moment, PunchLedger::Precision::Minute);
    }

  protected:
    virtual bool Reached(Point point, const Installation& install) = 0;
    // Moves what the clocks let go of so far from held_ to handed_.
    virtual void Settle() = 0;
    virtual void Release() = 0;
    void LetGo(size_t count) {
        for (size_t i = 0; i < count && !held_.empty(); ++i) {
            handed_.push_back(held_.front());
            held_.erase(held_.begin());
        }
    }

    std::vector<Punch> held_;
    std::vector<Punch> handed_;
    // Stored, and still held by its clock at the kill: the next run may store it again.
    std::vector<Punch> twice_;
    Point point_ = Point::MidTransfer;
    bool reached_ = false;
};

// A ZON terminal, made for each run with what it still holds.
template <typename Terminal>
class ZonFamily : public Family {
  public:
    explicit ZonFamily(bool tcp) { held_ = ZonPunches(tcp); }
    bool Emptied() override { return held_.empty() || (terminal_ && terminal_->Done()); }

  protected:
    void Release() override { terminal_.reset(); }
    std::unique_ptr<Terminal> terminal_;
};

// --- ZON on a direct serial line, host mode: the terminal calls in and lets
// go of its punches at the final EOT.

class ZonSerialFamily : public ZonFamily<test::SimulatedZonTerminal> {
  public:
    ZonSerialFamily() : ZonFamily(false) {}
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(1, test::kSerial, test::kHost);
    }
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool) override {
        line_ = &line;
        opened_ = RowsStarting(install, "Open Comm");
        attached_ = false;
        settled_ = false;
        if (held_.empty()) return;
        test::SimulatedZonTerminal::Options options;
        options.clockName = Installation::kClock;
        for (const Punch& punch : held_) options.punches.push_back(punch.raw);
        terminal_ = std::make_unique<test::SimulatedZonTerminal>(options);
    }
    void Serve(const Installation& install) override {
        if (!terminal_) return;
        if (!attached_ && RowsStarting(install, "Open Comm") > opened_) {
            // What the program sent while setting the line up is not for the terminal.
            line_->ReadAvailable();
            terminal_->Attach(*line_);
            attached_ = true;
        }
        // The program empties its input once the line is set up: a call that
        // came before is not heard, so the terminal calls again until answered.
        if (attached_ && terminal_->Sent().empty() && Steady::now() - calledAt_ > 300ms) {
            calledAt_ = Steady::now();
            terminal_->CallIn();
        }
    }

  protected:
    bool Reached(Point point, const Installation&) override {
        if (!terminal_) return false;
        switch (point) {
            // The end marker is out; the program's EOT has not reached the terminal.
            case Point::Unanswered: return terminal_->Sent().size() == held_.size() + 2 && !terminal_->Done();
            case Point::EndOfCall: return terminal_->Done();
            default: return false;
        }
    }
    void Settle() override {
        if (!terminal_ || settled_ || !terminal_->Done()) return;
        settled_ = true;
        LetGo(held_.size());
    }

  private:
    test::PseudoTerminal* line_ = nullptr;
    int opened_ = 0;
    bool attached_ = false;
    bool settled_ = false;
    Steady::time_point calledAt_{};
};

// --- ZON over TCP, host mode: the terminal calls the program's host port and
// lets go of each punch at its acknowledgement.

class ZonTcpFamily : public ZonFamily<test::SimulatedTcpZonTerminal> {
  public:
    ZonTcpFamily() : ZonFamily(true) {}
    const char* SessionRow() const override { return "Ethernet Host Mode"; }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(1, test::kEthernet, test::kHost);
        // A loopback address of this process's own, so parallel runs do not meet.
        address_ = test::OwnLoopback(79);
        install.SetRegistryValue(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue, address_);
    }
    void BeginRun(const Installation&, test::PseudoTerminal&, bool first) override {
        moved_ = 0;
        if (held_.empty()) return;
        test::SimulatedTcpZonTerminal::Options options;
        options.clockName = Installation::kClock;
        for (const Punch& punch : held_) options.punches.push_back(punch.raw);
        // Calls again until the starting program listens.
        options.redialPauseMs = 20;
        // The ACK of a punch in the middle is never taken: the terminal hangs up instead.
        if (first && point_ == Point::Unanswered) {
            options.drop = test::SimulatedTcpZonTerminal::Drop::InsteadOfAck;
            options.dropAt = held_.size() / 2;
        }
        terminal_ = std::make_unique<test::SimulatedTcpZonTerminal>(options);
        terminal_->CallIn(address_, ZonEthManager::kHostPort);
    }

  protected:
    bool Reached(Point point, const Installation&) override {
        if (!terminal_) return false;
        switch (point) {
            case Point::MidTransfer: return terminal_->AcknowledgedPunches() >= static_cast<int>(held_.size() / 2);
            case Point::Unanswered: return terminal_->DroppedCall();
            case Point::EndOfCall: return terminal_->Finished();
            default: return false;
        }
    }
    void Settle() override {
        if (!terminal_) return;
        const size_t acknowledged = static_cast<size_t>(terminal_->AcknowledgedPunches());
        LetGo(acknowledged - moved_);
        moved_ = acknowledged;
    }

  private:
    std::string address_;
    size_t moved_ = 0;
};

// --- ATS units 1 and 2 on an RS-485 line, host mode: a unit lets go of a
// punch at its acknowledgement.

class AtsRs485Family : public Family {
  public:
    static constexpr int kUnits = 2;
    static constexpr int kPerUnit = 2;

    AtsRs485Family() {
        for (int unit = 1; unit <= kUnits; ++unit) {
            for (int i = 0; i < kPerUnit; ++i) {
                const int minute = unit * 10 + i;
                const std::string stamp = "24031509" + std::to_string(minute);
                const int64_t badge = 1000 + unit;
                held_.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 9, minute, 0),
                                 test::SimulatedAtsClock::ESeriesPunch(i % 2 ? 5 : 1, std::to_string(badge), stamp,
                                                                       "10")});
            }
        }
    }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(2, test::kLan, test::kHost);
        // No hours update: the punches are what is counted here.
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        auto company = dao::Database::Open((install.Work() / "company3.mdb").string());
        company->Execute("DELETE FROM PollT");
        for (int unit = 1; unit <= kUnits; ++unit)
            company->Execute("INSERT INTO PollT (LocationID, LocationName, LocationPhone, SelectToDial, DialTime) "
                             "VALUES (" + std::to_string(unit) + ", 'Unit " + std::to_string(unit) +
                             "', 'direct', -1, 0.5)");
    }
    void BeginRun(const Installation&, test::PseudoTerminal& line, bool first) override {
        holdBack_ = first && point_ == Point::Unanswered;
        heldBack_ = false;
        seen_.clear();
        // held_ is in unit order: each unit takes its own punches still held.
        units_.clear();
        for (int unit = 1; unit <= kUnits; ++unit) {
            test::SimulatedAtsClock::Options options;
            options.unit = unit;
            for (const Punch& punch : held_)
                if (punch.badge == 1000 + unit) options.packets.push_back(punch.raw);
            units_.push_back({std::make_unique<test::SimulatedAtsClock>(options), options.packets.size(), 0});
        }
        peer_ = std::make_unique<test::PseudoTerminalPeer>(line, [this](const std::string& bytes) {
            if (heldBack_) return std::string();
            // The first acknowledgement for unit 2 is held back, its punch not let go of.
            seen_ += bytes;
            const std::string ack{0x01, '!', static_cast<char>(32 + 2), 0x06, 0x04};
            if (holdBack_ && seen_.find(ack) != std::string::npos) {
                heldBack_ = true;
                return std::string();
            }
            if (seen_.size() > 8) seen_.erase(0, seen_.size() - 8);
            std::string answer;
            for (auto& unit : units_) answer += unit.clock->Receive(bytes);
            return answer;
        });
    }
    bool Emptied() override {
        for (const auto& unit : units_)
            if (unit.clock->PacketsLeft() != 0) return false;
        return true;
    }

  protected:
    bool Reached(Point point, const Installation&) override {
        switch (point) {
            case Point::MidTransfer: return Taken(1) >= 1;
            case Point::Unanswered: return heldBack_;
            case Point::EndOfCall: return Emptied();
            default: return false;
        }
    }
    void Release() override {
        peer_.reset();
        units_.clear();
    }
    void Settle() override {
        for (size_t u = 0; u < units_.size(); ++u) {
            const size_t taken = Taken(u);
            auto& unit = units_[u];
            // The unit's punches held are in order: let go of the first `taken - moved`.
            for (size_t i = unit.moved; i < taken; ++i) {
                const int64_t badge = 1000 + static_cast<int64_t>(u) + 1;
                for (auto it = held_.begin(); it != held_.end(); ++it) {
                    if (it->badge != badge) continue;
                    handed_.push_back(*it);
                    held_.erase(it);
                    break;
                }
            }
            unit.moved = taken;
        }
    }

  private:
    size_t Taken(size_t unit) const {
        return unit < units_.size() ? units_[unit].packets - units_[unit].clock->PacketsLeft() : 0;
    }

    struct Unit {
        std::unique_ptr<test::SimulatedAtsClock> clock;
        size_t packets = 0;
        size_t moved = 0;
    };
    std::vector<Unit> units_;
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
    bool holdBack_ = false;
    bool heldBack_ = false;
    std::string seen_;
};

// --- ZON terminals 1 and 2 on an RS-485 line, host mode: a terminal lets go
// of a punch at its ACK, and after a reset sends the punch it holds under the
// new sequence number.

class ZonRs485Family : public Family {
  public:
    ZonRs485Family() { held_ = ZonPunches(true); }
    void Arrange(const Installation& install) override { install.WriteParameterFile(1, test::kLan, test::kHost); }
    void BeginRun(const Installation&, test::PseudoTerminal& line, bool first) override {
        terminals_ = std::make_unique<test::SimulatedRs485Terminal>();
        // Odd punches to terminal 1, even ones to terminal 2.
        for (size_t i = 0; i < held_.size(); ++i) {
            const int id = held_[i].badge == 1001 ? 1 : 2;
            auto& station = terminals_->Stations().contains(id) ? terminals_->At(id) : terminals_->AddStation(id);
            station.QueuePunch(held_[i].raw);
        }
        // The ACK of the second terminal's second punch never reaches it.
        if (first && point_ == Point::Unanswered) terminals_->At(2).LoseAckAfter(1);
        peer_ = std::make_unique<test::PseudoTerminalPeer>(
            line, [this](const std::string& bytes) { return terminals_->Receive(bytes); });
    }
    bool Emptied() override {
        for (const auto& [id, station] : terminals_->Stations())
            if (station->HasPending()) return false;
        return true;
    }

  protected:
    bool Reached(Point point, const Installation&) override {
        switch (point) {
            case Point::MidTransfer: return Delivered() >= held_.size() / 2;
            case Point::Unanswered: return terminals_->At(2).AckLost();
            case Point::EndOfCall: return Emptied();
            default: return false;
        }
    }
    void Release() override {
        peer_.reset();
        terminals_.reset();
    }
    void Settle() override {
        if (!terminals_) return;
        for (const auto& [id, station] : terminals_->Stations()) {
            for (const std::string& raw : station->Delivered()) {
                const auto it = std::find_if(held_.begin(), held_.end(), [&](const Punch& p) { return p.raw == raw; });
                if (it == held_.end()) continue;
                handed_.push_back(*it);
                held_.erase(it);
            }
        }
    }

  private:
    size_t Delivered() const {
        size_t delivered = 0;
        for (const auto& [id, station] : terminals_->Stations()) delivered += station->Delivered().size();
        return delivered;
    }

    std::unique_ptr<test::SimulatedRs485Terminal> terminals_;
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
};

// --- TC100/TC200 on a serial line, automatic polling: each of three
// poll-list entries is one download from the clock, with new punches each
// time; the clock lets go of a punch once it sent it in a batch. The first
// download's first batch holds a line that does not read.

class TcSerialFamily : public Family {
  public:
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(10, test::kSerial, test::kPoll);
        // The demo's three entries are the one clock on the line.
        dao::Database::Open((install.Work() / "company3.mdb").string())->Execute("UPDATE PollT SET LocationPhone = '1'");
    }
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool first) override {
        DueSoon(install);
        first_ = first;
        stopped_ = false;
        sentBefore_ = 0;
        clock_ = std::make_unique<test::SimulatedTcClock>();
        for (const Punch& punch : held_) clock_->AddPunchLine(punch.raw);
        clock_->onRequest = [this](const std::string& keyword) { OnRequest(keyword); };
        peer_ = std::make_unique<test::PseudoTerminalPeer>(line, [this](const std::string& bytes) {
            clock_->Send(bytes);
            return clock_->Receive();
        });
    }
    bool Emptied() override { return clock_->PunchesLeft() == 0; }
    const char* SessionRow() const override { return "Start Call"; }

  protected:
    bool Reached(Point point, const Installation& install) override {
        // The last entry's download is imported.
        if (point == Point::EndOfCall) return RowsStarting(install, "Start of data transfer") >= 3;
        return stopped_;
    }
    void Release() override {
        peer_.reset();
        clock_.reset();
    }
    void Settle() override {
        if (!clock_) return;
        const auto& sent = clock_->Sent();
        for (; sentBefore_ < sent.size(); ++sentBefore_) {
            for (auto it = held_.begin(); it != held_.end(); ++it) {
                if (it->raw != sent[sentBefore_]) continue;
                handed_.push_back(*it);
                held_.erase(it);
                break;
            }
        }
    }

  private:
    static constexpr size_t kNew[] = {23, 12, 7};
    static constexpr const char* kUnreadable = "(1,1001,2403xx,060400,1)";

    // Inside the serving timer, before the clock answers. A kill point is
    // taken at a request, so the program has read every batch sent before it;
    // the request goes unanswered.
    void OnRequest(const std::string& keyword) {
        if (reached_ || stopped_) {
            clock_->silentOn.insert(keyword);
            return;
        }
        if (first_) {
            if ((point_ == Point::MidTransfer && keyword == "kqnewdata" && clock_->Batches() == 1) ||
                (point_ == Point::NextClock && keyword == "kqnewcount" && downloads_ == 1)) {
                stopped_ = true;
                clock_->silentOn.insert(keyword);
                return;
            }
        }
        if (first_ && keyword == "kqnewcount" && downloads_ < std::size(kNew)) {
            for (size_t i = 0; i < kNew[downloads_]; ++i, ++made_) {
                if (downloads_ == 0 && i == 3) {
                    clock_->AddPunchLine(kUnreadable);
                    // A moment no punch has; the ledger finds the line by its text.
                    held_.push_back({1001, classlib::DateTimeSerial(2024, 3, 1, 0, 0, 0), kUnreadable});
                }
                const OleDate when = classlib::DateTimeSerial(2024, 3, 15, 6, made_, 0);
                const int64_t badge = 1001 + made_ % 2;
                const size_t before = clock_->Held().size();
                clock_->AddPunch(static_cast<int32_t>(badge), when, 1);
                held_.push_back({badge, when, clock_->Held()[before]});
            }
            ++downloads_;
        }
    }

    std::unique_ptr<test::SimulatedTcClock> clock_;
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
    bool first_ = false;
    bool stopped_ = false;
    size_t downloads_ = 0;
    int made_ = 0;
    size_t sentBefore_ = 0;
};

// --- ATS unit 1 on a serial line, automatic polling with the classic
// protocol: the clock lets go of a punch at its acknowledgement.

class AtsSerialFamily : public Family {
  public:
    // Few: a packet takes this protocol some 3.5 s.
    static constexpr int kPunches = 3;
    static constexpr size_t kAckedAtKill = 2;

    AtsSerialFamily() {
        for (int i = 0; i < kPunches; ++i) {
            const int64_t badge = 1001 + i % 2;
            held_.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 7, i, 0),
                             test::SimulatedAtsClock::ESeriesPunch(i % 2 ? 5 : 1, std::to_string(badge),
                                                                   "24031507" + TwoDigits(i), "10")});
        }
    }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(2, test::kSerial, test::kPoll);
        // No hours update: the punches are what is counted here.
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        OneEntry(install, 1);
    }
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool first) override {
        DueSoon(install);
        line_ = &line;
        killItself_ = first && point_ == Point::Acknowledged;
        test::SimulatedAtsClock::Options options;
        for (const Punch& punch : held_) options.packets.push_back(punch.raw);
        clock_ = std::make_unique<test::SimulatedAtsClock>(options);
        packets_ = held_.size();
        moved_ = 0;
        pollsAtKill_ = -1;
        peer_ = std::make_unique<test::PseudoTerminalPeer>(line, [this](const std::string& bytes) { return Take(bytes); });
    }
    // The acknowledgement's write ends the program at once: nothing it does
    // after the acknowledgement comes before the kill.
    pid_t Start(const Installation& install) override {
        if (!killItself_) return install.Start();
        ::setenv("LD_PRELOAD", QV_KILL_AFTER_WRITE, 1);
        ::setenv("QV_KILL_AFTER_WRITE", "0121210604", 1);  // ACK from unit 1
        ::setenv("QV_KILL_AFTER_COUNT", std::to_string(kAckedAtKill).c_str(), 1);
        const pid_t child = install.Start();
        for (const char* name : {"LD_PRELOAD", "QV_KILL_AFTER_WRITE", "QV_KILL_AFTER_COUNT"}) ::unsetenv(name);
        return child;
    }
    bool Emptied() override { return clock_->PacketsLeft() == 0; }

  protected:
    bool Reached(Point point, const Installation&) override {
        switch (point) {
            case Point::Acknowledged: {
                // What the program wrote before it died reaches the clock.
                if (const std::string answer = Take(line_->ReadAvailable()); !answer.empty()) line_->Write(answer);
                return Taken() >= kAckedAtKill;
            }
            // The program asks for the next packet after that.
            case Point::MidTransfer: return pollsAtKill_ >= 0 && clock_->DataPolls() > pollsAtKill_;
            default: return false;
        }
    }
    void Release() override {
        peer_.reset();
        clock_.reset();
    }
    void Settle() override {
        if (!clock_) return;
        LetGo(Taken() - moved_);
        moved_ = Taken();
    }

  private:
    size_t Taken() const { return packets_ - clock_->PacketsLeft(); }
    std::string Take(const std::string& bytes) {
        if (bytes.empty()) return {};
        const std::string answer = clock_->Receive(bytes);
        if (pollsAtKill_ < 0 && Taken() >= kAckedAtKill) pollsAtKill_ = clock_->DataPolls();
        return answer;
    }

    test::PseudoTerminal* line_ = nullptr;
    bool killItself_ = false;
    std::unique_ptr<test::SimulatedAtsClock> clock_;
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
    size_t packets_ = 0;
    size_t moved_ = 0;
    int pollsAtKill_ = -1;
};

// --- HandPunch readers 1 and 2 on an RS-485 line, host mode: a reader keeps
// the record it sent until its next "M", also while the program restarts.
// Reader 1 holds two records, reader 2 six.

class HandPunchRs485Family : public Family {
  public:
    HandPunchRs485Family() {
        for (int reader = 1; reader <= 2; ++reader) {
            for (int i = 0; i < (reader == 1 ? 2 : 6); ++i) {
                const uint32_t badge = static_cast<uint32_t>(3000 + reader * 10 + i);
                data_[badge] = test::SimulatedHandReader::PunchData(static_cast<uint8_t>(reader), badge, 0x11);
                // Every record of the simulated readers is of 20 October 2009, 12:24.
                held_.push_back({badge, classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0),
                                 "Hex: " + Globals::ToHexText(data_[badge])});
            }
        }
    }
    void Arrange(const Installation& install) override { install.WriteParameterFile(3, test::kLan, test::kHost); }
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool first) override {
        readers_ = std::make_unique<test::SimulatedHandReader>(std::vector<int>{1, 2}, false);
        if (!first && !kept_.empty()) readers_->readers = kept_;
        else
            for (const Punch& punch : held_) readers_->readers[Reader(punch)].records.push_back(data_[punch.badge]);
        for (int reader = 1; reader <= 2; ++reader) given_[reader] = readers_->readers[reader].records.size();
        if (first && point_ == Point::LockedStore)
            lock_ = std::make_unique<test::HeldWriteLock>(install.ClockDatabase(), 24 * 3600 * 1000);
        // The day's backup file cannot be written (a folder stands in its place): the punch is given up at once.
        for (const auto& day : DayFiles(install)) {
            if (first && point_ == Point::BadPunchKept) std::filesystem::create_directories(day);
            else std::filesystem::remove_all(day);
        }
        killItself_ = first && point_ == Point::BadPunchKept;
        readers_->Attach(line);
    }
    pid_t Start(const Installation& install) override {
        if (!killItself_) return install.Start();
        ::setenv("LD_PRELOAD", QV_KILL_AFTER_WRITE, 1);
        ::setenv("QV_KILL_AFTER_SYNC", "BADPUNCH.TXT", 1);
        const pid_t child = install.Start();
        for (const char* name : {"LD_PRELOAD", "QV_KILL_AFTER_SYNC"}) ::unsetenv(name);
        return child;
    }
    bool Emptied() override { return readers_->readers[1].records.empty() && readers_->readers[2].records.empty(); }
    const char* SessionRow() const override { return "Open Comm RSI LAN Mode"; }
    // A reader counts as asked from its record's store on: one it still holds, stored, comes again as new.
    void Killed(const Installation& install) override {
        if (!readers_) return;
        std::set<int64_t> stored;
        try {
            auto db = dao::Database::Open(install.ClockDatabase().string(), true);
            for (auto rs = db->OpenRecordset("SELECT [Card ID] FROM [Clock Data Table]"); !rs->Eof(); rs->MoveNext())
                stored.insert(static_cast<int64_t>(classlib::Val(rs->Field(0))));
        } catch (const std::exception&) {
            return;
        }
        for (int reader = 1; reader <= 2; ++reader) {
            const auto& on = readers_->readers.at(reader);
            if (!on.sent || on.records.empty()) continue;
            for (const Punch& punch : held_)
                if (data_[punch.badge] == on.records.front() && stored.count(punch.badge)) twice_.push_back(punch);
        }
    }

  protected:
    bool Reached(Point point, const Installation& install) override {
        switch (point) {
            // Reader 1, emptied, is polled again: no record is on the line, reader 2 holds more.
            case Point::MidTransfer: return readers_->CountOf(1, 'M') > 2;
            // A record sent (its reader keeps it) has its line in the clock's archive: it waits for the database next.
            case Point::LockedStore:
                return (readers_->readers.at(1).sent || readers_->readers.at(2).sent || Taken(1) + Taken(2) >= 1) &&
                       !test::ReadFile(Archive(install)).empty();
            case Point::BadPunchKept: return !test::ReadFile(install.BadPunchFile()).empty();
            default: return false;
        }
    }
    void Release() override {
        // The readers outlive the program: what each sent and holds is there for the next run.
        if (readers_) kept_ = readers_->readers;
        readers_.reset();
        lock_.reset();
    }
    void Settle() override {
        if (!readers_) return;
        for (int reader = 1; reader <= 2; ++reader) {
            for (size_t taken = Taken(reader); taken > 0; --taken) {
                const auto it = std::find_if(held_.begin(), held_.end(), [&](const Punch& p) { return Reader(p) == reader; });
                handed_.push_back(*it);
                held_.erase(it);
            }
            given_[reader] = readers_->readers[reader].records.size();
        }
    }

  private:
    static int Reader(const Punch& punch) { return static_cast<int>(punch.badge / 10 % 10); }
    static std::filesystem::path Archive(const Installation& install) {
        return install.ClockDatabase().parent_path() / (std::string(Installation::kClock) + ".ARC");
    }
    // "mmdd000A.TCD" of today and tomorrow (a run across midnight) beside the clock database.
    static std::vector<std::filesystem::path> DayFiles(const Installation& install) {
        std::vector<std::filesystem::path> days;
        for (const time_t at : {std::time(nullptr), std::time(nullptr) + 24 * 3600}) {
            std::tm local{};
            localtime_r(&at, &local);
            days.push_back(install.ClockDatabase().parent_path() /
                           (TwoDigits(local.tm_mon + 1) + TwoDigits(local.tm_mday) + "000A.TCD"));
        }
        return days;
    }
    size_t Taken(int reader) const { return given_.at(reader) - readers_->readers.at(reader).records.size(); }

    std::map<int64_t, std::string> data_;
    std::map<int, size_t> given_;
    std::unique_ptr<test::SimulatedHandReader> readers_;
    std::map<int, test::SimulatedHandReader::Reader> kept_;
    std::unique_ptr<test::HeldWriteLock> lock_;
    bool killItself_ = false;
};

// --- A wand in its download station on a serial line, automatic polling:
// the wand lets go of its records when the program clears it.

class WandSerialFamily : public Family {
  public:
    WandSerialFamily() {
        for (int i = 0; i < 8; ++i) {
            const int64_t badge = 1001 + i % 2;
            held_.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 8, i, 0),
                             R"("4","03/15/24","08:)" + TwoDigits(i) + R"(:00","","00012101","1","E)" +
                                 std::to_string(badge) + R"(","D10","J77")"});
        }
    }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(4, test::kSerial, test::kPoll);
        OneEntry(install, 1);
    }
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool) override {
        DueSoon(install);
        test::SimulatedWand::Options options;
        for (const Punch& punch : held_) options.data += punch.raw + "\r\n";
        // Several packets, so that a kill can come between them.
        options.packetSize = 64;
        wand_ = std::make_unique<test::SimulatedWand>(line, options);
    }
    void Serve(const Installation&) override {
        if (wand_) wand_->Serve();
    }
    bool Emptied() override { return held_.empty() || wand_->Cleared(); }

  protected:
    bool Reached(Point point, const Installation&) override {
        if (point == Point::EndOfCall) return wand_->Cleared();
        return point == Point::MidTransfer && wand_->DataPacketsSent() >= 2 && !wand_->Cleared();
    }
    void Release() override { wand_.reset(); }
    void Settle() override {
        if (wand_ && wand_->Cleared()) LetGo(held_.size());
    }

  private:
    std::unique_ptr<test::SimulatedWand> wand_;
};

// --- Clocks behind the makers' SDKs, simulated inside the program. The
// child is this test program running the program's entry, with the SDK
// simulator's clocks made from a file of the working folder that keeps what
// they let go of (a cleared log, punches marked old) across the kill. Held,
// a clock stops at its point (writes kHeldMarker and answers nothing more)
// until the kill comes.

constexpr const char* kHeldMarker = "KillClockHeld.txt";

void HoldForTheKill(const std::filesystem::path& work) {
    test::WriteFile(work / kHeldMarker, "");
    // Bounded, should the kill not come.
    for (const auto until = Steady::now() + 60s; Steady::now() < until;) std::this_thread::sleep_for(10ms);
}

// Starts a child of this test program that runs its test
// KillRestartChild.DISABLED_<test> on the installation, in the program's place.
pid_t StartTestChild(const Installation& install, const std::string& test, bool hold) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const std::string errors = install.Errors().string();
    if (!std::freopen(errors.c_str(), "a", stderr) || !std::freopen(errors.c_str(), "a", stdout)) ::_exit(126);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QVCOMM_REGISTRY", (install.Work() / "registry.ini").c_str(), 1);
    ::setenv("QV_KILL_WORK", install.Work().c_str(), 1);
    if (hold) ::setenv("QV_KILL_HOLD", "1", 1);
    // The child runs its one test whatever share of the tests ctest gave this one.
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    const std::string filter = "--gtest_filter=KillRestartChild.DISABLED_" + test;
    ::execl("/proc/self/exe", "qv_session_test", filter.c_str(), "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
    ::_exit(127);
}

// In the child: the working folder, and the program's entry run on it as its
// command line would, with `started` once its window runs its loop.
std::filesystem::path ChildFolder() {
    const char* work = std::getenv("QV_KILL_WORK");
    return work ? work : "";
}
bool ChildHolds() {
    return std::getenv("QV_KILL_HOLD") != nullptr;
}
void RunChildProgram(const std::function<void()>& started) {
    const std::filesystem::path folder = ChildFolder();
    MyStatic::InstallInformation().Load((folder / "program").string(), folder.string());
    InstallInformation::SetCommandLine(folder.string());
    MainForm::Instance().ParameterFilePath = folder / "program" / "qvcomm.dta";
    QObject context;
    std::function<void()> once = [&] {
        if (QThread::currentThread()->loopLevel() == 0) {
            QTimer::singleShot(1, &context, once);
            return;
        }
        started();
    };
    QTimer::singleShot(0, &context, once);
    EXPECT_EQ(modStartup::Main(), 0);
}

class SdkFamily : public Family {
  public:
    void BeginRun(const Installation&, test::PseudoTerminal&, bool first) override {
        hold_ = first && point_ == Point::Held;
    }
    pid_t Start(const Installation& install) override { return StartTestChild(install, test_, hold_); }
    const char* SessionRow() const override { return sessionRow_; }

  protected:
    SdkFamily(const char* test, const char* sessionRow) : test_(test), sessionRow_(sessionRow) {}
    bool Reached(Point point, const Installation& install) override {
        return point == Point::Held && std::filesystem::exists(install.Work() / kHeldMarker);
    }
    void Release() override {}

  private:
    const char* test_;
    const char* sessionRow_;
    bool hold_ = false;
};

// Fingerprint clocks on Ethernet, polled or hosted: the demo's second and
// third poll-list entries hold punches, the first none. A clock lets go of
// its punches when it clears its log; held, it stops at its first clear.

constexpr const char* kZkemCleared = "KillZkemCleared.txt";
// Present: each run's time starts in the minute after the one the run began in, as a start
// that ran into the next minute.
constexpr const char* kZkemLate = "KillZkemLate.txt";

// The child's time. Its entries are due in the minute it starts, and that minute lasts for the
// program until it first reaches a clock: an Auto whose start runs into the next minute still
// polls today, not tomorrow. Late, the child's time starts at the next minute.
class DialMinuteClock final : public classlib::Clock {
  public:
    explicit DialMinuteClock(bool late) {
        const auto now = std::chrono::system_clock::now();
        if (late) shift_ = std::chrono::floor<std::chrono::minutes>(now) + 1min - now;
        last_ = std::chrono::floor<std::chrono::minutes>(now + shift_) + 1min - 1ms;
    }
    std::chrono::system_clock::time_point WallNow() const override {
        const auto now = std::chrono::system_clock::now() + shift_;
        return reached_ ? now : std::min(now, last_);
    }
    std::chrono::steady_clock::time_point SteadyNow() const override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::nanoseconds d) override {
        if (d.count() > 0) std::this_thread::sleep_for(d);
    }
    std::chrono::system_clock::time_point Minute() const { return std::chrono::floor<std::chrono::minutes>(last_); }
    void Reached() { reached_ = true; }

  private:
    std::chrono::system_clock::duration shift_{0};
    std::chrono::system_clock::time_point last_;
    bool reached_ = false;
};

std::string ZkemKey(int entry) {
    return sdk::SimulatedZkem::NetworkKey("127.0.0.1", 4001 + entry);
}

std::vector<Punch> ZkemPunches(int entry) {
    std::vector<Punch> punches;
    for (int i = 0; entry > 1 && i < 4; ++i)
        punches.push_back({1001 + i % 2, classlib::DateTimeSerial(2024, 3, 15, 9, entry * 10 + i, 0), ""});
    return punches;
}

TEST(KillRestartChild, DISABLED_Fingerprint) {
    const std::filesystem::path folder = ChildFolder();
    ASSERT_FALSE(folder.empty());
    const std::string cleared = test::ReadFile(folder / kZkemCleared);
    DialMinuteClock time(std::filesystem::exists(folder / kZkemLate));
    const classlib::ScopedClock scopedTime(time);
    Installation::EntriesDueAt(folder, time.Minute());
    for (int entry = 1; entry <= 3; ++entry) {
        const std::string key = ZkemKey(entry);
        const auto device = frmCZKEM::Simulator().AddDevice(key);
        for (const int32_t badge : {1001, 1002}) {
            sdk::ZkUser& user = device->users[badge];
            user.badge = badge;
            user.name = "Badge " + std::to_string(badge);
        }
        const std::vector<Punch> punches = ZkemPunches(entry);
        if (punches.empty()) continue;
        if (cleared.find(key + "\n") == std::string::npos) {
            for (const Punch& punch : punches) {
                sdk::ZkAttendance attendance;
                attendance.badge = std::to_string(punch.badge);
                attendance.year = classlib::Year(punch.moment);
                attendance.month = classlib::Month(punch.moment);
                attendance.day = classlib::Day(punch.moment);
                attendance.hour = classlib::Hour(punch.moment);
                attendance.minute = classlib::Minute(punch.moment);
                device->AddPunch(attendance);
            }
        }
        device->onCall = [folder, key, hold = ChildHolds(), &time](const std::string& member) mutable {
            time.Reached();
            if (member != "ClearGLog") return;
            if (std::exchange(hold, false)) HoldForTheKill(folder);
            test::WriteFile(folder / kZkemCleared, key + "\n", true);
        };
    }
    RunChildProgram([] {});
}

class FingerprintFamily : public SdkFamily {
  public:
    explicit FingerprintFamily(bool host, bool late = false)
        : SdkFamily("Fingerprint", host ? "Open: " : "Start CommLoop"), host_(host), late_(late) {
        for (int entry = 1; entry <= 3; ++entry)
            for (const Punch& punch : ZkemPunches(entry)) held_.push_back(punch);
    }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(5, test::kEthernet, host_ ? test::kHost : test::kPoll);
        // The clocks are the child's own.
        std::filesystem::remove(install.Work() / frmCZKEM::kDevicesFile);
        // Each run makes its entries due (DialMinuteClock).
        if (late_) test::WriteFile(install.Work() / kZkemLate, "");
        work_ = install.Work();
    }
    bool Emptied() override { return Cleared() == 2; }

  protected:
    bool Reached(Point point, const Installation& install) override {
        // The first clocks were read and cleared; nothing is stored yet.
        if (point == Point::MidTransfer)
            return RowsStarting(install, "Polling Branch Office") > 0 && StoredRows(install) == 0;
        return SdkFamily::Reached(point, install);
    }
    void Settle() override {
        const std::string cleared = test::ReadFile(work_ / kZkemCleared);
        for (int entry = 2; entry <= 3; ++entry) {
            if (cleared.find(ZkemKey(entry) + "\n") == std::string::npos || moved_.count(entry)) continue;
            moved_.insert(entry);
            for (const Punch& punch : ZkemPunches(entry)) {
                const auto it = std::find_if(held_.begin(), held_.end(), [&](const Punch& p) {
                    return p.badge == punch.badge && p.moment == punch.moment;
                });
                handed_.push_back(*it);
                held_.erase(it);
            }
        }
    }

  private:
    int Cleared() {
        Settle();
        return static_cast<int>(moved_.size());
    }

    bool host_;
    bool late_;
    std::filesystem::path work_;
    std::set<int> moved_;
};

// A D-Series clock on USB, called (the program has no automatic start for
// the family, so the child clicks Call): badges 1 up, a minute apart. The
// clock lets go of a punch when it marks it old; held, it stops in the middle
// of its download.

constexpr const char* kDSeriesMarked = "KillDSeriesMarked.txt";
constexpr int kDSeriesPunches = 8;

classlib::OleDate DSeriesMoment(int i) {
    return classlib::DateTimeSerial(2024, 3, 15, 8, i, 0);
}

class KeptAnvizSdk : public sdk::SimulatedAnvizSdk {
  public:
    // A download in several batches; held (ChildHolds), the clock stops in its second.
    explicit KeptAnvizSdk(std::filesystem::path work, int punches = kDSeriesPunches, int batchSize = 2,
                          bool holds = ChildHolds())
        : work_(std::move(work)) {
        BatchSize = batchSize;
        auto& usb = AddUsbClock(1);
        const int marked = std::atoi(test::ReadFile(work_ / kDSeriesMarked).c_str());
        for (int i = 0; i < punches; ++i) {
            const std::string stamp = classlib::CompositeFormat("{0:yyyy/MM/dd HH:mm:ss}", DSeriesMoment(i));
            (i < marked ? usb.oldPunches : usb.newPunches).push_back({i + 1, 0, 0, stamp});
        }
        OnCall = [this, hold = holds, batches = 0](const std::string& call) mutable {
            if (hold && call.rfind("CKT_GetClockingRecordProgress", 0) == 0 && ++batches == 2) HoldForTheKill(work_);
        };
    }
    int32_t CKT_ClearClockingRecord(int32_t deviceId, int32_t mode, int32_t count) override {
        const int32_t result = SimulatedAnvizSdk::CKT_ClearClockingRecord(deviceId, mode, count);
        // On the disk at once: the clock does not forget what it marked.
        const auto kept = work_ / (std::string(kDSeriesMarked) + ".new");
        test::WriteFile(kept, std::to_string(Registered(deviceId)->oldPunches.size()));
        std::filesystem::rename(kept, work_ / kDSeriesMarked);
        return result;
    }

  private:
    std::filesystem::path work_;
};

TEST(KillRestartChild, DISABLED_DSeries) {
    ASSERT_FALSE(ChildFolder().empty());
    KeptAnvizSdk clock(ChildFolder());
    sdk::AnvizSdk::SetProvider(&clock);
    TermPoll::SetModalHandler([](TermPoll& list) { list.PollSelections(); });
    RunChildProgram([] { MainForm::Instance().CallButton_Click(); });
    sdk::AnvizSdk::SetProvider(nullptr);
}

class DSeriesFamily : public SdkFamily {
  public:
    static constexpr int kUsb = 5;
    static constexpr int kManual = 1;

    explicit DSeriesFamily(const char* test = "DSeries", int punches = kDSeriesPunches)
        : SdkFamily(test, "Start Call"), punches_(punches) {
        for (int i = 0; i < punches; ++i) held_.push_back({i + 1, DSeriesMoment(i), ""});
    }
    void Arrange(const Installation& install) override {
        install.WriteParameterFile(11, kUsb, kManual);
        OneEntry(install, 1);
        work_ = install.Work();
        // The program would put the demo's clocks in place of the child's.
        std::filesystem::remove(work_ / sdk::SimulatedAnvizSdk::kClocksFile);
    }
    bool Emptied() override { return Marked() == punches_; }

  protected:
    void Settle() override {
        LetGo(static_cast<size_t>(Marked()) - moved_);
        moved_ = static_cast<size_t>(Marked());
    }

  private:
    int Marked() const { return std::atoi(test::ReadFile(work_ / kDSeriesMarked).c_str()); }

    std::filesystem::path work_;
    size_t moved_ = 0;
    int punches_;
};

// --- The batch import of a large punch file (a D-Series download of 3,000
// punches, marked old on the clock before the import), killed at a point
// inside it: the start-up recovery goes on from the count kept with the rows.

constexpr int kImportPunches = 3000;

TEST(KillRestartChild, DISABLED_DSeriesImport) {
    const std::filesystem::path folder = ChildFolder();
    ASSERT_FALSE(folder.empty());
    KeptAnvizSdk clock(folder, kImportPunches, 500, false);
    sdk::AnvizSdk::SetProvider(&clock);
    if (const char* at = std::getenv("QV_KILL_IMPORT_AT"); at && ChildHolds()) {
        const bool stop = std::getenv("QV_STOP_IMPORT") != nullptr;
        Transfer::ImportPointHook = [folder, stop, wanted = std::atoi(at), seen = 0](Transfer::ImportPoint point,
                                                                                      int32_t) mutable {
            // Between two groups: before the second group, the first one stored.
            if (static_cast<int>(point) != wanted || (point == Transfer::ImportPoint::BetweenGroups && ++seen != 2))
                return;
            if (!stop) HoldForTheKill(folder);
            // The program's stop, as a service manager sends it; the marker says when.
            test::WriteFile(folder / kHeldMarker, "");
            ::raise(SIGTERM);
        };
    }
    TermPoll::SetModalHandler([](TermPoll& list) { list.PollSelections(); });
    RunChildProgram([] { MainForm::Instance().CallButton_Click(); });
    Transfer::ImportPointHook = nullptr;
    sdk::AnvizSdk::SetProvider(nullptr);
}

class DSeriesImportFamily : public DSeriesFamily {
  public:
    // Stopping, the program sends itself SIGTERM at the point instead of waiting for the kill.
    explicit DSeriesImportFamily(bool stop = false) : DSeriesFamily("DSeriesImport", kImportPunches), stop_(stop) {}
    void BeginRun(const Installation& install, test::PseudoTerminal& line, bool first) override {
        DSeriesFamily::BeginRun(install, line, first);
        first_ = first;
    }
    pid_t Start(const Installation& install) override {
        if (!first_) return DSeriesFamily::Start(install);
        const Transfer::ImportPoint at = point_ == Point::GroupStored     ? Transfer::ImportPoint::GroupStored
                                         : point_ == Point::BetweenGroups ? Transfer::ImportPoint::BetweenGroups
                                                                          : Transfer::ImportPoint::BeforeFinish;
        ::setenv("QV_KILL_IMPORT_AT", std::to_string(static_cast<int>(at)).c_str(), 1);
        if (stop_) ::setenv("QV_STOP_IMPORT", "1", 1);
        const pid_t child = StartTestChild(install, "DSeriesImport", true);
        ::unsetenv("QV_KILL_IMPORT_AT");
        ::unsetenv("QV_STOP_IMPORT");
        return child;
    }

  protected:
    bool Reached(Point, const Installation& install) override {
        return std::filesystem::exists(install.Work() / kHeldMarker);
    }

  private:
    bool first_ = false;
    bool stop_;
};

struct KillRow {
    const char* family;
    Point point;
    std::function<std::unique_ptr<Family>()> make;
    // Why the row is disabled: a loss or double the program still has.
    const char* disabled = nullptr;
};

void PrintTo(const KillRow& row, std::ostream* out) { *out << row.family << "_" << Name(row.point); }

// Serves the clocks of this process for one turn.
void Turn() {
    events::DoEvents();
    std::this_thread::sleep_for(1ms);
}

bool Exited(pid_t child, int& status) { return ::waitpid(child, &status, WNOHANG) == child; }

::testing::AssertionResult Conserved(Family& family, const Installation& install, bool withSummary) {
    PunchLedger ledger;
    family.Account(ledger);
    return test::LedgerHolds(ledger, install, withSummary);
}

class KillRestartTest : public ::testing::TestWithParam<KillRow> {};

TEST_P(KillRestartTest, EachPunchEndsOnceAfterAKillAndARestart) {
    const KillRow& row = GetParam();
    std::unique_ptr<Installation> installed;
    std::unique_ptr<Family> family;
    // A new line for each run: a pseudo-terminal takes its settings only a few times.
    std::unique_ptr<test::PseudoTerminal> line;
    const auto start = [&](bool first) {
        line = std::make_unique<test::PseudoTerminal>();
        installed->MapPort(line->SlavePath());
        family->BeginRun(*installed, *line, first);
        return family->Start(*installed);
    };
    const auto context = [&] {
        return "event log:\n" + test::Joined(test::LogRows(installed->Log())) +
               "standard error:\n" + test::ReadFile(installed->Errors());
    };

    // The first run, killed at the point. A run that never came there in its
    // time (its call came past its due time, or a peer starved of the processor
    // answered too late for the program) runs once more on a fresh installation,
    // the call due later.
    auto firstStart = Steady::now();
    pid_t child = 0;
    int status = 0;
    bool exited = false, reached = false;
    // (One that ended of itself is not tried again: that is the program's doing.)
    for (int attempt = 0; attempt < 2 && !reached && (attempt == 0 || !exited); ++attempt) {
        if (attempt > 0)
            std::cout << "[ kill     ] " << row.family << " at " << Name(row.point) << ": the point was not reached ("
                      << test::Outcome(status) << "), once more" << std::endl;
        gDueLater = attempt > 0 ? 10 : 0;
        family.reset();
        installed = std::make_unique<Installation>(
            std::string("kill-") + row.family + "-" + Name(row.point) + (attempt > 0 ? "-again" : ""), true);
        ASSERT_TRUE(installed->Made());
        family = row.make();
        family->Arrange(*installed);
        gDueLater = 0;
        family->Arm(row.point);
        firstStart = Steady::now();
        child = start(true);
        status = 0;
        exited = false;
        for (const auto started = Steady::now(); Steady::now() - started < kRunLimit;) {
            if ((exited = Exited(child, status))) {
                // Killed by itself at the point (see AtsSerialFamily).
                reached = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && family->AtKillPoint(*installed);
                break;
            }
            family->Serve(*installed);
            if ((reached = family->AtKillPoint(*installed))) break;
            Turn();
        }
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        if (reached) family->Killed(*installed);
        family->EndRun();
    }
    const Installation& install = *installed;
    ASSERT_TRUE(reached) << "the kill point was not reached in two runs; " << test::Outcome(status) << "\n"
                         << context();
    const int storedAtKill = StoredRows(install);
    const auto killedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - firstStart);
    const auto secondStart = Steady::now();

    // The second run: the start-up recovery and the clocks' next call, then
    // SIGTERM once the session has begun and holds every punch.
    const int sessions = RowsStarting(install, family->SessionRow());
    child = start(false);
    exited = false;
    bool finished = false;
    auto lastLook = Steady::now();
    for (const auto started = Steady::now(); Steady::now() - started < kRunLimit;) {
        if ((exited = Exited(child, status))) break;
        family->Serve(install);
        if (Steady::now() - lastLook > 50ms) {
            lastLook = Steady::now();
            finished = family->Emptied() && RowsStarting(install, family->SessionRow()) > sessions &&
                       Conserved(*family, install, false);
            if (finished) break;
        }
        Turn();
    }
    const auto collected = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - secondStart);
    std::chrono::milliseconds stopTook{0};
    if (!exited) {
        const auto stopped = Steady::now();
        ::kill(child, SIGTERM);
        while (!(exited = Exited(child, status)) && Steady::now() - stopped < kStopLimit) Turn();
        stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - stopped);
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    family->EndRun();
    std::cout << "[ kill     ] " << row.family << " at " << Name(row.point) << ": killed after "
              << killedAfter.count() << " ms with " << storedAtKill << " rows stored; the restart stored "
              << StoredRows(install) << " in " << collected.count() << " ms, SIGTERM took " << stopTook.count()
              << " ms" << std::endl;

    EXPECT_TRUE(finished) << "the restart did not collect what was left\n" << context();
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::Outcome(status) << " " << stopTook.count() << " ms after SIGTERM\n" << context();
    EXPECT_TRUE(Conserved(*family, install, true)) << context();
}

template <typename F>
std::unique_ptr<Family> Make() {
    return std::make_unique<F>();
}

const KillRow kRows[] = {
    {"ZonSerialHost", Point::Unanswered, Make<ZonSerialFamily>},
    {"ZonSerialHost", Point::EndOfCall, Make<ZonSerialFamily>},
    {"ZonSerialHost", Point::FirstRowStored, Make<ZonSerialFamily>},
    {"ZonTcpHost", Point::MidTransfer, Make<ZonTcpFamily>},
    {"ZonTcpHost", Point::Unanswered, Make<ZonTcpFamily>},
    {"ZonTcpHost", Point::EndOfCall, Make<ZonTcpFamily>},
    {"ZonRs485Host", Point::MidTransfer, Make<ZonRs485Family>},
    {"ZonRs485Host", Point::Unanswered, Make<ZonRs485Family>},
    {"AtsRs485Host", Point::MidTransfer, Make<AtsRs485Family>},
    {"AtsRs485Host", Point::Unanswered, Make<AtsRs485Family>},
    {"AtsRs485Host", Point::EndOfCall, Make<AtsRs485Family>},
    {"TcSerialAuto", Point::MidTransfer, Make<TcSerialFamily>},
    {"TcSerialAuto", Point::NextClock, Make<TcSerialFamily>},
    {"TcSerialAuto", Point::EndOfCall, Make<TcSerialFamily>},
    {"TcSerialAuto", Point::FirstRowStored, Make<TcSerialFamily>},
    {"AtsSerialAuto", Point::Acknowledged, Make<AtsSerialFamily>},
    {"AtsSerialAuto", Point::MidTransfer, Make<AtsSerialFamily>},
    {"AtsSerialAuto", Point::FirstRowStored, Make<AtsSerialFamily>},
    {"HandPunchRs485Host", Point::MidTransfer, Make<HandPunchRs485Family>},
    {"HandPunchRs485Host", Point::LockedStore, Make<HandPunchRs485Family>},
    {"HandPunchRs485Host", Point::BadPunchKept, Make<HandPunchRs485Family>},
    {"WandSerialAuto", Point::MidTransfer, Make<WandSerialFamily>},
    {"WandSerialAuto", Point::FirstRowStored, Make<WandSerialFamily>},
    {"WandSerialAuto", Point::EndOfCall, Make<WandSerialFamily>},
    {"FingerprintAuto", Point::Held, [] { return std::make_unique<FingerprintFamily>(false); }},
    {"FingerprintAuto", Point::MidTransfer, [] { return std::make_unique<FingerprintFamily>(false); }},
    {"FingerprintAuto", Point::FirstRowStored, [] { return std::make_unique<FingerprintFamily>(false); }},
    {"FingerprintAutoNextMinute", Point::MidTransfer, [] { return std::make_unique<FingerprintFamily>(false, true); }},
    {"FingerprintHost", Point::Held, [] { return std::make_unique<FingerprintFamily>(true); }},
    {"DSeriesUsbCall", Point::Held, Make<DSeriesFamily>},
    {"DSeriesUsbCall", Point::FirstRowStored, Make<DSeriesFamily>},
    {"DSeriesLargeImport", Point::GroupStored, Make<DSeriesImportFamily>},
    {"DSeriesLargeImport", Point::BetweenGroups, Make<DSeriesImportFamily>},
    {"DSeriesLargeImport", Point::BeforeFinish, Make<DSeriesImportFamily>},
};

INSTANTIATE_TEST_SUITE_P(Families, KillRestartTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<KillRow>& info) {
                             return std::string(info.param.disabled ? "DISABLED_" : "") + info.param.family + "_" +
                                    Name(info.param.point);
                         });

// SIGTERM once the first group of a large import is stored: the import stops
// before the next group and says so, the program ends with status 0 within
// the stop's limit, and the next start stores the rest, each punch once.
TEST(KillRestartStop, ASigtermInsideALargeImportStopsItThereAndTheRestartStoresTheRest) {
    Installation install("stop-DSeriesLargeImport", true);
    ASSERT_TRUE(install.Made());
    DSeriesImportFamily family(true);
    family.Arrange(install);
    family.Arm(Point::GroupStored);
    const auto context = [&] {
        return "event log:\n" + test::Joined(test::LogRows(install.Log())) + "standard error:\n" +
               test::ReadFile(install.Errors());
    };
    std::unique_ptr<test::PseudoTerminal> line;
    const auto start = [&](bool first) {
        line = std::make_unique<test::PseudoTerminal>();
        install.MapPort(line->SlavePath());
        family.BeginRun(install, *line, first);
        return family.Start(install);
    };
    const auto stopWithin = [&](pid_t child, int& status) {
        for (const auto stopped = Steady::now(); Steady::now() - stopped < kStopLimit;)
            if (Exited(child, status)) return true;
            else Turn();
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return false;
    };

    pid_t child = start(true);
    int status = 0;
    bool stopped = false;
    for (const auto started = Steady::now(); !stopped && Steady::now() - started < kRunLimit;) {
        if ((stopped = family.AtKillPoint(install))) break;
        if (Exited(child, status)) break;
        Turn();
    }
    ASSERT_TRUE(stopped) << "the stop was not reached; " << test::Outcome(status) << "\n" << context();
    EXPECT_TRUE(stopWithin(child, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::Outcome(status) << "\n" << context();
    family.EndRun();
    const int storedAtStop = StoredRows(install);
    EXPECT_GT(storedAtStop, 0);
    EXPECT_LT(storedAtStop, kImportPunches);
    EXPECT_EQ(RowsStarting(install, "Import stopped by the close"), 1) << context();

    // The next start's recovery stores the rest.
    const int sessions = RowsStarting(install, family.SessionRow());
    child = start(false);
    bool finished = false;
    for (const auto started = Steady::now(); !finished && Steady::now() - started < kRunLimit;) {
        if (Exited(child, status)) break;
        finished = family.Emptied() && RowsStarting(install, family.SessionRow()) > sessions &&
                   Conserved(family, install, false);
        Turn();
    }
    ::kill(child, SIGTERM);
    EXPECT_TRUE(stopWithin(child, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::Outcome(status);
    family.EndRun();
    EXPECT_TRUE(finished) << "the restart did not store the rest\n" << context();
    EXPECT_TRUE(Conserved(family, install, true)) << context();
}

}  // namespace
}  // namespace qv
