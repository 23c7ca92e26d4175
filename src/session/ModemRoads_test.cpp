// Roads of the stop sweep over a dial-up modem: the program runs in this
// process with a scripted modem as its window's port (a pseudo-terminal has
// no modem lines: its carrier would be up from the start). A ZON terminal
// polled over the modem, its modem script and dial included (and the same
// terminal polled on a direct line); an ATS clock that answers the dial; and
// the wand call, dialled on the modem, then the real engine on COM2 against
// a simulated wand.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "session/MainForm.h"
#include "session/StopTransfers_test.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedZonTerminal.h"
#include "wand/WandEngineLibrary.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The window's port a line with a scripted modem on it for one run of the
// program in this process; the window's own port back after it.
class ModemLine {
  public:
    ModemLine() {
        auto line = std::make_unique<FakeSerialLine>();
        line_ = line.get();
        modem_ = std::make_unique<ScriptedModem>(*line);
        held_ = MainForm::Instance().ReplacePort(std::move(line));
    }
    ~ModemLine() {
        MainForm& form = MainForm::Instance();
        const std::unique_ptr<serial::ISerialPort> line = form.ReplacePort(std::move(held_));
        // Its modem port was on this line: the program's next start makes them anew.
        form.SessionHooks() = MainForm::Hooks();
        modem_.reset();
    }
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    ScriptedModem& Modem() { return *modem_; }
    // What the program wrote to the modem, each write as the modem got it.
    PeerLog Received() const {
        PeerLog log;
        for (const FakeSerialLine::Write& write : line_->Writes()) log.push_back({write.at, write.at, write.bytes});
        return log;
    }

  private:
    FakeSerialLine* line_ = nullptr;
    std::unique_ptr<ScriptedModem> modem_;
    std::unique_ptr<serial::ISerialPort> held_;
};

// The number each road's poll-list entry dials.
constexpr const char* kNumber = "5551234";

// A ZON terminal behind the modem (or on a direct line), automatic polling:
// the program runs the modem script, dials, and the terminal uploads its
// punches; it lets go of them at the final EOT. A slow terminal answers late.
class ZonPoll : public Transfer {
  public:
    static constexpr int kPunches = 12;
    explicit ZonPoll(int method, PeerKind peer = PeerKind::Answers) : method_(method), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, 1, method_, kPoll);
        Entries(install, {method_ == kModem ? kNumber : "direct"});
        // A full upload: without a poll type no header is asked for.
        dao::Database::Open((install.Work() / "company3.mdb").string())->Execute("UPDATE PollT SET DialType = 'F'");
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal* line) override {
        punches_ = ZonPunches(kPunches, false);
        SimulatedZonTerminal::Options options;
        options.clockName = Installation::kClock;
        for (const Punch& punch : punches_) options.punches.push_back(punch.raw);
        if (peer_ == PeerKind::Slow) options.answerDelay = kZonSlowAnswer;
        terminal_ = std::make_unique<SimulatedZonTerminal>(options);
        if (method_ != kModem) {
            terminal_->Attach(*line);
            return;
        }
        modemLine_ = std::make_unique<ModemLine>();
        terminal_->Attach(modemLine_->Modem());
    }
    bool UsesLine() const override { return method_ != kModem; }
    bool InProcessOnly() const override { return method_ == kModem; }
    bool PastFirst() const override { return terminal_->PunchesAcknowledged() >= 1; }
    PeerLog Received() const override { return modemLine_ ? modemLine_->Received() : PeerLog{}; }
    void Account(PunchLedger& ledger) const override {
        for (const Punch& punch : punches_) Mark(ledger, punch, terminal_->Done());
    }

  private:
    int method_;
    PeerKind peer_;
    std::unique_ptr<ModemLine> modemLine_;
    std::unique_ptr<SimulatedZonTerminal> terminal_;
    std::vector<Punch> punches_;
};

// An ATS clock, unit 1, behind the modem, automatic polling: the dial
// connects and the clock lets go of a packet at its acknowledgement.
// E-Series, or of another type (every type speaks the classic protocol over
// a modem; Maximus and Optimus clocks are not read and keep their punches).
// Three packets: each takes the program a second or more to read, and the
// traced run is cut at half a minute. A slow or silent clock as well.
class AtsModemPoll : public Transfer {
  public:
    explicit AtsModemPoll(int type = 2, PeerKind peer = PeerKind::Answers) : type_(type), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, kModem, kPoll);
        WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        Entries(install, {kNumber});
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal*) override {
        SimulatedAtsClock::Options options;
        options.unit = 1;
        options.eSeries = type_ == 2;
        punches_ = AtsPunches(3, 11, type_ != 2);
        for (const Punch& punch : punches_) options.packets.push_back(punch.raw);
        clock_ = std::make_unique<SimulatedAtsClock>(options);
        if (peer_ == PeerKind::Slow) clock_->SetAnswerDelay(kAtsSlowAnswer);
        clock_->SetSilent(peer_ == PeerKind::Silent);
        modemLine_ = std::make_unique<ModemLine>();
        clock_->Attach(modemLine_->Modem());
    }
    bool UsesLine() const override { return false; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return Taken() >= 1; }
    PeerLog Received() const override { return modemLine_ ? modemLine_->Received() : PeerLog{}; }
    void Account(PunchLedger& ledger) const override {
        for (size_t i = 0; i < punches_.size(); ++i) Mark(ledger, punches_[i], i < Taken());
    }

  private:
    size_t Taken() const { return punches_.size() - clock_->PacketsLeft(); }
    int type_;
    PeerKind peer_;
    std::unique_ptr<ModemLine> modemLine_;
    std::unique_ptr<SimulatedAtsClock> clock_;
    std::vector<Punch> punches_;
};

