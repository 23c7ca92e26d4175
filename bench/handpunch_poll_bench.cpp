// 5,000 HandPunch punch elements polled through the hand-reader SDK
// (simulated) by PollTillEmpty, each stamped with its reader's department and
// imported into the day's TCD file, the archive and the clock database as
// the session does, against the same records handed to ImportClockData
// alone. Both commit every punch on its own and run through the program's own
// main window (offscreen): its status lines, its event log in "TCLOG.MDB" and
// its display.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiCommunicator.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "core/Globals.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/OpenDatabaseForClock.h"
#include "records/TransferDatabase.h"
#include "records/TransferImport.h"

namespace {

constexpr int kPunches = 5000;
const std::string kSite = sdk::SimulatedRsiSdk::SocketKey("10.0.0.5", 3001);

sdk::RsiDataLogElement Element(int i) {
    return sdk::SimulatedRsiSdk::Punch(1, static_cast<uint32_t>(100 + i % 250), 0x11, 0x10);
}

// Reader 1 of department 3100, its clock database opened as the session opens it.
struct Installation {
    Installation() {
        qv::Globals::TerminalType = 3;
        qv::RsiDepartments::Instance().LoadLines({"1=3100"});
        sdk::SetRsiSdk(&rsi);
        qv::OpenDatabaseForClock();
    }
    ~Installation() {
        qv::Transfer::CloseClockData();
        sdk::SetRsiSdk(nullptr);
    }

    qv::bench::RealWindowFixture fixture{"ACME"};
    sdk::SimulatedRsiSdk rsi;
};

void BM_PollTillEmpty(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        auto& reader = installation->rsi.AddSite(kSite)[1];
        for (int i = 0; i < kPunches; ++i) reader.log.push_back(Element(i));
        qv::RsiCommunicator communicator;
        communicator.PacketReceived = &qv::RsiCommLoop::PacketReceived;
        state.ResumeTiming();
        communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 1, "");
        communicator.PollTillEmpty();
        communicator.Disconnect();
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches) state.SkipWithError("not every punch was imported");
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_PollTillEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

void BM_ImportClockDataAlone(benchmark::State& state) {
    std::vector<std::string> records;
    for (int i = 0; i < kPunches; ++i) {
        std::string text = qv::RsiClocks::RecordToText(Element(i));
        qv::RsiDepartments::Instance().SetRsiDepartment(text, "1");
        records.push_back(text);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        const std::string folder = installation->fixture.install.folder.File("Data").string();
        const std::string day =
            folder + "/" + classlib::Format(classlib::Variant(classlib::Now()), "mmdd") + "000A.TCD";
        const std::string archive = folder + "/ACME.ARC";
        state.ResumeTiming();
        for (const std::string& record : records) qv::Transfer::ImportClockData(record, day, archive);
        state.PauseTiming();
        if (installation->fixture.StoredPunches() != kPunches) state.SkipWithError("not every punch was imported");
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_ImportClockDataAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kPunches);

}  // namespace
