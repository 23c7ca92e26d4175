#pragma once
// The simulated clocks of each family that the stop tables and the stop
// sweep run the real program against: served by the test process, each
// punch accounted as handed over or still held for the punch ledger.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "session/MainForm.h"
#include "session/ProgramChild_test.h"
#include "session/StopAfterChecks_test.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedAtsClock.h"

namespace qv::test {

// Puts back what a run of the program in this process changed.
class InProcessRun {
  protected:
    ~InProcessRun() {
        if (oldRegistry_) {
            ::setenv("QVCOMM_REGISTRY", oldRegistry_->c_str(), 1);
        } else {
            ::unsetenv("QVCOMM_REGISTRY");
        }
        MainForm::Instance().ParameterFilePath = oldParameterFile_;
        SessionFamilies::Instance() = SessionFamilies();
        Globals::ClocksToPoll.reset();
        Globals::TcdWriter.reset();
        Globals::FileOpened = false;
        Globals::SessionMode = 0;
        Globals::ClockName.clear();
        SessionState::Reset();
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }

    // The program of this process on the installation.
    static void RunOn(const Installation& install) {
        // A look at the clocks after the last run may have made a control on that run's folder,
        // its devices calling back into that run's clocks: each run starts with none, as a process does.
        frmCZKEM::Unload();
        ::setenv("QVCOMM_REGISTRY", (install.Work() / "registry.ini").c_str(), 1);
        MyStatic::InstallInformation().Load(install.Program().string(), install.Work().string());
        InstallInformation::SetCommandLine(install.Work().string());
        MainForm::Instance().ParameterFilePath = install.Program() / "qvcomm.dta";
        SessionState::Reset();
    }

    std::optional<std::string> oldRegistry_ =
        ::getenv("QVCOMM_REGISTRY") ? std::optional<std::string>(::getenv("QVCOMM_REGISTRY")) : std::nullopt;
    std::filesystem::path oldParameterFile_ = MainForm::Instance().ParameterFilePath;
};

// The program shows the idle prompt and starts no session.
constexpr int kNoAutoStart = 1;

// The simulated clocks of one family, served by this process.
class Transfer {
  public:
    // Seconds every entry is due later than a road asks: a run tried again
    // after its call never came (the program started past the due time).
    static inline int dueLater = 0;
    virtual ~Transfer() = default;
    // The settings of the installation.
    virtual void Arrange(const Installation& install) = 0;
    // The clocks, on the serial line (null where the family uses none).
    virtual void Begin(const Installation& install, test::PseudoTerminal* line) = 0;
    // Each turn of the test while the program runs.
    virtual void Serve(const Installation&) {}
    // The clock let go of its first batch, packet or punch.
    virtual bool PastFirst() const = 0;
    // Each punch as handed over or still held.
    virtual void Account(test::PunchLedger& ledger) const = 0;
    // Files the program keeps punches in for the clock's next call (the
    // wand's DOWNLOAD.TXT): a place where a punch belongs after a stop.
    virtual std::vector<std::filesystem::path> KeptForNextCall(const Installation&) const { return {}; }
    virtual bool UsesLine() const { return true; }
    // The clocks live inside the program: it runs in this process for either stop.
    virtual bool InProcessOnly() const { return false; }
    // Settings for the run after the stop.
    virtual void Restart(const Installation& install) {
        install.WriteParameterFile(terminalType, method, kNoAutoStart);
    }
    // What the event log must say of the stop, beyond "Close" last.
    virtual ::testing::AssertionResult StopReported(const std::vector<std::string>&) const {
        return ::testing::AssertionSuccess();
    }

    // What peers beyond the run's serial line received (a modem on a fake line).
    virtual PeerLog Received() const { return {}; }
    // The same, less what the program owed a peer when it took the stop in at
    // `stoppedAt` (the ACK of a line it had taken).
    virtual PeerLog ReceivedBeyondDue(std::chrono::steady_clock::time_point) const { return Received(); }
    // What a peer may still get after a stop beyond the modem hang-up (an
    // acknowledgement already on its way).
    virtual std::vector<std::string> MayFollowStop() const { return {}; }
    // Each connection the program opened to a peer of the road that listens,
    // by the peer's name and when it was accepted: one after a stop reached it.
    using Connect = std::pair<std::string, std::chrono::steady_clock::time_point>;
    virtual std::vector<Connect> Connects() const { return {}; }

