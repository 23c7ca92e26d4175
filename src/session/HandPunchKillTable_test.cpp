// HandPunch readers let go of a record only at their next normal request, and
// no road asks a reader for that before the record's row is on the disk. The
// table: each road (the call, the Ethernet host round, the RS-485 frame loop)
// with one reader and with a loop of readers (the later ones hold the most),
// stopped or failed at one point of the record's way to the disk. A kill is
// the working folder as it stood at that moment (CrashImage), a power cut the
// same cut back to what the syncs had put on the disk (SyncedLengths); the
// readers keep what they held. After the row, a sound disk and the next
// session (after a restart where the process ended) take the rest. In every
// row the punch ledger holds: each punch once in the database or
// BADPUNCH.TXT, or still on its reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiStoredPunches.h"
#include "core/EventLog.h"
#include "platform/dao/Database.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/PunchSync.h"
#include "session/CommDisplay.h"
#include "session/CrashImage_test.h"
#include "session/HandPunchReaders_test.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedHandReader.h"
#include "tests/support/SyncedLengths.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdk::SimulatedRsiSdk;
using test::SimulatedHandReader;

constexpr int kHandPunch = 3;
constexpr int kLan = 3;
constexpr int kEthernet = 4;
// The moment of every punch the simulated readers make.
const classlib::OleDate kReaderMoment = classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0);

enum class Road { Call, HostRound, FrameLoop };
// Where the way of a record to the disk is broken.
enum class Point {
    KillAfterSent,      // kill -9: the reader sent a record, its row is not committed
    KillAfterCommit,    // kill -9: the row is committed, its sync not ended
    EndInSyncWait,      // End while the sync is held
    SigtermInSyncWait,  // SIGTERM while the sync is held
    HeldDisk,           // the disk holds every sync a while, then goes on
    FailedSync,         // the sync fails; two more sessions on that disk
    LostReply,          // a reply with a record is lost on the way
    PowerCut,           // a power cut while a sync is held
    // A badge's two punches at one moment with the same key (a twin) where the
    // old key of a record would take one for the other:
    TwinLostReply,     // the reply with the second is lost (on RS-485 spoilt; there the department differs)
    TwinOtherEntry,    // the second on another entry's reader of the same address, its reply lost
    TwinLaterSession,  // the second made after the first was fetched, its reply lost in the next session
    EndInLockWait,     // End while the second waits for a clock database another program holds locked
    LunchInLockWait,   // a lunch record (two rows) and End while the database is locked after its first row
    EarlierVersion,    // a clock database of the earlier version, a reader holding a record it stored; a kill
    KeylessVersion,    // the same of a version that kept no keys of the records it stored
    // End as the reader holds its second record, stored; then another way reaches it:
    RoadSwitch,       // the other road (the call after the host round, or the other way round)
    DepartmentAdded,  // a clerk gives the reader a department in RsiDepartments.txt
    LineMoved,        // the line on COM3, End again as it holds the third, then back on COM2
    EntryRewritten,   // the entry written with its port ("10.0.0.1:3001")
    // The twin (the third record) never reaches the database in the first session:
    ReaderMoved,       // its reply is lost, End; the reader then at another address (a reader without a row)
    KillAfterLostTwin, // its reply is lost, and a kill
    KillInLockWait,    // it waits for a database another program holds locked, and a kill
    NowhereToNote,     // it waits for the locked database, End, and RsiKeptPunches.txt cannot be written
    HeldNowhereToNote, // End as the reader holds its second, stored, the database locked and the notes unwritable
    CopyPutBack,       // the same with notes written; the database put back from a copy made before; a kill after the twin came
};
using Row = std::tuple<Road, bool /*loop*/, Point>;
std::string Name(Road road);
std::string Name(Point point);
void PrintTo(Road road, std::ostream* os);
void PrintTo(Point point, std::ostream* os);

std::string Name(Road road) {
    switch (road) {
        case Road::Call: return "Call";
        case Road::HostRound: return "HostRound";
        default: return "FrameLoop";
    }
}
std::string Name(Point point) {
    switch (point) {
        case Point::KillAfterSent: return "KillAfterSent";
        case Point::KillAfterCommit: return "KillAfterCommit";
        case Point::EndInSyncWait: return "EndInSyncWait";
        case Point::SigtermInSyncWait: return "SigtermInSyncWait";
        case Point::HeldDisk: return "HeldDisk";
        case Point::FailedSync: return "FailedSync";
        case Point::LostReply: return "LostReply";
        case Point::TwinLostReply: return "TwinLostReply";
        case Point::TwinOtherEntry: return "TwinOtherEntry";
        case Point::TwinLaterSession: return "TwinLaterSession";
        case Point::EndInLockWait: return "EndInLockWait";
        case Point::LunchInLockWait: return "LunchInLockWait";
        case Point::EarlierVersion: return "EarlierVersion";
        case Point::KeylessVersion: return "KeylessVersion";
        case Point::RoadSwitch: return "RoadSwitch";
        case Point::DepartmentAdded: return "DepartmentAdded";
        case Point::LineMoved: return "LineMoved";
        case Point::EntryRewritten: return "EntryRewritten";
        case Point::ReaderMoved: return "ReaderMoved";
        case Point::KillAfterLostTwin: return "KillAfterLostTwin";
        case Point::KillInLockWait: return "KillInLockWait";
        case Point::NowhereToNote: return "NowhereToNote";
        case Point::HeldNowhereToNote: return "HeldNowhereToNote";
        case Point::CopyPutBack: return "CopyPutBack";
        default: return "PowerCut";
    }
}

