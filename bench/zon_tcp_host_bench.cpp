// ZON host mode on loopback: 200 clocks call in at once (calling again after
// a short pause when refused, as terminals do) and upload 50 punches each,
// all on the window thread; against the same punches through the batch import
// of a punch file. Both runs go through the program's own main window
// (offscreen): its status lines, its event log in "TCLOG.MDB" and its display.
// Both store every punch in its own transaction; host mode also appends it to
// the clock's archive.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "core/Globals.h"
#include "platform/events/MessageLoop.h"
#include "records/TcdRecordStatic.h"
#include "records/TransferCallGroup.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "zon/ZonTcpHost.h"

namespace {

constexpr int kClocks = 200;
constexpr int kPunches = 50;
// A terminal gives up a call that is not answered in this time and calls again.
constexpr int kConnectTimeoutMs = 100;

using qv::test::SimulatedTcpZonTerminal;

// Punch n of clock c: badges differ per clock, in and out in turn.
std::string Punch(int clock, int n) {
    const bool in = n % 2 == 0;
    return std::to_string(n + 1) + "," + std::to_string(1000 + clock) + ",10,,,," +
           (in ? "PI,240315,0800,," : "PO,,,240315,1630") + ",,1";
}

using Installation = qv::bench::RealWindowFixture;

void BM_HostMode(benchmark::State& state) {
    int64_t refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>("ACME");
        qv::ZonTcpHost host(installation->install.Folder(), nullptr);
        host.Manager().SetListenAddress("127.0.0.1");
        host.Manager().SetHostPort(0);
        qv::Globals::SessionMode = 3;
        std::vector<std::unique_ptr<SimulatedTcpZonTerminal>> terminals;
        for (int c = 0; c < kClocks; ++c) {
            SimulatedTcpZonTerminal::Options options;
            options.clockName = "ACME";
            options.clockNumber = std::to_string(c + 1);
            options.connectTimeoutMs = kConnectTimeoutMs;
            // The stop checks' record of arrivals is no part of what is measured.
            options.logArrivals = false;
            for (int n = 0; n < kPunches; ++n) options.punches.push_back(Punch(c, n));
            terminals.push_back(std::make_unique<SimulatedTcpZonTerminal>(options));
        }
        state.ResumeTiming();

        host.EthLoop();
        for (auto& terminal : terminals) terminal->CallIn("127.0.0.1", host.Manager().HostPort());
        auto finished = [&] {
            for (auto& terminal : terminals) {
                if (!terminal->Finished()) return false;
            }
            return host.Manager().SessionCount() == 0;
        };
        while (!finished()) events::DoEvents();

        state.PauseTiming();
        host.StopHosting();
        int acknowledged = 0;
        for (auto& terminal : terminals) {
            refused += terminal->RefusedCalls();
            acknowledged += terminal->AcknowledgedPunches();
        }
        const int stored = installation->StoredPunches();
        terminals.clear();
        installation.reset();
        state.ResumeTiming();
        // Skipped once timing runs again: the library aborts on a resume after the error.
        if (stored != kClocks * kPunches || acknowledged != stored) {
            state.SkipWithError(
                ("stored " + std::to_string(stored) + ", acknowledged " + std::to_string(acknowledged))
                    .c_str());
            break;
        }
    }
    state.counters["refused_connects"] =
        benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kClocks * kPunches);
}
BENCHMARK(BM_HostMode)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The same punches as the serial session writes them, one punch file per clock.
void BM_BatchImport(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>("ACME");
        std::vector<std::string> files;
        for (int c = 0; c < kClocks; ++c) {
            files.push_back(installation->install.folder.File("clock" + std::to_string(c) + ".TCD").string());
            std::ofstream file(files.back(), std::ios::binary);
            for (int n = 0; n < kPunches; ++n) {
                file << qv::TcdRecordStatic::Parse(std::to_string(c + 1) + "," + Punch(c, n)).ToTcdString(1)
                     << "\r\n";
            }
        }
        state.ResumeTiming();

        for (const std::string& file : files) {
            qv::Globals::TcdFileName = file;
            qv::Transfer::ImportVQ51Data("ACME", *installation->window, nullptr);
        }

        state.PauseTiming();
        const int stored = installation->StoredPunches();
        installation.reset();
        state.ResumeTiming();
        if (stored != kClocks * kPunches) {
            state.SkipWithError(("stored " + std::to_string(stored)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kClocks * kPunches);
}
BENCHMARK(BM_BatchImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kClocks * kPunches);

}  // namespace