// The stop tables' wand call (a wand in its station on COM2, automatic
// polling), dialled on the modem first: the wand session after CONNECT runs
// the engine on COM2. In host mode the wand's modem calls in instead, once
// the program has set its modem to answer.
class WandModemCall : public Transfer {
  public:
    explicit WandModemCall(int autoStart = kPoll, PeerKind peer = PeerKind::Answers)
        : autoStart_(autoStart), wand_(WandOn(kSerial, kPoll, peer)) {}
    ~WandModemCall() override {
        WandEngineLibrary::Instance().SetLibraryPath({});
        std::error_code ignored;
        fs::current_path(folder_, ignored);
    }
    void Arrange(const Installation& install) override {
        wand_->Arrange(install);
        terminalType = wand_->terminalType;
        method = kModem;
        install.WriteParameterFile(terminalType, kModem, autoStart_);
        Entries(install, {kNumber});
        DueSoon(install, 3);
    }
    void Begin(const Installation& install, PseudoTerminal* line) override {
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
        modemLine_ = std::make_unique<ModemLine>();
        modemLine_->Modem().SetDialResult(true, 9600);
        wand_->Begin(install, line);
    }
    void Serve(const Installation& install) override {
        wand_->Serve(install);
        // The program's set-up of the modem is over (an answer before it would be cleared away).
        if (autoStart_ != kHost || rung_ || modemLine_->Modem().AutoAnswerRings() == 0 || SessionState::mModemInitDue)
            return;
        rung_ = true;
        modemLine_->Modem().Ring(modemLine_->Modem().AutoAnswerRings(), 9600);
    }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return wand_->PastFirst(); }
    PeerLog Received() const override { return modemLine_ ? modemLine_->Received() : PeerLog{}; }
    void Account(PunchLedger& ledger) const override { wand_->Account(ledger); }
    std::vector<fs::path> KeptForNextCall(const Installation& install) const override {
        return wand_->KeptForNextCall(install);
    }

  private:
    int autoStart_;
    bool rung_ = false;
    // The wand download makes the program folder the current one.
    fs::path folder_ = fs::current_path();
    std::unique_ptr<Transfer> wand_;
    std::unique_ptr<ModemLine> modemLine_;
};

// A clock of the type called over the modem, automatic polling, whose number
// rings on and is never answered: the program waits for the connection
// until its own limit, or the stop. No punch changes hands.
class UnansweredDial : public Transfer {
  public:
    explicit UnansweredDial(int type) : type_(type) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, kModem, kPoll);
        Entries(install, {kNumber});
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal*) override {
        modemLine_ = std::make_unique<ModemLine>();
        modemLine_->Modem().SetDialUnanswered(true);
    }
    bool UsesLine() const override { return false; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return false; }
    void Account(PunchLedger&) const override {}
    PeerLog Received() const override { return modemLine_ ? modemLine_->Received() : PeerLog{}; }

  private:
    int type_;
    std::unique_ptr<ModemLine> modemLine_;
};

}  // namespace

std::vector<TransferFamily> ModemRoadFamilies() {
    return {
        {"ZonModemPoll", [] { return std::make_unique<ZonPoll>(kModem); }, true},
        {"ZonSerialPoll", [] { return std::make_unique<ZonPoll>(kSerial); }, true},
        {"AtsModemPoll", Make<AtsModemPoll>, true},
        // Not closed: see TransferFamily::closes.
        {"WandModemCall", Make<WandModemCall>, true, false},
        {"ZonModemUnanswered", [] { return std::make_unique<UnansweredDial>(1); }, false},
        {"AtsModemUnanswered", [] { return std::make_unique<UnansweredDial>(2); }, false},
    };
}

std::unique_ptr<Transfer> WandModem(int autoStart, PeerKind peer) {
    return std::make_unique<WandModemCall>(autoStart, peer);
}

std::unique_ptr<Transfer> ZonPollOf(int method, PeerKind peer) {
    return std::make_unique<ZonPoll>(method, peer);
}

std::unique_ptr<Transfer> AtsModemPollOf(int type, PeerKind peer) {
    return std::make_unique<AtsModemPoll>(type, peer);
}

}  // namespace qv::test
