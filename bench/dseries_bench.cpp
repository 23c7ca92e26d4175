// A D-Series pass of 20,000 new punches from the simulated clock into the
// clock database: driver download, punch file, batch import and marking, as
// the session runs it, against the batch import alone of the same punch file.
// Both import each record in its own transaction (WAL, synchronous=FULL) and
// run through the program's own main window (offscreen): its punch files, its
// status lines, its event log in "TCLOG.MDB" and its display.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "anviz_handpunch/DSeriesSession.h"
#include "core/FakePollList_test.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/VbDate.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "records/TransferCallGroup.h"

namespace {

constexpr int kPunches = 20000;

// One USB clock holding 20,000 new punches, chosen in the poll list.
struct Installation {
    Installation() {
        grid.rows = {{"1", "Dock", "usb", true, ""}};
        fixture.window->SessionHooks().PollListGrid = [this] { return &grid; };
        qv::Globals::ConnectionType = 5;
        qv::Globals::SessionMode = 4;
        qv::Globals::TerminalType = 11;
        qv::Globals::RecordsInBatch = kPunches;
        sdk::AnvizSdk::SetProvider(&simulated);
        auto& punches = clock.newPunches;
        for (int i = 0; i < kPunches; ++i) {
            const auto when = classlib::DateTimeSerial(2024, 3, 4, 6 + i / 3600 % 12, i / 60 % 60, i % 60);
            punches.push_back({100 + i % 250, 0, 0, classlib::CompositeFormat("{0:yyyy/MM/dd HH:mm:ss}", when)});
        }
        // As the session loop sets them before each pass.
        qv::Globals::ClockName = qv::Globals::CompanyClockName;
        qv::Globals::ClockNumber = 1;
        qv::Globals::UploadType = "F";
        qv::SessionState::Reset();
        qv::SessionState::mCurrentEntry = qv::test::FakePollList::BookmarkOf(0);
    }
    ~Installation() { sdk::AnvizSdk::SetProvider(nullptr); }
    bool AllMarked() const { return clock.newPunches.empty(); }

    qv::bench::RealWindowFixture fixture{"ACME"};
    qv::test::FakePollList grid;
    sdk::SimulatedAnvizSdk simulated;
    sdk::SimulatedAnvizSdk::Clock& clock = simulated.AddUsbClock(1);
};

void BM_DSeriesPass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        state.ResumeTiming();
        qv::DSeriesSession::OutBoundTCB();
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches || !installation->AllMarked())
            state.SkipWithError("the pass did not store and mark every punch");
        installation.reset();
        if (!state.error_occurred()) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_DSeriesPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The punch file a pass writes.
std::string PassPunchFile() {
    Installation installation;
    qv::DSeriesSession::OutBoundTCB();
    std::ifstream file(qv::Globals::TcdFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void BM_BatchImportAlone(benchmark::State& state) {
    const std::string punches = PassPunchFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        qv::Globals::TcdFileName = installation->fixture.install.folder.WriteTextFile("pass.TCD", punches).string();
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("ACME", *installation->fixture.window, nullptr);
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches) state.SkipWithError("not every record was imported");
        installation.reset();
        if (!state.error_occurred()) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_BatchImportAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kPunches);

}  // namespace
