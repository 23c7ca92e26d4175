// The batch import of a call's punch file through the program's own main
// window (offscreen, its gauge, display lines and event log in "TCLOG.MDB"),
// beside plain SQLite storing the same rows on the same disk in the same run:
//   10,000 ZON records against the rows in one transaction (the least an
//   import of the file can do) and with one synced commit per row (what the
//   import did before it grouped its records);
//   the 50,000 records of a TC clock's download, as its session files them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchRuns.h"
#include "PlainSqliteYardstick.h"
#include "RealWindowFixture.h"
#include "core/Globals.h"
#include "platform/classlib/VbDate.h"
#include "records/TcdRecord.h"
#include "records/TransferCallGroup.h"

namespace {

const int kRecords = qv::bench::Sized(10000, 1000);
const int kTcRecords = qv::bench::Sized(50000, 2000);

// ZON records as PlainSqliteYardstick's rows: in and out in turn over 250 badges.
std::string ZonPunchFile(int records) {
    std::string text;
    char time[8];
    for (int i = 0; i < records; ++i) {
        snprintf(time, sizeof time, "%02d:%02d", 6 + (i / 60) % 12, i % 60);
        // Out punches come as the ZON clocks send them: the time on the in side.
        text += "\"1\",\"" + std::to_string(i + 1) + "\",\"" + std::to_string(100 + i % 250) + "\",\"" +
                std::to_string(10 + i % 7) + "\",\"JOB" + std::to_string(i % 13) + "\",\"\",\"\",\"" +
                (i % 2 == 0 ? "I" : "O") + "\",\"2024/03/04\",\"" + time + "\",\"\",\"\",\"\",\"1\"\r\n";
    }
    return text;
}

// A TC clock's download as its session writes the punch file: clock "1",
// sequence 1, an in or out punch by the clock's status, to the second.
std::string TcPunchFile(int records) {
    std::string text;
    for (int i = 0; i < records; ++i) {
        qv::TcdRecord record;
        record.SetBadgeId(100 + i % 500);
        record.SetSequenceNumber(1);
        record.SetClockNumber("1");
        record.SetPunchClass("1");
        const classlib::Variant when(classlib::DateTimeSerial(2024, 3, 1 + i / 2000, 6 + i / 3600 % 12, i / 60 % 60,
                                                              i % 60));
        if (i % 2 == 0) {
            record.SetPunchType("I");
            record.SetDateIn(when);
            record.SetTimeIn(when);
        } else {
            record.SetPunchType("O");
            record.SetDateOut(when);
            record.SetTimeout(when);
        }
        text += record.ToTcdString(1) + "\r\n";
    }
    return text;
}

// Imports the file as the end of a call does, into a fresh installation each iteration.
void Import(benchmark::State& state, const std::string& text, int records, int terminalType) {
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<qv::bench::RealWindowFixture>("ACME");
        qv::Globals::TcdFileName = installation->install.folder.WriteTextFile("1020000A.TCD", text).string();
        qv::Globals::RecordsInBatch = records;
        qv::Globals::TerminalType = terminalType;
        qv::Globals::UploadType = "F";
        installation->window->BeginBatchProgress(records);
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("ACME", *installation->window, nullptr);
        state.PauseTiming();
        const int stored = installation->StoredPunches();
        installation.reset();
        state.ResumeTiming();
        if (stored != records) {
            state.SkipWithError(("stored " + std::to_string(stored)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void BM_ImportVQ51Data(benchmark::State& state) {
    Import(state, ZonPunchFile(kRecords), kRecords, 1);
}
BENCHMARK(BM_ImportVQ51Data)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

void BM_PlainSqliteOneTransaction(benchmark::State& state) {
    qv::bench::PlainSqlite(state, kRecords, qv::bench::Commit::OneTransaction);
}
BENCHMARK(BM_PlainSqliteOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);
QV_SYNCED_PER_PUNCH_YARDSTICK(kRecords);

void BM_TcDownloadImport(benchmark::State& state) {
    Import(state, TcPunchFile(kTcRecords), kTcRecords, 10);
}
BENCHMARK(BM_TcDownloadImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

}  // namespace