void PrintTo(Road road, std::ostream* os) { *os << Name(road); }
void PrintTo(Point point, std::ostream* os) { *os << Name(point); }

// The disk under the punches' syncs: it passes them (through the kernel),
// holds them until released, or fails them.
class TestDisk {
  public:
    enum class Mode { Pass, Hold, Fail };
    // Syncs pass whatever the mode until `from` says the mode begins.
    explicit TestDisk(Mode mode, std::function<bool()> from = nullptr) : mode_(mode), from_(std::move(from)) {
        PunchSync::SetSyncForTest([this](int fd) {
            if (from_ && from_()) from_ = nullptr;
            switch (from_ ? Mode::Pass : mode_) {
                case Mode::Pass: return ::fdatasync(fd) == 0 ? 0 : errno;
                case Mode::Fail: return EIO;
                default:
                    if (held_.empty() && onHold) onHold();
                    held_.push_back({fd, test::SyncedLengths::Began(fd)});
                    return PunchSync::kHeld;
            }
        });
    }
    ~TestDisk() {
        Release(Mode::Pass);
        PunchSync::SetSyncForTest(nullptr);
    }
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;

    // Ends the held syncs (well, unless `then` fails) and treats the next ones so.
    void Release(Mode then) {
        mode_ = then;
        if (held_.empty()) return;
        const int result = then == Mode::Fail ? EIO : 0;
        if (result == 0)
            for (const auto& [fd, length] : held_)
                if (::fdatasync(fd) == 0) test::SyncedLengths::Ended(fd, length);
        held_.clear();
        PunchSync::EndHeldForTest(result);
    }
    bool Holding() const { return !held_.empty(); }
    // Called as a sync is held while none was.
    std::function<void()> onHold;

  private:
    Mode mode_;
    std::function<bool()> from_;
    // Each held sync's file and the length it covers.
    std::vector<std::pair<int, off_t>> held_;
};

// The hand-reader SDK simulated, counting the records its readers send (not
// their resends) and losing the replies it is told to.
struct CountingRsiSdk : SimulatedRsiSdk {
    std::function<void(int32_t reader)> onSent;
    // The reader whose next reply with a record is lost (-1: none).
    int32_t loseReplyOf = -1;
    // The reply with the record sent so often, counted from 1, is lost (0: none).
    int loseReplyAt = 0;
    int sentSoFar = 0;
    // The reader asked, by channel.
    std::map<int32_t, int32_t> selected;
    // Whether a reader holds a record it sent (the fixture's view of the readers).
    std::function<bool(int32_t reader)> holdsSent;
    // Normal requests to each reader that let go of a record it sent.
    std::map<int32_t, int> lettingGo;

    int32_t rsiSetHandReader(int32_t channel, int32_t address, sdk::RsiReaderStatus& status) override {
        selected[channel] = address;
        return SimulatedRsiSdk::rsiSetHandReader(channel, address, status);
    }
    int32_t rsiGetDataLogElement(int32_t channel, sdk::RsiDataLogElement& element, int32_t flag) override {
        if (flag == 0 && holdsSent && holdsSent(selected[channel])) ++lettingGo[selected[channel]];
        const int32_t result = SimulatedRsiSdk::rsiGetDataLogElement(channel, element, flag);
        if (result != 0 || element.Type() != sdk::RsiDataLogElement::kPunch || flag != 0) return result;
        if (onSent) onSent(selected[channel]);
        if (++sentSoFar == loseReplyAt) return 2;
        if (loseReplyOf == selected[channel]) {
            loseReplyOf = -1;
            return 2;
        }
        return result;
    }
};

