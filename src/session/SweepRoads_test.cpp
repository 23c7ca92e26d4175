// Roads of the stop sweep beyond the stop tables' families: a TC call that
// hands over a few thousand records, so that stops land inside its import
// between groups; HandPunch readers called over the network; the wand
// download of the Prompts window against the real engine; ZON terminals
// polled over TCP; ATS clocks polled over TCP with the classic protocol,
// answering, silent or slow.
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "platform/events/Timer.h"
#include "session/StopTransfers_test.h"
#include "session/WandPromptsWindow_test.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedTcClock.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedWand.h"
#include "wand/WandEngineLibrary.h"
#include "wand/frmDownLoad.h"
#include "zon/ZonEthManager.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// A TC clock on the serial line, automatic polling, with 1,500 punches: the
// call's import of them takes several groups (its download some 1,800 waits).
class TcLargeBatchTransfer : public Transfer {
  public:
    static constexpr int kPunches = 1500;
    void Arrange(const Installation& install) override {
        Settings(install, 10, kSerial, kPoll);
        OneEntry(install);
        dao::Database::Open((install.Work() / "company3.mdb").string())->Execute("UPDATE PollT SET LocationPhone = '1'");
        DueSoon(install);
    }
    void Begin(const Installation&, PseudoTerminal* line) override {
        for (int i = 0; i < kPunches; ++i) {
            const auto when = classlib::DateTimeSerial(2024, 3, 15, 6 + i / 50 / 60, i / 50 % 60, 0);
            const size_t before = clock_.Held().size();
            clock_.AddPunch(1001 + i % 50, when, 1);
            punches_.push_back({1001 + i % 50, when, clock_.Held()[before]});
        }
        clock_.ServeOnTimer(*line);
    }
    bool PastFirst() const override { return clock_.Batches() >= 1; }
    void Account(PunchLedger& ledger) const override {
        const std::set<std::string> sent(clock_.Sent().begin(), clock_.Sent().end());
        for (const Punch& punch : punches_) Mark(ledger, punch, sent.contains(punch.raw));
    }

  private:
    SimulatedTcClock clock_;
    std::vector<Punch> punches_;
};

// The wand download of Setup > Pellium > Prompts, every update option, the
// real engine against a simulated wand on COM2 (the program in this process,
// started as a click does once the window runs its loop). No punch changes
// hands: the road is the download's steps.
class WandPromptsDownload : public Transfer {
  public:
    // With `boxes`, its boxes open as on a screen and stay until someone (the stop) closes them.
    explicit WandPromptsDownload(bool boxes = false) : boxes_(boxes) {}
    ~WandPromptsDownload() override {
        if (boxes_) MessageBox::SetHandler(std::move(handler_));
        WandEngineLibrary::Instance().SetLibraryPath({});
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<frmDownLoad*>(window)) window->deleteLater();
        std::error_code ignored;
        fs::current_path(folder_, ignored);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 4, kSerial, kNoAutoStart);
        // A program of several units, each on its own address.
        WriteFile(install.Program() / "DEMO.HEX", WandProgramHex(8));
    }
    void Begin(const Installation&, PseudoTerminal* line) override {
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
        if (boxes_) handler_ = MessageBox::SetHandler(MessageBox::ShowOnScreen);
        wand_ = std::make_unique<SimulatedWand>(*line, SimulatedWand::Options{});
        serving_.Elapsed.Connect([this] { wand_->Serve(); });
        serving_.Start();
    }
    void Serve(const Installation& install) override {
        if (boxes_) AnswerLeftBoxes();
        if (started_ || QThread::currentThread()->loopLevel() < 1 || !HasRowStarting(LogRows(install.Log()), "Open: "))
            return;
        started_ = true;
        QTimer::singleShot(0, &context_, [] { StartPromptsDownload(MainForm::Instance()); });
    }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return !wand_->ProgramUnits().empty(); }
    void Account(PunchLedger&) const override {}

  private:
    // A box open for 20 s is answered, as a user would: one that a stop left
    // open then ends its run late, not never.
    void AnswerLeftBoxes() {
        const auto now = std::chrono::steady_clock::now();
        bool open = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible()) continue;
            open = true;
            if (boxSince_ && now - *boxSince_ > std::chrono::seconds(20)) box->reject();
        }
        if (!open) {
            boxSince_.reset();
        } else if (!boxSince_) {
            boxSince_ = now;
        }
    }

    // The download makes the program folder the current one.
    fs::path folder_ = fs::current_path();
    bool boxes_;
    std::optional<std::chrono::steady_clock::time_point> boxSince_;
    MessageBox::Handler handler_;
    std::unique_ptr<SimulatedWand> wand_;
    events::Timer serving_{1};
    bool started_ = false;
    QObject context_;
};

