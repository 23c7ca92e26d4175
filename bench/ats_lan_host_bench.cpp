// ATS host mode on an RS-485 line under virtual time: 8 E-Series units with
// 250 punches each, polled until every punch is stored (each in its own
// transaction, with the day's TCD file, the archive and the event log),
// against the batch import of the same punches from one punch file. Both run
// through the program's own main window (offscreen): its status lines, its
// event log in "TCLOG.MDB" and its display.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "ats/AtsLanLoop.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "records/TransferCallGroup.h"
#include "tests/support/SimulatedAtsLine.h"

namespace {

constexpr int kUnits = 8;
constexpr int kPunchesPerUnit = 250;
constexpr int kPunches = kUnits * kPunchesPerUnit;

// Host mode on the RS-485 line, in virtual time from 08:00 on 15 March 2024.
// Coarse steps: the loop's quarter-second waits pass in a few turns, so the
// figure is the work of polling and storing rather than of spinning in waits.
struct Installation {
    Installation() {
        fixture.install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        qv::test::WorkingFolder::Insert(fixture.clockDatabase, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        qv::Globals::ConnectionType = 3;
        qv::Globals::TerminalType = 2;
        qv::Globals::TerminalCount = kUnits;
        qv::Globals::SessionMode = 3;
    }
    classlib::VirtualClock time{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 8, 0, 0)),
                                std::chrono::milliseconds(50)};
    classlib::ScopedClock scoped{time};
    qv::bench::RealWindowFixture fixture{"FRONT"};
};

// One host session until every unit is empty; the day's punch file it wrote.
std::string RunHost(Installation& installation) {
    qv::bench::RealWindowFixture& fixture = installation.fixture;
    qv::test::SimulatedAtsLine units(*fixture.line);
    for (int unit = 1; unit <= kUnits; ++unit) {
        qv::test::SimulatedAtsClock::Options options;
        for (int i = 0; i < kPunchesPerUnit; ++i) {
            char stamp[16];
            snprintf(stamp, sizeof stamp, "240315%02d%02d", 6 + i / 60, i % 60);
            options.packets.push_back(qv::test::SimulatedAtsClock::ESeriesPunch(
                i % 2 == 0 ? 1 : 5, std::to_string(100 * unit + i / 2), stamp, "12"));
        }
        units.Add(unit, options);
    }
    qv::SessionState::Reset();
    // The user presses End once every unit is empty.
    events::Timer user(1000);
    user.Elapsed.Connect([&] {
        for (int unit = 1; unit <= kUnits; ++unit)
            if (units.Unit(unit).PacketsLeft() > 0) return;
        fixture.window->EndButton_Click();
    });
    user.Start();
    qv::AtsLanLoop::LANLoopATS();
    classlib::TextFile::CloseAll();
    return qv::AtsLanLoop::DailyFile("FRONT");
}

void BM_AtsLanHost(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        state.ResumeTiming();
        RunHost(*installation);
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches) state.SkipWithError("not every punch was stored once");
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_AtsLanHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The day's file of one host session holds the same punches as TCD lines.
std::string HostPunchFile() {
    Installation installation;
    std::ifstream file(RunHost(installation), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void BM_BatchImportOfTheSamePunches(benchmark::State& state) {
    const std::string punches = HostPunchFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        qv::Globals::TcdFileName = installation->fixture.install.folder.WriteTextFile("batch.TCD", punches).string();
        qv::Globals::RecordsInBatch = kPunches;
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("FRONT", *installation->fixture.window, nullptr);
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches) state.SkipWithError("not every punch was imported");
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_BatchImportOfTheSamePunches)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kPunches);

}  // namespace