class HandPunchKillTableTest : public ::testing::TestWithParam<Row> {
  protected:
    HandPunchKillTableTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
        zon.clock.SetYieldStep(10us);
        sdk::SetRsiSdk(&rsi);
        rsi.holdsSent = [this](int32_t n) { return given_.count(n) && Sent(n); };
        if (Twin()) {
            ArrangeTwins();
            return;
        }
        // One reader with four punches, or a loop of four with 0, 1, 2 and 4.
        const std::vector<int> counts = loop() ? std::vector<int>{0, 1, 2, 4} : std::vector<int>{4};
        // The call polls readers 0 to 3 of one entry; the host modes ask readers 1 up, one an entry or address.
        const int first = road() == Road::Call && loop() ? 0 : 1;
        uint32_t badge = 5001;
        for (size_t i = 0; i < counts.size(); ++i) {
            const int n = first + static_cast<int>(i);
            addresses_.push_back(n);
            for (int k = 0; k < counts[i]; ++k, ++badge) given_[n].push_back(badge);
        }
        if (road() == Road::FrameLoop) {
            WriteParameterFile(kLan, static_cast<int>(addresses_.size()));
            frames_ = std::make_unique<SimulatedHandReader>(addresses_, false);
            for (int n : addresses_)
                for (uint32_t b : given_[n])
                    frames_->readers[n].records.push_back(SimulatedHandReader::PunchData(
                        static_cast<uint8_t>(n), b, 0x11, std::string("\x00\x00\x00\x05", 4)));
            frames_->Attach(pty);
            return;
        }
        WriteParameterFile(kEthernet, 4);
        for (int n : addresses_) {
            const std::string ip = road() == Road::Call ? "10.0.0.1" : "10.0.0." + std::to_string(n);
            auto& reader = rsi.AddSite(SimulatedRsiSdk::SocketKey(ip, 3001))[n];
            for (uint32_t b : given_[n]) reader.log.push_back(SimulatedRsiSdk::Punch(static_cast<uint8_t>(n), b, 0x01));
            if (road() == Road::HostRound || n == first) AddEntry(road() == Road::Call && loop() ? "x" : std::to_string(n), ip);
        }
    }
    ~HandPunchKillTableTest() override {
        sdk::SetRsiSdk(nullptr);
        TermPoll::SetModalHandler(previousHandler_);
    }

    bool Twin() const { return point() >= Point::TwinLostReply; }
    // One reader (two entries of one address for TwinOtherEntry) whose second
    // and third punches are a twin, or the third a lunch record.
    void ArrangeTwins() {
        constexpr uint32_t kLunch = 5002;
        if (point() == Point::TwinOtherEntry) {
            given_ = {{1, {5001, 5002}}, {2, {5002, 5003}}};
        } else if (point() == Point::LunchInLockWait) {
            given_ = {{1, {5001, kLunch, 5003}}};
            lunch_ = kLunch;
        } else if (point() == Point::EarlierVersion || point() == Point::KeylessVersion) {
            given_ = {{1, {5001, 5002, 5003, 5004}}};
        } else {
            given_ = {{1, {5001, 5002, 5002, 5003}}};
        }
        for (const auto& [n, badges] : given_) addresses_.push_back(n);
        if (road() == Road::FrameLoop) {
            WriteParameterFile(kLan, 1);
            frames_ = std::make_unique<SimulatedHandReader>(addresses_, false);
            // On the line the twin is of another department.
            int department = 5;
            for (uint32_t b : given_[1])
                frames_->readers[1].records.push_back(SimulatedHandReader::PunchData(
                    1, b, 0x11, std::string("\x00\x00\x00", 3) + static_cast<char>(department++)));
            frames_->Attach(pty);
            return;
        }
        WriteParameterFile(kEthernet, 4);
        for (const auto& [n, badges] : given_) {
            const auto [ip, address] = Where(n);
            auto& reader = rsi.AddSite(SimulatedRsiSdk::SocketKey(ip, 3001))[address];
            for (uint32_t b : badges)
                reader.log.push_back(SimulatedRsiSdk::Punch(static_cast<uint8_t>(address), b, b == lunch_ ? 0x02 : 0x01));
            // The entry's number is its reader's address; two entries of one name would leave one out of the poll list.
            AddEntry(std::to_string(address), ip, "Entry " + std::to_string(n));
        }
    }
    // Where the fixture's reader n is reached: its site's address and its own.
    std::pair<std::string, int> Where(int n) const {
        if (!movedTo_.empty()) return {movedTo_, n};
        if (point() == Point::TwinOtherEntry) return {"10.0.0." + std::to_string(n), 1};
        return {road() == Road::Call ? "10.0.0.1" : "10.0.0." + std::to_string(n), n};
    }

    Road road() const { return std::get<0>(GetParam()); }
    bool loop() const { return std::get<1>(GetParam()); }
    Point point() const { return std::get<2>(GetParam()); }

    // Port 2, pauses of 1 second, `readers` readers on the line.
    void WriteParameterFile(int method, int readers, int port = 2) const {
        zon.install.folder.WriteTextFile("qvcomm.dta", std::to_string(port) + "," + std::to_string(method) +
                                                           ",1,\"NONE\",\"NONE\",\"ATE1Q0V1X4S0=1\",\"Quorivel 3.0\",1,1,\"Acme\"," +
                                                           std::to_string(readers) + "," + std::to_string(kHandPunch) +
                                                           ",1.1,#FALSE#\r\n");
    }
    void AddEntry(const std::string& id, const std::string& phone, const std::string& name = "") const {
        test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id},
                                     {"LocationName", name.empty() ? "Entry " + id : name},
                                     {"LocationPhone", phone},
                                     {"SelectToDial", -1},
                                     {"DialTime", classlib::TimeSerial(11, 0, 0)}});
    }

    // One session of the road (or of `via`): a call to its end, or a host session that End ends.
    void Session(const std::function<void(MainForm&)>& before = nullptr, std::optional<Road> via = std::nullopt) {
        const Road way = via.value_or(road());
        test::RunProgram([&](MainForm& form) {
            if (before) before(form);
            events::Timer end(kHostSessionMs);
            end.SetAutoReset(false);
            end.Elapsed.Connect([] { MainForm::Instance().EndButton_Click(); });
            if (way == Road::Call) {
                form.CallButton_Click();
            } else {
                end.Start();
                form.HostBeginButton_Click();
            }
            ended = std::chrono::steady_clock::now();
            shown = form.Comm1Display->Text();
        });
    }

    // --- the readers ---
    size_t Held(int n) {
        return road() == Road::FrameLoop ? frames_->readers[n].records.size() : SdkReader(n).log.size();
    }
    bool Sent(int n) { return road() == Road::FrameLoop ? frames_->readers[n].sent : SdkReader(n).sent; }
    SimulatedRsiSdk::Reader& SdkReader(int n) {
        const auto [ip, address] = Where(n);
        return rsi.FindSite(SimulatedRsiSdk::SocketKey(ip, 3001))->at(address);
    }
    // What the readers hold now, at a kill; the function puts it back (they
    // outlive a kill of the program). A stored record a reader holds may be stored again.
    std::function<void()> ReadersNow() {
        twice_ = test::HeldAtTheKill(zon, given_, [this](int n) { return Held(n); }, [this](int n) { return Sent(n); });
        if (road() == Road::FrameLoop) {
            // The killed program's frames reach no reader: each keeps all it holds, its last reply too.
            for (auto& [n, reader] : frames_->readers) reader.silent = true;
            return [this] {
                for (auto& [n, reader] : frames_->readers) reader.silent = false;
            };
        }
        std::map<int, SimulatedRsiSdk::Reader> held;
        for (int n : addresses_) held[n] = SdkReader(n);
        return [this, held] {
            for (const auto& [n, reader] : held) SdkReader(n) = reader;
        };
    }
    // A kill now: the working folder and the readers as they stand (`readers` puts them back).
    void KillNow(test::CrashImage& image, std::function<void()>& readers) {
        image.Take();
        readers = ReadersNow();
    }
    // After the killed run: the folder and the readers as the kill left them.
    static void AsKilled(test::CrashImage& image, const std::function<void()>& readers) {
        ASSERT_TRUE(image.Taken());
        image.PutBack();
        readers();
    }
    // The normal requests ("M", flag 0) so far that let a reader go of a record it sent.
    std::map<int, int> NormalRequests() const {
        if (road() != Road::FrameLoop) return {rsi.lettingGo.begin(), rsi.lettingGo.end()};
        std::map<int, int> count;
        for (const auto& [address, command] : frames_->Frames())
            if (command == 'M') ++count[address];
        // The first "M" to a reader lets go of nothing, each later one of a record until it is empty.
        for (auto& [n, requests] : count) requests = std::clamp(requests - 1, 0, static_cast<int>(given_.at(n).size()));
        return count;
    }
    // Records sent so far (not resends).
    int SentRecords() const {
        if (road() != Road::FrameLoop) return sentRecords_;
        int sent = 0;
        std::map<int, int> normal;
        // Each "M" to a reader that still had records sent one.
        for (const auto& [address, command] : frames_->Frames())
            if (command == 'M' && normal[address]++ < static_cast<int>(given_.at(address).size())) ++sent;
        return sent;
    }
    int FirstWithPunches() const {
        for (const auto& [n, badges] : given_)
            if (!badges.empty()) return n;
        return -1;
    }
    size_t Given() const {
        size_t all = 0;
        for (const auto& [n, badges] : given_) all += badges.size();
        return all;
    }

    // --- where the punches are ---
    bool InDatabaseOrBadPunch(uint32_t badge) const { return test::InDatabaseOrBadPunch(zon, badge); }
    size_t Stored() const { return zon.company.StoredPunches().size(); }
    // The rows of `punches`, and one more for each record stored that its reader held at a kill.
    void ExpectStored(size_t punches) const {
        EXPECT_GE(Stored(), punches) << shown << testing::PrintToString(zon.LogRows());
        EXPECT_LE(Stored(), punches + twice_.size()) << shown << testing::PrintToString(zon.LogRows());
    }
    ::testing::AssertionResult Conserved() {
        test::AccountReaders(ledger, zon, kReaderMoment, given_, [this](int n) { return Held(n); },
                             [this](int n) { return Sent(n); }, [this](uint32_t badge) { return badge == lunch_ ? 2 : 1; },
                             [this](int n, size_t i) { return twice_.count({n, i}) > 0; });
        EventLog::Flush();
        ledger.ReadDatabase(zon.clockDatabase);
        ledger.ReadBadPunchFile(zon.install.folder.File("BADPUNCH.TXT"));
        ledger.ReadEventLog(zon.install.folder.File("TCLOG.MDB"));
        auto holds = ledger.Holds();
        if (!holds) holds << "\n" << ledger.Summary();
        ledger.ClearState();
        return holds;
    }

    static constexpr int kHostSessionMs = 60000;
    // The record sent (counted from 1) at which the row breaks the way.
    static constexpr int kAtRecord = 3;

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    test::PseudoTerminal pty;
    CountingRsiSdk rsi;
    std::unique_ptr<SimulatedHandReader> frames_;
    // The address the readers were moved to, if any.
    std::string movedTo_;
    test::PunchLedger ledger;
    std::vector<int> addresses_;
    std::map<int, std::vector<uint32_t>> given_;
    // Reader n's punch i, stored and held by its reader at a kill.
    std::set<std::pair<int, size_t>> twice_;
    int sentRecords_ = 0;
    // The badge of the lunch record (two rows), if any.
    uint32_t lunch_ = 0;
    std::chrono::steady_clock::time_point ended;
    // The communications display when the session returned.
    std::string shown;

  private:
    TermPoll::ModalHandler previousHandler_;
};