// A ZON terminal on a line held by flow control from the start: nothing the
// program sends leaves the port, so its first write waits for room in the
// output queue. No punch changes hands.
class HeldOutputLine : public Transfer {
  public:
    void Arrange(const Installation& install) override {
        Settings(install, 1, kSerial, kPoll);
        install.WriteParameterFile(1, kSerial, kPoll, 2);
        OneEntry(install);
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal* line) override { ::tcflow(line->SlaveFd(), TCOOFF); }
    bool PastFirst() const override { return false; }
    void Account(PunchLedger&) const override {}
};

// The ZON host listens on a host name whose name server never answers (the
// program runs with a look-up that blocks for 30 s): the look-up is bounded
// and a stop ends it. No punch changes hands. (A name in the poll list is
// refused at once, "Invalid IP Address": no look-up, no wait to stop.)
class UnansweredName : public Transfer {
  public:
    static constexpr const char* kName = "clock.unanswered.invalid";
    ~UnansweredName() override {
        for (const char* name : {"LD_PRELOAD", "QV_SLOW_LOOKUP_SECONDS"}) ::unsetenv(name);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 1, kEthernet, kHost);
        install.SetRegistryValue(InstallInformation::kProductKey, "ZonListenAddress", kName);
    }
    void Begin(const Installation&, PseudoTerminal*) override {
        ::setenv("LD_PRELOAD", QV_SLOW_LOOKUP, 1);
        ::setenv("QV_SLOW_LOOKUP_SECONDS", "30", 1);
    }
    bool UsesLine() const override { return false; }
    bool PastFirst() const override { return false; }
    void Account(PunchLedger&) const override {}
};

// Two ZON terminals on TCP that the program polls (the program the caller),
// automatic polling, both due at once: the second waits in the poll queue
// while the first connects. A terminal lets go of a punch at its
// acknowledgement. The program polls them so whatever clock type is set (a
// wand's too). Slow terminals send each line late; silent ones take the call
// and say nothing.
class ZonEthernetPoll : public Transfer {
  public:
    explicit ZonEthernetPoll(int type = 1, PeerKind peer = PeerKind::Answers)
        : type_(type), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, kEthernet, kPoll);
        // The session also hosts: on a loopback address of this process's own, so parallel runs do not meet.
        install.SetRegistryValue(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue, test::OwnLoopback(82));
        // A slow terminal's forty would take most of a traced run; the second has a few, of later minutes.
        const size_t first = peer_ == PeerKind::Slow ? 12 : 40;
        const std::vector<Punch> all = ZonPunches(static_cast<int>(first) + 120 + 5, true);
        std::vector<std::string> addresses;
        for (const auto& [from, count] : {std::pair<size_t, size_t>{0, first}, {first + 120, 5}}) {
            Terminal terminal;
            terminal.punches.assign(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + count));
            SimulatedTcpZonTerminal::Options options;
            options.clockName = Installation::kClock;
            for (const Punch& punch : terminal.punches) options.punches.push_back(punch.raw);
            options.silent = peer_ == PeerKind::Silent;
            if (peer_ == PeerKind::Slow) options.answerDelay = kZonSlowAnswer;
            terminal.peer = std::make_unique<SimulatedTcpZonTerminal>(options);
            addresses.push_back("127.0.0.1:" + std::to_string(terminal.peer->AnswerPoll()));
            terminals_.push_back(std::move(terminal));
        }
        Entries(install, addresses);
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }
    bool PastFirst() const override { return terminals_.front().peer->AcknowledgedPunches() >= 1; }
    void Account(PunchLedger& ledger) const override {
        for (const Terminal& terminal : terminals_) {
            const size_t acknowledged = static_cast<size_t>(terminal.peer->AcknowledgedPunches());
            for (size_t i = 0; i < terminal.punches.size(); ++i) Mark(ledger, terminal.punches[i], i < acknowledged);
        }
    }
    // The ACK of a punch taken before the stop is on its way; nothing else may follow.
    PeerLog ReceivedBeyondDue(std::chrono::steady_clock::time_point stoppedAt) const override {
        std::vector<PeerLog> logs;
        for (const Terminal& terminal : terminals_)
            logs.push_back(WithoutDue(terminal.peer->ReceivedLog(), stoppedAt, std::string("\x06"),
                                      terminal.peer->AcksDueAt(stoppedAt)));
        return AllOf(std::move(logs));
    }
    std::vector<Connect> Connects() const override {
        std::vector<Connect> connects;
        for (size_t i = 0; i < terminals_.size(); ++i)
            for (const Connect& connect :
                 Named("ZON terminal " + std::to_string(i + 1), terminals_[i].peer->Connects()))
                connects.push_back(connect);
        return connects;
    }

  private:
    struct Terminal {
        std::unique_ptr<SimulatedTcpZonTerminal> peer;
        std::vector<Punch> punches;
    };
    int type_;
    PeerKind peer_;
    std::vector<Terminal> terminals_;
};

