// Fingerprint host mode under virtual time: 20 simulated clocks with 500
// punches each, every punch written at once by the punch writer (daily file
// and clock database, the event log open), against the batch import of the
// same punches from punch files. Each run starts on empty databases. Both run
// through the program's own main window (offscreen): its status lines, its
// event log in "TCLOG.MDB" and its display.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "fingerprint/Kx7HostSession.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferCallGroup.h"
#include "tests/support/ZkemDeviceBuilder.h"

namespace {

constexpr int kClocks = 20;
constexpr int kPunches = 500;

int32_t Badge(int clock, int n) { return 1000 + clock * 10 + n % 10; }
classlib::OleDate When(int n) { return classlib::DateTimeSerial(2024, 3, 15, 6 + n / 60 % 12, n % 60, 0); }

// The clocks in the poll table, their punch-type rules, on a virtual clock.
struct Installation {
    Installation() {
        fixture.install.folder.WriteTextFile("PunchTypeRules.txt", "0=I\r\n1=O\r\n");
        for (int c = 0; c < kClocks; ++c)
            qv::test::WorkingFolder::Insert(fixture.install.folder.File("company3.mdb"), "PollT",
                                            {{"LocationID", c + 1},
                                             {"LocationName", "Clock" + std::to_string(c + 1)},
                                             {"LocationPhone", "10.0.1." + std::to_string(c + 1)}});
    }
    int StoredPunches() const { return fixture.StoredPunches(); }

    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 18, 0, 0))};
    classlib::ScopedClock scopedClock{clock};
    qv::bench::RealWindowFixture fixture{"ACME"};
};

void BM_FingerprintHostMode(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        for (int c = 0; c < kClocks; ++c) {
            qv::test::ZkemDeviceBuilder device(qv::frmCZKEM::Simulator(), "10.0.1." + std::to_string(c + 1) + ":4370");
            device->options["EnableCommEndBeep"] = "0";
            for (int n = 0; n < kPunches; ++n) device.Punch(Badge(c, n), n % 2, When(n));
        }
        state.ResumeTiming();

        qv::Kx7HostSession host;
        // The first cycle visits every clock before it returns.
        host.BeginHosting();

        state.PauseTiming();
        host.Dispose();
        const int stored = installation->StoredPunches();
        if (stored != kClocks * kPunches) state.SkipWithError(("stored " + std::to_string(stored)).c_str());
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClocks * kPunches);
}
BENCHMARK(BM_FingerprintHostMode)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The same punches from one punch file per clock.
void BM_BatchImport(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        std::vector<std::string> files;
        for (int c = 0; c < kClocks; ++c) {
            files.push_back(installation->fixture.install.folder.File("clock" + std::to_string(c) + ".TCD").string());
            std::ofstream file(files.back(), std::ios::binary);
            for (int n = 0; n < kPunches; ++n) {
                const classlib::OleDate when = When(n);
                char time[8];
                snprintf(time, sizeof time, "%02d:%02d", classlib::Hour(when), classlib::Minute(when));
                const std::string side = std::string("\"2024/3/15\",\"") + time + "\"";
                file << "\"1\",\"0\",\"" << Badge(c, n) << "\",\"\",\"\",\"\",\"\","
                     << (n % 2 ? "\"O\",\"\",\"\"," + side : "\"I\"," + side + ",\"\",\"\"") << ",\"\",\"1\"\r\n";
            }
        }
        state.ResumeTiming();

        qv::Transfer::TransferCallGroup(files, *installation->fixture.window, nullptr);

        state.PauseTiming();
        const int stored = installation->StoredPunches();
        if (stored != kClocks * kPunches) state.SkipWithError(("stored " + std::to_string(stored)).c_str());
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClocks * kPunches);
}
BENCHMARK(BM_BatchImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kClocks * kPunches);

}  // namespace