TEST_P(HandPunchKillTableTest, EachPunchOnceInTheDatabaseOrBadPunchOrStillOnItsReader) {
    const Point at = point();
    if (at == Point::LostReply) {
        // The first reply with a record of the reader holding the most.
        if (road() == Road::FrameLoop) frames_->readers[addresses_.back()].badChecksums = 1;
        else rsi.loseReplyOf = addresses_.back();
    }
    std::optional<test::SyncedLengths> lengths;
    if (at == Point::PowerCut) lengths.emplace(zon.install.folder.Path());
    test::CrashImage image(zon.install.folder.Path());
    std::function<void()> readersAtTheCut;
    std::optional<TestDisk> disk;
    std::unique_ptr<events::Timer> watch;
    std::optional<std::chrono::steady_clock::time_point> stopped, heldSince;
    std::map<int, int> requestsAtTheHold, requestsWhileHeld;
    bool storedAtTheKill = false;

    const bool holds = at != Point::KillAfterSent && at != Point::FailedSync && at != Point::LostReply;
    // The syncs from the one of a record's row on: with one reader its third record's, or for
    // the power cut its last's (the request that would find it empty must wait too); in a
    // loop the second reader's first. A failing disk fails from the first record's.
    const int from = at == Point::FailedSync ? 1 : loop() ? 2 : at == Point::PowerCut ? 4 : 3;
    disk.emplace(at == Point::FailedSync ? TestDisk::Mode::Fail : holds ? TestDisk::Mode::Hold : TestDisk::Mode::Pass,
                 [this, from] { return SentRecords() >= from; });
    // The requests so far, as the program asks for the sync that is held (its record's row is committed).
    disk->onHold = [&] {
        if (!stopped) requestsAtTheHold = NormalRequests();
    };
    const auto kill = [&] {
        image.Take();
        if (lengths) lengths->CutBack(zon.install.folder.Path(), image.InImageOf(zon.install.folder.Path()));
        readersAtTheCut = ReadersNow();
    };
    // A kill right after reader n sent its record, whose row is not committed yet.
    const auto killAfterSent = [&](int n) {
        stopped = std::chrono::steady_clock::now();
        storedAtTheKill = Held(n) > 0 && InDatabaseOrBadPunch(given_[n][given_[n].size() - Held(n)]);
        kill();
    };
    rsi.onSent = [&](int32_t n) {
        ++sentRecords_;
        if (at == Point::KillAfterSent && !stopped && sentRecords_ == kAtRecord) killAfterSent(n);
    };
    const auto watchTheWay = [&] {
        if (stopped) return;
        if (at == Point::KillAfterSent) {
            // The frame loop: the reply came inside the program's wait for it.
            if (road() == Road::FrameLoop && SentRecords() == kAtRecord) killAfterSent(frames_->Frames().back().first);
            return;
        }
        if (!holds || !disk->Holding()) return;
        if (!heldSince) heldSince = std::chrono::steady_clock::now();
        // Long enough for a session that would go on to have asked again.
        if (std::chrono::steady_clock::now() - *heldSince < 300ms) return;
        stopped = std::chrono::steady_clock::now();
        requestsWhileHeld = NormalRequests();
        for (auto& [n, count] : requestsWhileHeld) count -= requestsAtTheHold[n];
        switch (at) {
            case Point::EndInSyncWait: MainForm::Instance().EndButton_Click(); break;
            case Point::SigtermInSyncWait: MainForm::Instance().StopSignal_Received(SIGTERM); break;
            case Point::KillAfterCommit:
            case Point::PowerCut:
                kill();
                disk->Release(TestDisk::Mode::Pass);
                break;
            default: disk->Release(TestDisk::Mode::Pass); break;
        }
    };
    Session([&](MainForm&) {
        watch = std::make_unique<events::Timer>(1);
        watch->Elapsed.Connect(watchTheWay);
        watch->Start();
    });
    watch.reset();

    if (at != Point::FailedSync && at != Point::LostReply) {
        ASSERT_TRUE(stopped) << "the row's point was not reached; " << SentRecords() << " records sent\n"
            << testing::PrintToString(zon.LogRows()) << "\n" << shown;
    }
    if (at == Point::KillAfterSent) {
        EXPECT_FALSE(storedAtTheKill) << "the kill came after the commit";
    }
    if (at == Point::EndInSyncWait || at == Point::SigtermInSyncWait) {
        EXPECT_LT(ended - *stopped, 5s);
    }
    if (holds) {
        // While held, no reader let go of a record it sent; but the first record's sync may have
        // ended before the hold, and its reader let go of it.
        for (const auto& [n, badges] : given_)
            if (!badges.empty()) {
                EXPECT_LE(requestsWhileHeld[n], n == FirstWithPunches() ? 1 : 0) << "reader " << n << " asked for its next record";
            }
    }
    if (at == Point::HeldDisk && road() == Road::Call) {
        EXPECT_EQ(Stored(), Given()) << shown;
    }
    if (at == Point::FailedSync) {
        // Nothing reached the disk: two more sessions ask no reader for a record.
        const size_t stored = Stored();
        const int sent = SentRecords();
        Session();
        Session();
        EXPECT_EQ(SentRecords(), sent);
        EXPECT_EQ(Stored(), stored);
        // Said in the event log, not once for each reader or record refused.
        const auto rows = zon.LogRows();
        const auto said = std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.find("durable") != std::string::npos && row.find(zon.clockDatabase.string()) != std::string::npos;
        });
        EXPECT_GE(said, 1) << testing::PrintToString(rows);
        EXPECT_LE(said, 3) << testing::PrintToString(rows);
    }
    if (at == Point::LostReply) {
        EXPECT_EQ(Stored(), Given());
    }
    if (image.Taken()) {
        image.PutBack();
        readersAtTheCut();
    }
    EXPECT_TRUE(Conserved());

    // A sound disk; a new process where the last one ended.
    disk.reset();
    lengths.reset();
    disk.emplace(TestDisk::Mode::Pass);
    if (image.Taken() || at == Point::SigtermInSyncWait || at == Point::FailedSync) test::RestartProgram();
    Session();
    ExpectStored(Given());
    // A host session may end before a reader's last record, stored, is let go of.
    for (int n : addresses_) EXPECT_LE(Held(n), Sent(n) ? 1u : 0u) << "reader " << n;
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HandPunchKillTableTest,
    ::testing::Combine(::testing::Values(Road::Call, Road::HostRound, Road::FrameLoop), ::testing::Bool(),
                       ::testing::Values(Point::KillAfterSent, Point::KillAfterCommit, Point::EndInSyncWait,
                                         Point::SigtermInSyncWait, Point::HeldDisk, Point::FailedSync,
                                         Point::LostReply, Point::PowerCut)),
    [](const auto& info) {
        return Name(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Loop" : "OneReader") +
               Name(std::get<2>(info.param));
    });