    int terminalType = 0;
    int method = 0;
    // Set by a run in this process: a transfer that sees its point inside the
    // program's own work (no turn of the loop comes there) stops it at once.
    std::function<void()> pointReached;

  protected:
    // A peer's connects under its name.
    static std::vector<Connect> Named(const std::string& peer,
                                      const std::vector<std::chrono::steady_clock::time_point>& times) {
        std::vector<Connect> connects;
        for (const auto& at : times) connects.push_back({peer, at});
        return connects;
    }
    void Settings(const Installation& install, int type, int transmission, int autoStart) {
        terminalType = type;
        method = transmission;
        install.WriteParameterFile(type, transmission, autoStart);
    }
    struct Punch {
        int64_t badge = 0;
        classlib::OleDate moment{};
        std::string raw;
    };
    static void Mark(test::PunchLedger& ledger, const Punch& punch, bool handed) {
        if (handed) {
            ledger.HandedOver(Installation::kClock, punch.badge, punch.moment, test::PunchLedger::Precision::Minute,
                              punch.raw);
        } else {
            ledger.StillOnClock(Installation::kClock, punch.badge, punch.moment);
        }
    }
    // The badge has a row in the clock database or a line in BADPUNCH.TXT. A
    // hand reader keeps the record it sent until its next normal request: one
    // it holds and that is stored or kept already is handed over (its resend
    // is recognised and not stored again).
    static bool StoredOrKept(const Installation& install, int64_t badge) {
        if (ReadFile(install.BadPunchFile()).find(std::to_string(badge)) != std::string::npos) return true;
        try {
            auto db = dao::Database::Open(install.ClockDatabase().string(), true);
            auto rs = db->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Card ID] = ?",
                                        dao::RecordsetType::Snapshot, {classlib::Variant(static_cast<int32_t>(badge))});
            return !rs->Eof();
        } catch (const std::exception&) {
            return false;
        }
    }

  public:
    // Every poll-list entry due a few seconds from now: one due already at the
    // start of the program would be put on the next day, and a loaded machine
    // may take seconds to start it.
    static void DueSoon(const Installation& install, int seconds = 3) {
        const auto now =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds + dueLater;
        std::tm local{};
        localtime_r(&now, &local);
        const int due = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        dao::Database::Open((install.Work() / "company3.mdb").string())
            ->Execute("UPDATE PollT SET SelectToDial = -1, DialTime = " + std::to_string(due) + " / 86400.0");
    }
    // Every entry due in the minute 15 s from now, for a family that calls by the minute.
    static void DueThisMinute(const Installation& install) {
        Installation::EntriesDueAt(install.Work(),
                                   std::chrono::system_clock::now() + std::chrono::seconds(15 + dueLater));
    }

  protected:
    // The poll list: units 1 up, reached at these numbers or addresses.
    static void Entries(const Installation& install, const std::vector<std::string>& phones) {
        auto company = dao::Database::Open((install.Work() / "company3.mdb").string());
        company->Execute("DELETE FROM PollT");
        for (size_t i = 0; i < phones.size(); ++i)
            company->Execute("INSERT INTO PollT (LocationID, LocationName, LocationPhone, SelectToDial, DialTime) "
                             "VALUES (" + std::to_string(i + 1) + ", 'Unit " + std::to_string(i + 1) + "', '" +
                             phones[i] + "', -1, 0.5)");
    }
    // One entry, unit 1, on a direct line.
    static void OneEntry(const Installation& install) { Entries(install, {"direct"}); }
    // ATS punches, in and out by turns, one a minute from `hour` on 15 March
    // 2024: of an E-Series clock, or tagged, as CyberSeries and Prodigy clocks send them.
    static std::vector<Punch> AtsPunches(int count, int hour, bool tagged = false) {
        std::vector<Punch> punches;
        for (int i = 0; i < count; ++i) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "240315%02d%02d", hour, i);
            const std::string badge = std::to_string(1001 + i % 2);
            punches.push_back({1001 + i % 2, classlib::DateTimeSerial(2024, 3, 15, hour, i, 0),
                               tagged ? SimulatedAtsClock::TaggedPunch(i % 2 ? 2 : 1, badge, stamp, "12")
                                      : SimulatedAtsClock::ESeriesPunch(i % 2 ? 5 : 1, badge, stamp, "10")});
        }
        return punches;
    }
    // ZON punch lines, in and out by turns, the minute counting up; with a
    // department and "P" before the type on TCP and RS-485.
    static std::vector<Punch> ZonPunches(int count, bool zon2) {
        std::vector<Punch> punches;
        for (int i = 0; i < count; ++i) {
            const int64_t badge = 1001 + i % 2;
            const std::string type = std::string(zon2 ? "P" : "") + (i % 2 ? "O" : "I");
            char time[32];
            std::snprintf(time, sizeof time, "%02d%02d", 8 + i / 60, i % 60);
            punches.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 8 + i / 60, i % 60, 0),
                               std::to_string(i + 1) + "," + std::to_string(badge) + "," + (zon2 ? "10" : "") +
                                   ",,,," + type + ",240315," + time + ",,,,1"});
        }
        return punches;
    }
};