// An ATS clock, unit 1, polled over TCP with the classic protocol (not
// TWAA), automatic polling: it lets go of a packet at its acknowledgement.
// It answers at once, 300 ms late each time, or never; with `hoursUpdate`
// the program also sends it the employees' hours after the upload.
class AtsClassicEthernet : public Transfer {
  public:
    using Peer = PeerKind;
    explicit AtsClassicEthernet(Peer peer, bool hoursUpdate = false, int type = 2)
        : peer_(peer), hoursUpdate_(hoursUpdate), type_(type) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, kEthernet, kPoll);
        if (!hoursUpdate_) WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        SimulatedAtsClock::Options options;
        options.unit = 1;
        options.eSeries = type_ == 2;
        punches_ = AtsPunches(peer_ == Peer::Silent ? 0 : 6, 9, type_ != 2);
        for (const Punch& punch : punches_) options.packets.push_back(punch.raw);
        clock_ = std::make_unique<SimulatedAtsClock>(options);
        Entries(install, {"127.0.0.1:" + std::to_string(clock_->Listen())});
        if (peer_ == Peer::Slow) clock_->SetAnswerDelay(std::chrono::milliseconds(300));
        if (peer_ == Peer::Silent) clock_->SetSilent(true);
        DueSoon(install);
    }
    void Begin(const Installation&, PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }
    bool PastFirst() const override { return Taken() >= 1; }
    void Account(PunchLedger& ledger) const override {
        for (size_t i = 0; i < punches_.size(); ++i) Mark(ledger, punches_[i], i < Taken());
    }
    PeerLog Received() const override { return clock_->ReceivedLog(); }
    std::vector<Connect> Connects() const override { return Named("the ATS clock", clock_->Connects()); }

  private:
    size_t Taken() const { return punches_.size() - clock_->PunchesLeft(); }
    Peer peer_;
    bool hoursUpdate_;
    int type_;
    std::unique_ptr<SimulatedAtsClock> clock_;
    std::vector<Punch> punches_;
};

// HandPunch readers behind a modem, host mode: the session opens the port
// and waits for End, as it does on a modem. No punch changes hands.
class HandPunchModemHost : public Transfer {
  public:
    void Arrange(const Installation& install) override { Settings(install, 3, kModem, kHost); }
    void Begin(const Installation&, PseudoTerminal*) override {}
    bool PastFirst() const override { return false; }
    void Account(PunchLedger&) const override {}
};

}  // namespace

std::unique_ptr<Transfer> ZonEthernetPollOf(int type, PeerKind peer) {
    return std::make_unique<ZonEthernetPoll>(type, peer);
}

std::unique_ptr<Transfer> AtsClassicEthernetAuto(int type) {
    return std::make_unique<AtsClassicEthernet>(AtsClassicEthernet::Peer::Answers, false, type);
}

std::vector<TransferFamily> SweepRoadFamilies() {
    return {
        {"TcSerialLargeImport", Make<TcLargeBatchTransfer>, true},
        // HandPunch readers 1 to 3 called over the network (automatic polling).
        {"HandPunchEthernetCall", [] { return HandPunchEthernet(kPoll, 3); }, false},
        // Not closed, not ended: see TransferFamily::closes and ends.
        {"WandPromptsDownload", Make<WandPromptsDownload>, false, false, false},
        // Its result box open at the stop.
        {"WandPromptsDownloadBox", [] { return std::make_unique<WandPromptsDownload>(true); }, false, false, false},
        {"ZonSerialOutputHeld", Make<HeldOutputLine>, false},
        {"ZonTcpHostListenNameUnanswered", Make<UnansweredName>, false},
        // Each SDK call of the fingerprint clocks takes a quarter of a second.
        {"FingerprintSlowSdk", [] { return SlowFingerprintSdk(std::chrono::milliseconds(250)); }, true},
        {"ZonEthernetPoll", Make<ZonEthernetPoll>, false},
        {"AtsClassicEthernetAuto", [] { return std::make_unique<AtsClassicEthernet>(AtsClassicEthernet::Peer::Answers); }, true},
        {"AtsClassicEthernetSlow", [] { return std::make_unique<AtsClassicEthernet>(AtsClassicEthernet::Peer::Slow); }, true},
        {"AtsClassicEthernetSilent", [] { return std::make_unique<AtsClassicEthernet>(AtsClassicEthernet::Peer::Silent); }, false},
        {"AtsClassicEthernetHoursUpdate",
         [] { return std::make_unique<AtsClassicEthernet>(AtsClassicEthernet::Peer::Answers, true); }, true},
        {"HandPunchSerialHost", HandPunchSerialHost, false},
        // HandPunch readers 1 and 2 called by automatic polling through the SDK's own line.
        {"HandPunchSerialCall", [] { return HandPunchSdkLine(kSerial, 2); }, false},
        {"HandPunchModemCall", [] { return HandPunchSdkLine(kModem, 2); }, false},
        {"HandPunchModemHost", Make<HandPunchModemHost>, false},
        // Clocks the program reads nothing from: no parser for their punches.
        {"AtsMaximusTwaaAuto", [] { return TwaaAuto(8); }, false},
        {"AtsOptimusTwaaAuto", [] { return TwaaAuto(9); }, false},
    };
}

}  // namespace qv::test