// A record that comes again is the one stored only when it answers a repeat
// before any normal request since that record was taken care of, and is equal
// to it: a badge's second punch at the same moment with the same key is
// stored wherever it comes from, whatever came between, and a database of
// the earlier version stores nothing twice. Each row, then a sound session
// (after a restart where the row killed the program): every punch once.
class HandPunchTwinTableTest : public HandPunchKillTableTest {
  protected:
    // Another program's hold of the clock database's lock.
    void Lock() {
        if (!locker_) locker_ = dao::Database::Open(zon.clockDatabase.string());
        if (locker_->TransactionDepth() == 0) locker_->BeginTrans();
    }
    void Unlock() {
        if (locker_ && locker_->TransactionDepth() > 0) locker_->Rollback();
    }
    // The rows a sound run ends with.
    size_t Rows() const { return Given() + (lunch_ ? 1 : 0); }
    // End once the record sent has waited a while for the database (this long).
    void EndWhenWaited(std::function<bool()> waiting) {
        endTimer_ = std::make_unique<events::Timer>(1);
        endTimer_->Elapsed.Connect([this, waiting] {
            if (ended_ || !waiting()) return;
            if (!since_) since_ = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *since_ < 300ms) return;
            ended_ = true;
            MainForm::Instance().EndButton_Click();
        });
        endTimer_->Start();
    }

    std::shared_ptr<dao::Database> locker_;
    std::unique_ptr<events::Timer> endTimer_;
    std::optional<std::chrono::steady_clock::time_point> since_;
    bool ended_ = false;
};