// While it lasts, every entry an installation makes is due later
// (Transfer::dueLater): a run tried again after its call never came.
class CallDueLater {
  public:
    static constexpr int kSeconds = 10;
    explicit CallDueLater(bool later = true) : later_(later) {
        if (later_) Transfer::dueLater = kSeconds;
    }
    ~CallDueLater() {
        if (later_) Transfer::dueLater = 0;
    }
    CallDueLater(const CallDueLater&) = delete;
    CallDueLater& operator=(const CallDueLater&) = delete;

  private:
    bool later_;
};

template <typename T>
std::unique_ptr<Transfer> Make() {
    return std::make_unique<T>();
}

// A family's transfer as the stop tables run it.
struct TransferFamily {
    const char* name;
    std::function<std::unique_ptr<Transfer>()> make;
    // The family imports a batch at the end of the call (else each punch is stored as it comes).
    bool imports;
    // Closed in this process too. Not the wand: a second wand session in
    // one process after a close in the middle of the fetch cannot set
    // the port up (EIO), so only the first such row would hold.
    bool closes = true;
    // Ended by End too. Not a set-up window's work (the wand download, a
    // configuration's Apply): the window is modal and keeps End out of
    // reach, and only the program's stop or the close ends it.
    bool ends = true;
};
// Each family's transfer (StopTable_test.cpp).
std::vector<TransferFamily> TransferFamilies();
// Further roads of the stop sweep (SweepRoads_test.cpp).
std::vector<TransferFamily> SweepRoadFamilies();
// The stop sweep's roads over a scripted modem (ModemRoads_test.cpp).
std::vector<TransferFamily> ModemRoadFamilies();
// An automatic road started by Call instead, with its seconds in the stop sweep.
struct CallRoadFamily {
    TransferFamily family;
    long budget;
};
// The stop sweep's roads in Call mode (CallRoads_test.cpp).
std::vector<CallRoadFamily> CallRoadFamilies();
// The Call road of an automatic one: started idle, the user presses Call and
// confirms every entry of the poll list (CallRoads_test.cpp).
CallRoadFamily CallRoad(const char* name, const TransferFamily& road, long budget);
// A road for a way the program serves a family (family x transport x mode)
// that the roads above leave out, with its seconds in the sweep; a Call road
// must hand punches over in its traced run.
struct ServedRoad {
    TransferFamily family;
    long budget;
    bool handsOver = false;
};
// By family (ZonWandRoads_test.cpp, AtsRoads_test.cpp, HandPunchTcRoads_test.cpp,
// FingerprintRoads_test.cpp).
std::vector<ServedRoad> ZonWandRoads();
std::vector<ServedRoad> AtsRoads();
std::vector<ServedRoad> HandPunchTcRoads();
std::vector<ServedRoad> FingerprintRoads();

