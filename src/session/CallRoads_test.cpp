// Roads of the stop sweep in Call mode: an automatic road's clocks and
// settings, but the program starts idle; the user presses Call, confirms the
// poll list's selection (every entry chosen for dialling) in its window, and
// the session calls the chosen entries once each and ends. The program runs
// in this process, where the test can press the buttons.
#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "session/MainForm.h"
#include "session/StopTransfers_test.h"
#include "session/TermPoll.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The automatic road of that name.
const TransferFamily& AutoRoad(const std::string& name) {
    static const std::vector<TransferFamily> roads = [] {
        std::vector<TransferFamily> all = TransferFamilies();
        for (auto more : {SweepRoadFamilies(), ModemRoadFamilies()}) all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    const auto found = std::find_if(roads.begin(), roads.end(), [&](const TransferFamily& f) { return f.name == name; });
    if (found == roads.end()) throw std::logic_error("no road " + name);
    return *found;
}

// The road's settings with no automatic start: the third field of the parameter file.
void ManualStart(const Installation& install) {
    const fs::path file = install.Program() / "qvcomm.dta";
    std::string text = ReadFile(file);
    const size_t second = text.find(',', text.find(',') + 1);
    const size_t third = text.find(',', second + 1);
    text.replace(second + 1, third - second - 1, std::to_string(kNoAutoStart));
    WriteFile(file, text);
}

class CallOf : public Transfer {
  public:
    explicit CallOf(std::unique_ptr<Transfer> road) : road_(std::move(road)) {}
    ~CallOf() override {
        // A wand download makes the program folder, gone with the installation, the current one.
        std::error_code ignored;
        fs::current_path(folder_, ignored);
    }
    void Arrange(const Installation& install) override {
        road_->Arrange(install);
        terminalType = road_->terminalType;
        method = road_->method;
        ManualStart(install);
        dao::Database::Open((install.Work() / "company3.mdb").string())->Execute("UPDATE PollT SET SelectToDial = -1");
    }
    void Begin(const Installation& install, PseudoTerminal* line) override { road_->Begin(install, line); }
    void Serve(const Installation& install) override {
        road_->Serve(install);
        if (!pressed_) {
            // Call, once the window runs its loop.
            if (QThread::currentThread()->loopLevel() < 1 || !HasRowStarting(LogRows(install.Log()), "Open: ")) return;
            pressed_ = true;
            QTimer::singleShot(0, &context_, [] { MainForm::Instance().CallButton_Click(); });
        } else if (!confirmed_) {
            // The selection confirmed in the poll list's window, while it waits for the choice.
            auto* list = dynamic_cast<TermPoll*>(QApplication::activeModalWidget());
            if (!list || !list->isVisible()) return;
            confirmed_ = true;
            QTimer::singleShot(0, list, [list] {
                if (list->isVisible() && QApplication::activeModalWidget() == list) list->BeginButton->click();
            });
        }
    }
    bool PastFirst() const override { return road_->PastFirst(); }
    void Account(PunchLedger& ledger) const override { road_->Account(ledger); }
    bool UsesLine() const override { return road_->UsesLine(); }
    bool InProcessOnly() const override { return true; }
    void Restart(const Installation& install) override { road_->Restart(install); }
    ::testing::AssertionResult StopReported(const std::vector<std::string>& rows) const override {
        return road_->StopReported(rows);
    }
    PeerLog Received() const override { return road_->Received(); }
    PeerLog ReceivedBeyondDue(std::chrono::steady_clock::time_point stoppedAt) const override {
        return road_->ReceivedBeyondDue(stoppedAt);
    }
    std::vector<std::string> MayFollowStop() const override { return road_->MayFollowStop(); }
    std::vector<Connect> Connects() const override { return road_->Connects(); }
    std::vector<fs::path> KeptForNextCall(const Installation& install) const override {
        return road_->KeptForNextCall(install);
    }

  private:
    fs::path folder_ = fs::current_path();
    std::unique_ptr<Transfer> road_;
    bool pressed_ = false;
    bool confirmed_ = false;
    QObject context_;
};

// A Call road's own seconds: its session's waits are its automatic road's,
// swept there; its own are the selection and the Call's start, which come
// first. An ATS call takes half a minute to its end: its trace leaves less.
constexpr long kBudget = 40;
constexpr long kAtsBudget = 90;


CallRoadFamily CallRoad(const char* name, const char* autoName, long budget = kBudget) {
    return test::CallRoad(name, AutoRoad(autoName), budget);
}

}  // namespace

// Ended and closed as the automatic road is.
CallRoadFamily CallRoad(const char* name, const TransferFamily& road, long budget) {
    return {{name, [make = road.make] { return std::make_unique<CallOf>(make()); }, road.imports, road.closes, road.ends},
            budget};
}

std::vector<CallRoadFamily> CallRoadFamilies() {
    return {
        CallRoad("ZonModemCallMode", "ZonModemPoll"),
        CallRoad("ZonSerialCallMode", "ZonSerialPoll"),
        CallRoad("ZonEthernetCallMode", "ZonEthernetPoll"),
        CallRoad("AtsClassicSerialCallMode", "AtsClassicSerialAuto", kAtsBudget),
        CallRoad("AtsModemCallMode", "AtsModemPoll", kAtsBudget),
        CallRoad("AtsClassicEthernetCallMode", "AtsClassicEthernetAuto", kAtsBudget),
        CallRoad("AtsTwaaCallMode", "AtsTwaaAuto", kAtsBudget),
        // CyberSeries clocks are served by Call alone.
        CallRoad("AtsCyberSeriesSerialCallMode", {"", [] { return AtsClassicSerial(6); }, true}, kAtsBudget),
        CallRoad("AtsCyberSeriesEthernetCallMode", {"", [] { return AtsClassicEthernetAuto(6); }, true}, kAtsBudget),
        CallRoad("HandPunchEthernetCallMode", "HandPunchEthernetCall"),
        CallRoad("HandPunchSerialCallMode", "HandPunchSerialCall"),
        CallRoad("HandPunchModemCallMode", "HandPunchModemCall"),
        CallRoad("WandSerialCallMode", "WandSerialAuto"),
        CallRoad("WandModemCallMode", "WandModemCall"),
        CallRoad("FingerprintCallMode", "FingerprintAuto"),
        // Each SDK call slow: the session's own waits between the clocks.
        CallRoad("FingerprintSlowSdkCallMode", "FingerprintSlowSdk"),
        CallRoad("TcSerialCallMode", "TcSerialAuto"),
    };
}

}  // namespace qv::test