TEST_P(HandPunchTwinTableTest, EachGenuinePunchOnceWhateverComesAgain) {
    bool restart = false;
    switch (point()) {
        case Point::TwinLostReply:
        case Point::TwinOtherEntry:
            if (road() == Road::FrameLoop) {
                // The reply with the second twin has a bad checksum once.
                Session([&](MainForm&) {
                    endTimer_ = std::make_unique<events::Timer>(1);
                    endTimer_->Elapsed.Connect([&] {
                        if (!ended_ && SentRecords() == 2) {
                            ended_ = true;
                            frames_->readers[1].badChecksums = 1;
                        }
                    });
                    endTimer_->Start();
                });
            } else {
                rsi.loseReplyAt = 3;
                Session();
            }
            EXPECT_EQ(Stored(), Rows()) << shown;
            break;
        case Point::TwinLaterSession: {
            // The first session fetches the first two; the reader makes the rest later.
            auto& reader = SdkReader(1);
            const auto later = std::deque<sdk::RsiDataLogElement>(reader.log.begin() + 2, reader.log.end());
            reader.log.erase(reader.log.begin() + 2, reader.log.end());
            Session();
            ASSERT_EQ(Stored(), 2u) << shown;
            SdkReader(1).log = later;
            rsi.loseReplyAt = rsi.sentSoFar + 1;
            Session();
            EXPECT_EQ(Stored(), Rows()) << shown;
            break;
        }
        case Point::EndInLockWait:
            // The second twin comes while another program holds the database.
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ == 3) Lock();
            };
            Session([&](MainForm&) { EndWhenWaited([&] { return sentRecords_ >= 3; }); });
            Unlock();
            EXPECT_EQ(Stored(), 2u) << shown;
            break;
        case Point::LunchInLockWait: {
            // The database is locked as the lunch record comes, free a moment later, and
            // locked again at the first sync after it: after its first row, were the rows apart.
            bool relocked = false;
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ == 2) Lock();
            };
            std::unique_ptr<events::Timer> free;
            PunchSync::SetSyncForTest([&](int fd) {
                if (sentRecords_ >= 2 && !relocked) {
                    relocked = true;
                    Lock();
                }
                return ::fdatasync(fd) == 0 ? 0 : errno;
            });
            Session([&](MainForm&) {
                free = std::make_unique<events::Timer>(1500);
                free->SetAutoReset(false);
                free->Elapsed.Connect([&] { Unlock(); });
                free->Start();
                EndWhenWaited([&] { return relocked; });
            });
            PunchSync::SetSyncForTest(nullptr);
            Unlock();
            EXPECT_TRUE(relocked);
            break;
        }
        case Point::EarlierVersion:
        case Point::KeylessVersion: {
            // The earlier version stored the reader's first record, which it still holds, and knew it by its key.
            auto& reader = SdkReader(1);
            const auto all = reader.log;
            reader.log.resize(1);
            Session();
            ASSERT_EQ(Stored(), 1u) << shown;
            {
                const auto database = dao::Database::Open(zon.clockDatabase.string());
                database->Execute("DROP TABLE IF EXISTS RsiReaderT");
                if (point() == Point::EarlierVersion) {
                    database->Execute("CREATE TABLE RsiStoredPunchT (Reader INTEGER NOT NULL, Badge TEXT NOT NULL, "
                                      "Moment TEXT NOT NULL, \"Punch Key\" INTEGER NOT NULL)");
                    const auto key = RsiStoredPunches::KeyOf(1, RsiClocks::RecordToText(all.front()));
                    database->Execute("INSERT INTO RsiStoredPunchT VALUES (?, ?, ?, ?)",
                                      {classlib::Variant(key->reader), classlib::Variant(key->badge),
                                       classlib::Variant(key->moment), classlib::Variant(key->punchKey)});
                }
            }
            fs::remove_all(zon.install.folder.File("ACME") / RsiStoredPunches::kKeptFile);
            SdkReader(1).log = all;
            SdkReader(1).sent = true;
            SdkReader(1).lastReply = all.front();
            // A call killed after it sent its third record.
            test::CrashImage image(zon.install.folder.Path());
            std::function<void()> readersAtTheCut;
            const int base = sentRecords_;
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ == base + 2 && !image.Taken()) KillNow(image, readersAtTheCut);
            };
            Session();
            EXPECT_EQ(Stored(), Rows()) << shown;
            AsKilled(image, readersAtTheCut);
            restart = true;
            break;
        }
        default:
            FAIL() << "not a twin row";
    }
    endTimer_.reset();
    EXPECT_TRUE(Conserved());

    if (restart) test::RestartProgram();
    Session();
    ExpectStored(Rows());
    for (int n : addresses_) EXPECT_LE(Held(n), Sent(n) ? 1u : 0u) << "reader " << n;
    EXPECT_TRUE(Conserved());
}