// A line whose far end takes what the program sends and answers nothing: the
// program stands in its waits on the peer (a ZON terminal that does not
// answer the poll, a modem script that gets no reply). No punch changes hands.
class SilentLine : public Transfer {
  public:
    SilentLine(int type, int method, int autoStart, int firstPause)
        : type_(type), method_(method), autoStart_(autoStart), firstPause_(firstPause) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, method_, autoStart_);
        install.WriteParameterFile(type_, method_, autoStart_, firstPause_);
        OneEntry(install);
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal* line) override {
        line_ = line;
        draining_.Elapsed.Connect([this] { line_->ReadAvailable(); });
        draining_.Start();
    }
    bool PastFirst() const override { return false; }
    void Account(PunchLedger&) const override {}

  private:
    int type_, method_, autoStart_, firstPause_;
    PseudoTerminal* line_ = nullptr;
    events::Timer draining_{5};
};

// How a simulated clock meets the program: it answers at once, each answer late (inside the
// program's waits on it), or never (it keeps its punches).
enum class PeerKind { Answers, Slow, Silent };

// Transfers the road lists above share across files.
// -- ZON and wand:
// A slow ZON terminal's delay (the program waits the first pause, 1 s, for an answer on a line,
// 1.5 s on TCP); a slow wand's (the engine waits 200 ms for the answer to its wake at 38400).
inline constexpr std::chrono::milliseconds kZonSlowAnswer{300};
inline constexpr std::chrono::milliseconds kWandSlowAnswer{150};
// A ZON terminal on a direct line (kSerial, or 5 for USB) that calls in `delay` after the event row
// `callsAfter` is written, host mode (kHost) or automatic polling (kPoll) (StopTable_test.cpp).
std::unique_ptr<Transfer> ZonTerminalCallingIn(int method, int autoStart, const std::string& callsAfter,
                                               std::chrono::milliseconds delay,
                                               PeerKind peer = PeerKind::Answers);
