// A D-Series pass of 20,000 new punches from the simulated clock into the
// clock database: driver download, punch file, batch import and marking, as
// the session runs it, against the batch import alone of the same punch file.
// Both import each record in its own transaction (WAL, synchronous=FULL).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "anviz_handpunch/DSeriesSession.h"
#include "core/FakeMainView.h"
#include "core/FakePollList_test.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "records/TcdFileWriter.h"
#include "records/TransferCallGroup.h"

namespace {

constexpr int kPunches = 20000;

// The main window's part of a pass: the punch file and the batch import.
class PassWindow : public qv::test::NullMainWindow {
  public:
    explicit PassWindow(std::filesystem::path file) : file_(std::move(file)) {}
    void OpenFile() override {
        const int number = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(file_, classlib::OpenMode::Output, number);
        qv::Globals::TcdFileNumber = number;
        qv::Globals::TcdFileName = file_.string();
        qv::Globals::TcdWriter = qv::NewTcdFileWriter(number);
        qv::Globals::FileOpened = true;
    }
    void SendBatchToDatabase() override { qv::Transfer::ImportVQ51Data("ACME", view, nullptr); }
    qv::IPollList* PollListGrid() override { return &grid; }
    qv::IMainView* View() override { return &view; }

    qv::FakeMainView view;
    qv::test::FakePollList grid;

  private:
    std::filesystem::path file_;
};

struct Installation {
    Installation() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "ACME");
        punchFile = install.folder.File("pass.TCD");
        window.grid.rows = {{"1", "Dock", "usb", true, ""}};
        qv::Globals::ConnectionType = 5;
        qv::Globals::SessionMode = 4;
        qv::Globals::TerminalType = 11;
        qv::Globals::RecordsInBatch = kPunches;
        sdk::AnvizSdk::SetProvider(&simulated);
        qv::MainWindow::Register(&window);
    }
    std::filesystem::path FreshClockDatabase() { return install.folder.MakeDatabase("clock.sql", "Data/ACME.mdb"); }
    void FillClock() {
        auto& punches = clock.newPunches;
        punches.clear();
        for (int i = 0; i < kPunches; ++i) {
            const auto when = classlib::DateTimeSerial(2024, 3, 4, 6 + i / 3600 % 12, i / 60 % 60, i % 60);
            punches.push_back({100 + i % 250, 0, 0, classlib::CompositeFormat("{0:yyyy/MM/dd HH:mm:ss}", when)});
        }
    }
    qv::test::TestInstallation install;
    std::filesystem::path punchFile;
    PassWindow window{install.folder.File("pass.TCD")};
    sdk::SimulatedAnvizSdk simulated;
    sdk::SimulatedAnvizSdk::Clock& clock = simulated.AddUsbClock(1);
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

int StoredRows(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"Clock Data Table\"", -1, &count, nullptr);
    sqlite3_step(count);
    const int rows = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

void BM_DSeriesPass(benchmark::State& state) {
    Installation& installation = TheInstallation();
    for (auto _ : state) {
        state.PauseTiming();
        const auto database = installation.FreshClockDatabase();
        installation.FillClock();
        qv::SessionState::Reset();
        qv::SessionState::mCurrentEntry = qv::test::FakePollList::BookmarkOf(0);
        state.ResumeTiming();
        qv::DSeriesSession::OutBoundTCB();
        state.PauseTiming();
        if (StoredRows(database) != kPunches || !installation.clock.newPunches.empty())
            state.SkipWithError("the pass did not store and mark every punch");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_DSeriesPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_BatchImportAlone(benchmark::State& state) {
    Installation& installation = TheInstallation();
    if (!std::filesystem::exists(installation.punchFile)) {
        installation.FreshClockDatabase();
        installation.FillClock();
        qv::SessionState::mCurrentEntry = qv::test::FakePollList::BookmarkOf(0);
        qv::DSeriesSession::OutBoundTCB();
    }
    qv::Globals::TcdFileName = installation.punchFile.string();
    for (auto _ : state) {
        state.PauseTiming();
        const auto database = installation.FreshClockDatabase();
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("ACME", installation.window.view, nullptr);
        state.PauseTiming();
        if (StoredRows(database) != kPunches) state.SkipWithError("not every record was imported");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_BatchImportAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