INSTANTIATE_TEST_SUITE_P(
    Twins, HandPunchTwinTableTest,
    ::testing::Values(Row{Road::Call, false, Point::TwinLostReply}, Row{Road::HostRound, false, Point::TwinLostReply},
                      Row{Road::FrameLoop, false, Point::TwinLostReply}, Row{Road::Call, false, Point::TwinOtherEntry},
                      Row{Road::Call, false, Point::TwinLaterSession}, Row{Road::Call, false, Point::EndInLockWait},
                      Row{Road::Call, false, Point::LunchInLockWait}, Row{Road::Call, false, Point::EarlierVersion},
                      Row{Road::Call, false, Point::KeylessVersion}),
    [](const auto& info) { return Name(std::get<0>(info.param)) + Name(std::get<2>(info.param)); });

// One reader is one, whatever road, entry text, line port or department
// reaches it, and a record that comes again is taken for the one stored only
// when the program knows that the reader was not asked since: after a kill,
// a lock, a lost reply or a failure to write, a new twin is stored. Each row
// breaks the first session where it says and changes what reaches the
// reader; the next session (after a restart where the row killed the
// program) takes the rest: every punch once.
class HandPunchReaderTableTest : public HandPunchTwinTableTest {
  protected:
    // End a while after the reader sent its `k`th record, stored, whose sync is held meanwhile.
    void EndHolding(int k) {
        rsi.onSent = [this](int32_t) { ++sentRecords_; };
        ended_ = false;
        since_.reset();
        disk_.emplace(TestDisk::Mode::Hold, [this, k] { return SentRecords() >= k; });
        endTimer_ = std::make_unique<events::Timer>(1);
        endTimer_->Elapsed.Connect([this] {
            if (ended_ || !disk_->Holding()) return;
            if (!since_) since_ = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *since_ < 300ms) return;
            ended_ = true;
            if (point() == Point::HeldNowhereToNote || point() == Point::CopyPutBack) Lock();
            // Where the notes go, a folder: nothing can be written there.
            if (point() == Point::HeldNowhereToNote) fs::create_directories(Notes());
            MainForm::Instance().EndButton_Click();
            disk_->Release(TestDisk::Mode::Pass);
        });
        endTimer_->Start();
    }
    void SessionEndedHolding(int k, std::optional<Road> via = std::nullopt) {
        Session([&](MainForm&) { EndHolding(k); }, via);
        endTimer_.reset();
        disk_.reset();
        ASSERT_TRUE(ended_) << "End did not come as the reader held its record " << k << "\n" << shown;
        EXPECT_TRUE(Conserved());
    }
    // The poll list's entries reach the readers through `phone`.
    void RewriteEntries(const std::string& phone) const {
        const auto company = dao::Database::Open(zon.install.folder.File("company3.mdb").string());
        company->Execute("UPDATE PollT SET LocationPhone = ?", {classlib::Variant(phone)});
    }
    std::vector<std::string> RowsTitled(const std::string& title) const {
        EventLog::Flush();
        std::vector<std::string> found;
        for (const std::string& row : zon.LogRows())
            if (row.find(title) != std::string::npos) found.push_back(row);
        return found;
    }
    fs::path Notes() const { return zon.install.folder.File("ACME") / RsiStoredPunches::kKeptFile; }

    std::optional<TestDisk> disk_;
};