// ZON terminals 1 and 2 on an RS-485 line, host mode (StopTable_test.cpp).
std::unique_ptr<Transfer> ZonRs485HostOf(PeerKind peer);
// A ZON terminal that calls the program's TCP host port (StopTable_test.cpp).
std::unique_ptr<Transfer> ZonTcpHostOf(PeerKind peer);
// A wand in its station on the serial line (kSerial) or a USB downloader (5), automatic polling
// (kPoll) or host mode (kHost); silent on USB, the downloader answers nothing (StopTable_test.cpp).
std::unique_ptr<Transfer> WandOn(int method, int autoStart, PeerKind peer = PeerKind::Answers);
// A ZON terminal polled behind the modem (kModem) or on the serial line (kSerial), automatic
// polling (ModemRoads_test.cpp).
std::unique_ptr<Transfer> ZonPollOf(int method, PeerKind peer);
// The wand's call over the modem: dialled (kPoll), or the wand's modem calling in (kHost); the
// modem connects whatever the wand does (ModemRoads_test.cpp).
std::unique_ptr<Transfer> WandModem(int autoStart, PeerKind peer = PeerKind::Answers);
// A ZON terminal on TCP polled automatically, the clock type set to `type` (SweepRoads_test.cpp).
std::unique_ptr<Transfer> ZonEthernetPollOf(int type, PeerKind peer = PeerKind::Answers);
// -- ATS:
// A slow ATS clock's delay, inside every wait of the program on it.
inline constexpr std::chrono::milliseconds kAtsSlowAnswer{300};
// An ATS clock of the type behind the modem, automatic polling (ModemRoads_test.cpp).
std::unique_ptr<Transfer> AtsModemPollOf(int type, PeerKind peer = PeerKind::Answers);
// ATS units 1 and 2 on an RS-485 line, host mode (StopTable_test.cpp).
std::unique_ptr<Transfer> AtsRs485Host(PeerKind peer);
// An ATS clock of the type on the serial line (kSerial) or on USB, which the program has no ATS
// connection for, automatic polling (StopTable_test.cpp).
std::unique_ptr<Transfer> AtsClassicOn(int type, int method);
// -- HandPunch and TC:
// A slow HandPunch reader's, TC100/TC200's or D-Series clock's delay, inside every wait of the program on it.
inline constexpr std::chrono::milliseconds kHandPunchTcSlowAnswer{300};
// HandPunch readers 1 to `readers` behind the hand-reader SDK: over Ethernet (kEthernet), host mode
// or automatic polling, or dialled on a modem (kModem), automatic polling. Silent on a modem: the
// modem says nothing to the dial (StopTable_test.cpp).
std::unique_ptr<Transfer> HandPunchSdkReaders(PeerKind peer, int method, int autoStart, int readers);
// HandPunch readers 1 and 2 on an RS-485 line (kLan) or a direct serial line (kSerial), host mode
// (StopTable_test.cpp).
std::unique_ptr<Transfer> HandPunchFrameHost(PeerKind peer, int method);
// A TC100/TC200 clock on the serial line whose every reply is kHandPunchTcSlowAnswer late, automatic
// polling (StopTable_test.cpp; the silent clock is a SilentLine).
std::unique_ptr<Transfer> TcSerialAutoSlow();
// A D-Series clock on USB, called from the window (StopTable_test.cpp).
std::unique_ptr<Transfer> DSeriesUsbCallOf(PeerKind peer);
// -- Fingerprint:
// Fingerprint clocks (and the modem before them) that are slow answer 250 ms late; silent, each
// link waits out the SDK's time-out and fails, and the modem says nothing.
// The demo's fingerprint clocks reached by the transmission method (kModem and kSerial: behind the
// window's port COM2; kLan, 5 for USB: at their addresses, as over Ethernet), automatic polling
// (kPoll) or host mode (kHost) (StopTable_test.cpp).
std::unique_ptr<Transfer> FingerprintOver(int method, int autoStart, PeerKind peer = PeerKind::Answers);
// The stop tables' wand call on the serial line (StopTable_test.cpp).
std::unique_ptr<Transfer> WandCall();
// The demo's fingerprint clocks polled automatically, each SDK call taking `delay`, the start of
// the log's read 6 s (StopTable_test.cpp).
std::unique_ptr<Transfer> SlowFingerprintSdk(std::chrono::milliseconds delay);
// HandPunch readers 1 to `readers` over Ethernet, host mode or automatic polling (StopTable_test.cpp).
std::unique_ptr<Transfer> HandPunchEthernet(int autoStart, int readers);
// HandPunch readers 1 to `readers` on a direct serial line or a modem (kSerial, kModem), which the
// SDK opens, or on USB (5), where no reader is reached, automatic polling (StopTable_test.cpp).
std::unique_ptr<Transfer> HandPunchSdkLine(int method, int readers);
// HandPunch readers 1 and 2 on a direct serial line, host mode (StopTable_test.cpp).
std::unique_ptr<Transfer> HandPunchSerialHost();
// An ATS clock of the type (7, 8 or 9) polled over TWAA, automatic polling (StopTable_test.cpp).
std::unique_ptr<Transfer> TwaaAuto(int type, PeerKind peer = PeerKind::Answers);
// An ATS clock of the type (2 or 6) on the serial line, automatic polling (StopTable_test.cpp).
std::unique_ptr<Transfer> AtsClassicSerial(int type, PeerKind peer = PeerKind::Answers);
// An ATS clock of the type (2 or 6) polled over TCP with the classic protocol, automatic polling
// (SweepRoads_test.cpp).
std::unique_ptr<Transfer> AtsClassicEthernetAuto(int type);

inline ::testing::AssertionResult Conserved(const Transfer& transfer, const Installation& install, bool withSummary) {
    test::PunchLedger ledger;
    transfer.Account(ledger);
    for (const auto& file : transfer.KeptForNextCall(install)) ledger.ReadKeptFile(file);
    return test::LedgerHolds(ledger, install, withSummary);
}

// Serves this process's clocks for a while.
inline void ServeFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    do {
        events::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
}

}  // namespace qv::test
