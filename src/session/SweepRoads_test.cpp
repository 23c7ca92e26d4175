// Roads of the stop sweep beyond the stop tables' families: a TC call that
// hands over a few thousand records, so that stops land inside its import
// between groups; HandPunch readers called over the network; the wand
// download of the Prompts window against the real engine.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/events/Timer.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "session/StopTransfers_test.h"
#include "tests/support/SimulatedTcClock.h"
#include "tests/support/SimulatedWand.h"
#include "wand/WandEngineLibrary.h"
#include "wand/frmDownLoad.h"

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

// HandPunch readers 1 to 3 called over the network (automatic polling),
// behind the program's hand-reader SDK simulator (in this process): the
// later readers hold punches too; a reader lets go of a record as it hands it over.
class HandPunchEthernetCallTransfer : public Transfer {
  public:
    ~HandPunchEthernetCallTransfer() override {
        if (installed_) sdk::SetRsiSdk(previous_);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 3, kEthernet, kPoll);
        fs::remove(install.Work() / sdk::SimulatedRsiSdk::kReadersFile);
        Entries(install, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        DueSoon(install, 3);
    }
    void Begin(const Installation&, PseudoTerminal*) override {
        for (int reader = 1; reader <= 3; ++reader) {
            auto& log = Log(reader);
            for (int i = 0; i < 3 + reader; ++i) {
                const uint32_t badge = 4000 + reader * 10 + i;
                log.push_back(sdk::SimulatedRsiSdk::Punch(static_cast<uint8_t>(reader), badge, 0x01));
                // Every record of the simulated readers is of 20 October 2009, 12:24.
                given_[reader].push_back({badge, classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0), ""});
            }
        }
        previous_ = &sdk::RsiSdk();
        sdk::SetRsiSdk(&sdk_);
        installed_ = true;
    }
    bool UsesLine() const override { return false; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override {
        for (const auto& [reader, punches] : given_)
            if (Taken(reader) > 0) return true;
        return false;
    }
    void Account(PunchLedger& ledger) const override {
        for (const auto& [reader, punches] : given_)
            for (size_t i = 0; i < punches.size(); ++i) Mark(ledger, punches[i], i < Taken(reader));
    }

  private:
    std::deque<sdk::RsiDataLogElement>& Log(int reader) {
        return sdk_.AddSite(sdk::SimulatedRsiSdk::SocketKey("10.0.0." + std::to_string(reader), 3001))[reader].log;
    }
    size_t Taken(int reader) const {
        auto& sdk = const_cast<sdk::SimulatedRsiSdk&>(sdk_);
        const auto* site = sdk.FindSite(sdk::SimulatedRsiSdk::SocketKey("10.0.0." + std::to_string(reader), 3001));
        return given_.at(reader).size() - site->at(reader).log.size();
    }
    sdk::SimulatedRsiSdk sdk_;
    std::map<int, std::vector<Punch>> given_;
    bool installed_ = false;
    sdk::IRsiSdk* previous_ = nullptr;
};

// The wand download of Setup > Pellium > Prompts, every update option, the
// real engine against a simulated wand on COM2 (the program in this process,
// started as a click does once the window runs its loop). No punch changes
// hands: the road is the download's steps.
class WandPromptsDownload : public Transfer {
  public:
    ~WandPromptsDownload() override {
        WandEngineLibrary::Instance().SetLibraryPath({});
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<frmDownLoad*>(window)) window->deleteLater();
        std::error_code ignored;
        fs::current_path(folder_, ignored);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 4, kSerial, kNoAutoStart);
        // A program of several units, each on its own address.
        std::string hex;
        for (int unit = 0; unit < 8; ++unit) {
            const int address = unit * 0x20;
            int sum = 0x10 + (address >> 8) + (address & 0xFF);
            char text[64];
            std::snprintf(text, sizeof text, ":10%04X00", address);
            hex += text;
            for (int i = 0; i < 16; ++i) {
                std::snprintf(text, sizeof text, "%02X", (unit + i) & 0xFF);
                hex += text;
                sum += (unit + i) & 0xFF;
            }
            std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
            hex += text;
        }
        WriteFile(install.Program() / "DEMO.HEX", hex + ":00000001FF\r\n");
    }
    void Begin(const Installation&, PseudoTerminal* line) override {
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
        wand_ = std::make_unique<SimulatedWand>(*line, SimulatedWand::Options{});
        serving_.Elapsed.Connect([this] { wand_->Serve(); });
        serving_.Start();
    }
    void Serve(const Installation& install) override {
        if (started_ || QThread::currentThread()->loopLevel() < 1 || !HasRowStarting(LogRows(install.Log()), "Open: "))
            return;
        started_ = true;
        QTimer::singleShot(0, &context_, [] {
            MainForm::Instance().mnuSetPrompts->trigger();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* setUp = dynamic_cast<frmDownLoad*>(window);
                if (!setUp) continue;
                setUp->mnuSerial->trigger();
                setUp->mnuCOM[2]->trigger();
                for (QCheckBox* box : {setUp->CheckPgm, setUp->CheckPmpt, setUp->CheckTime}) box->setChecked(true);
                setUp->cmdAction[3]->click();
            }
        });
    }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return !wand_->ProgramUnits().empty(); }
    void Account(PunchLedger&) const override {}

  private:
    // The download makes the program folder the current one.
    fs::path folder_ = fs::current_path();
    std::unique_ptr<SimulatedWand> wand_;
    events::Timer serving_{1};
    bool started_ = false;
    QObject context_;
};

template <typename T>
std::unique_ptr<Transfer> Make() {
    return std::make_unique<T>();
}

}  // namespace

std::vector<TransferFamily> SweepRoadFamilies() {
    return {
        {"TcSerialLargeImport", Make<TcLargeBatchTransfer>, true},
        {"HandPunchEthernetCall", Make<HandPunchEthernetCallTransfer>, false},
        // Not closed, not ended: see TransferFamily::closes and ends.
        {"WandPromptsDownload", Make<WandPromptsDownload>, false, false, false},
    };
}

}  // namespace qv::test