TEST_P(HandPunchReaderTableTest, EachGenuinePunchOnceWhateverReachesTheReader) {
    // The stored records the next session's rows may hold twice, said so in the event log.
    size_t twice = 0;
    bool restart = false;
    std::optional<Road> next;
    switch (point()) {
        case Point::RoadSwitch:
            SessionEndedHolding(2);
            next = road() == Road::Call ? Road::HostRound : Road::Call;
            break;
        case Point::DepartmentAdded:
            SessionEndedHolding(2);
            zon.install.folder.WriteTextFile("RsiDepartments.txt", "1=3100 ; front door\r\n");
            restart = true;
            break;
        case Point::LineMoved:
            SessionEndedHolding(2);
            zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM3", pty.SlavePath());
            WriteParameterFile(kLan, 1, 3);
            SessionEndedHolding(3);
            WriteParameterFile(kLan, 1, 2);
            break;
        case Point::EntryRewritten:
            SessionEndedHolding(2);
            RewriteEntries("10.0.0.1:3001");
            break;
        case Point::ReaderMoved:
        case Point::KillAfterLostTwin: {
            test::CrashImage image(zon.install.folder.Path());
            std::function<void()> readersAtTheCut;
            rsi.loseReplyAt = 3;
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ != 3) return;
                if (point() == Point::KillAfterLostTwin) KillNow(image, readersAtTheCut);
                MainForm::Instance().EndButton_Click();
            };
            Session();
            ASSERT_EQ(Stored(), 2u) << shown;
            if (image.Taken()) {
                AsKilled(image, readersAtTheCut);
                restart = true;
            } else {
                // Another address: another reader to the program, which has no row of it.
                const auto reader = SdkReader(1);
                movedTo_ = "10.0.0.9";
                rsi.AddSite(SimulatedRsiSdk::SocketKey(movedTo_, 3001))[1] = reader;
                RewriteEntries(movedTo_);
            }
            break;
        }
        case Point::KillInLockWait: {
            test::CrashImage image(zon.install.folder.Path());
            std::function<void()> readersAtTheCut;
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ == 3) Lock();
            };
            Session([&](MainForm&) {
                EndWhenWaited([&] {
                    if (sentRecords_ < 3) return false;
                    if (!image.Taken()) KillNow(image, readersAtTheCut);
                    return true;
                });
            });
            Unlock();
            AsKilled(image, readersAtTheCut);
            restart = true;
            break;
        }
        case Point::NowhereToNote:
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ != 3) return;
                Lock();
                fs::create_directories(Notes());
            };
            Session([&](MainForm&) { EndWhenWaited([&] { return sentRecords_ >= 3; }); });
            Unlock();
            EXPECT_EQ(Stored(), 2u) << shown;
            fs::remove_all(Notes());
            break;
        case Point::HeldNowhereToNote:
            SessionEndedHolding(2);
            Unlock();
            fs::remove_all(Notes());
            // Its row could say nowhere that it still holds the second: the next session stores it again.
            EXPECT_EQ(RowsTitled("HandPunch reader's row not written").size(), 1u) << testing::PrintToString(zon.LogRows());
            for (const std::string& row : RowsTitled("HandPunch reader's row not written"))
                EXPECT_NE(row.find("reader 1 at 10.0.0.1:3001"), std::string::npos) << row;
            twice = 1;
            break;
        case Point::CopyPutBack: {
            // A copy of the clock database as its first record was stored; the second's row is noted beside it at End.
            const std::vector<fs::path> files{zon.clockDatabase, zon.clockDatabase.string() + "-wal"};
            const auto copyOf = [](const fs::path& file) { return fs::path(file.string() + ".copy"); };
            Session([&](MainForm&) {
                EndHolding(2);
                rsi.onSent = [&](int32_t) {
                    if (++sentRecords_ != 2) return;
                    for (const fs::path& file : files)
                        if (fs::exists(file)) fs::copy_file(file, copyOf(file), fs::copy_options::overwrite_existing);
                };
            });
            endTimer_.reset();
            disk_.reset();
            Unlock();
            ASSERT_TRUE(ended_) << shown;
            ASSERT_EQ(RowsTitled("noted beside the database").size(), 1u) << testing::PrintToString(zon.LogRows());
            for (const fs::path& file : files) {
                fs::remove(file);
                if (fs::exists(copyOf(file))) fs::rename(copyOf(file), file);
            }
            fs::remove(zon.clockDatabase.string() + "-shm");
            ASSERT_EQ(Stored(), 1u);
            // The copy's session: the second stored again (the copy lacks it), then a kill as the twin came.
            test::CrashImage image(zon.install.folder.Path());
            std::function<void()> readersAtTheCut;
            rsi.onSent = [&](int32_t) {
                if (++sentRecords_ != 3) return;
                KillNow(image, readersAtTheCut);
                MainForm::Instance().EndButton_Click();
            };
            Session();
            AsKilled(image, readersAtTheCut);
            restart = true;
            break;
        }
        default:
            FAIL() << "not a row of the readers' table";
    }
    endTimer_.reset();
    // Nothing says a note was made where none was.
    if (point() != Point::CopyPutBack) {
        EXPECT_TRUE(RowsTitled("noted beside the database").empty()) << testing::PrintToString(zon.LogRows());
    }
    if (twice == 0) {
        EXPECT_TRUE(Conserved());
    }

    if (restart) test::RestartProgram();
    Session(nullptr, next);
    EXPECT_EQ(Stored(), Rows() + twice) << shown << testing::PrintToString(zon.LogRows());
    for (int n : addresses_) EXPECT_LE(Held(n), Sent(n) ? 1u : 0u) << "reader " << n;
    if (twice == 0) {
        EXPECT_TRUE(Conserved());
    }
    if (point() == Point::ReaderMoved) {
        EXPECT_EQ(RowsTitled("HandPunch reader without a row").size(), 1u) << testing::PrintToString(zon.LogRows());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HandPunchReaderTableTest,
    ::testing::Values(Row{Road::Call, false, Point::RoadSwitch}, Row{Road::HostRound, false, Point::RoadSwitch},
                      Row{Road::Call, false, Point::DepartmentAdded}, Row{Road::HostRound, false, Point::DepartmentAdded},
                      Row{Road::FrameLoop, false, Point::DepartmentAdded}, Row{Road::FrameLoop, false, Point::LineMoved},
                      Row{Road::Call, false, Point::EntryRewritten}, Row{Road::HostRound, false, Point::EntryRewritten},
                      Row{Road::Call, false, Point::ReaderMoved}, Row{Road::Call, false, Point::KillAfterLostTwin},
                      Row{Road::HostRound, false, Point::KillAfterLostTwin}, Row{Road::Call, false, Point::KillInLockWait},
                      Row{Road::Call, false, Point::NowhereToNote}, Row{Road::Call, false, Point::HeldNowhereToNote},
                      Row{Road::Call, false, Point::CopyPutBack}),
    [](const auto& info) { return Name(std::get<0>(info.param)) + Name(std::get<2>(info.param)); });

}  // namespace
}  // namespace qv
