// 5,000 HandPunch punch elements polled through the hand-reader SDK
// (simulated) by PollTillEmpty, from one reader or from a loop of eight
// readers of 625 each, each stamped with its reader's department and
// imported into the day's TCD file, the archive and the clock database as
// the session does, against the same records handed to ImportClockData
// alone. All commit every punch on its own and run through the program's own
// main window (offscreen): its status lines, its event log in "TCLOG.MDB" and
// its display. A reader is asked for its next record only once the last one
// is on the disk: one reader waits for each sync, a loop shares them.
// The brief run (QV_BENCH_BRIEF=1) polls a hundred.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiCommunicator.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiSession.h"
#include "core/Globals.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/OpenDatabaseForClock.h"
#include "records/TransferDatabase.h"
#include "records/TransferImport.h"

namespace {

constexpr int kPunches = 5000;
constexpr int kLoopReaders = 8;
const std::string kSite = sdk::SimulatedRsiSdk::SocketKey("10.0.0.5", 3001);

int Punches() {
    return qv::bench::Sized(kPunches, 100);
}

sdk::RsiDataLogElement Element(int i, uint8_t reader = 1) {
    return sdk::SimulatedRsiSdk::Punch(reader, static_cast<uint32_t>(100 + i % 250), 0x11, 0x10);
}

// Readers 1 to 8 of departments 3100 to 3800, the clock database opened as the session opens it.
struct Installation {
    Installation() {
        qv::Globals::TerminalType = 3;
        std::vector<std::string> departments;
        for (int n = 1; n <= kLoopReaders; ++n) departments.push_back(std::to_string(n) + "=3" + std::to_string(n) + "00");
        qv::RsiDepartments::Instance().LoadLines(departments);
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

// As the session wires its communicator: each record stamped with its
// reader's department and imported, a reader asked again only once its last
// record's rows are on the disk. A record not stored ends the poll.
void Wire(qv::RsiCommunicator& communicator) {
    communicator.PacketReceived = [&communicator](int32_t address, const std::string& record) {
        if (!qv::RsiSession::Import(record, communicator.Site(), address, communicator.LastWasResend(),
                                    std::to_string(address)))
            communicator.StopUnsafe();
    };
    communicator.MayAsk = [&communicator](int32_t address, bool wait) {
        return qv::RsiSession::MayAsk(communicator.Site(), address, wait);
    };
    communicator.Asking = [&communicator](int32_t address) {
        return qv::RsiSession::Asking(communicator.Site(), address);
    };
    communicator.PollStarts = [] { qv::RsiSession::NewCall(); };
}

// A call polling readers 1 to `readers` of one socket till they are empty, the punches shared out evenly.
void PollReaders(benchmark::State& state, int readers) {
    const int punches = Punches();
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        auto& site = installation->rsi.AddSite(kSite);
        for (int n = 1; n <= readers; ++n)
            for (int i = 0; i < punches / readers; ++i) site[n].log.push_back(Element(i * readers + n, static_cast<uint8_t>(n)));
        qv::RsiSession::Begin(*installation->fixture.window);
        qv::RsiCommunicator communicator;
        Wire(communicator);
        state.ResumeTiming();
        communicator.Connect(0, "10.0.0.5", 1, 9600, 1, static_cast<int16_t>(readers), "");
        communicator.PollTillEmpty();
        communicator.Disconnect();
        qv::RsiSession::Close(*installation->fixture.window);
        state.PauseTiming();
        const int stored = installation->fixture.StoredPunches();
        installation.reset();
        state.ResumeTiming();
        if (stored != punches / readers * readers) {
            state.SkipWithError(("stored " + std::to_string(stored)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * punches);
}

void BM_PollTillEmpty(benchmark::State& state) {
    PollReaders(state, 1);
}
BENCHMARK(BM_PollTillEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The same punches from a loop of eight readers: their syncs are shared.
void BM_PollTillEmptyLoopOfEight(benchmark::State& state) {
    PollReaders(state, kLoopReaders);
}
BENCHMARK(BM_PollTillEmptyLoopOfEight)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

void BM_ImportClockDataAlone(benchmark::State& state) {
    std::vector<std::string> records;
    for (int i = 0; i < Punches(); ++i) {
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
        if (installation->fixture.StoredPunches() != Punches()) state.SkipWithError("not every punch was imported");
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Punches());
}
BENCHMARK(BM_ImportClockDataAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

// The yardstick: plain SQLite with one synced commit per punch of as many punches.
QV_SYNCED_PER_PUNCH_YARDSTICK(kPunches);

}  // namespace
