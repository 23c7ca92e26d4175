#pragma once
// The yardsticks beside the program's figures: plain SQLite storing punch rows
// in the "Clock Data Table" of a fresh clock database on the same disk, in the
// same run, with the WAL journal the program uses. Two ways:
//   SyncedPerPunch   one transaction and one synced commit (synchronous=FULL)
//                    per punch, the durable work of a host mode, whose clock
//                    lets go of each punch at its acknowledgement;
//   OneTransaction   every row in one transaction with one synced commit, the
//                    least any import of a whole punch file can do.
// The rows are in and out punches in turn over 250 badges on one day, as the
// benchmarks' clocks send them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchRuns.h"
#include "RealWindowFixture.h"
#include "platform/classlib/VbDate.h"

namespace qv::bench {

enum class Commit { SyncedPerPunch, OneTransaction };

inline void CheckSqlite(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// Stores `punches` rows in the clock database at `path`.
inline void StorePlainRows(const std::filesystem::path& path, int punches, Commit commit) {
    sqlite3* db = nullptr;
    CheckSqlite(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    CheckSqlite(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db,
                                   "INSERT INTO \"Clock Data Table\" (Punch, \"Card ID\", Department, JobNumber, "
                                   "Level4, Level5, \"Punch Type\", \"Date In\", \"Time In\", \"Date Out\", "
                                   "\"Time Out\") VALUES (?, ?, ?, ?, '', '', ?, ?, ?, ?, ?)",
                                   -1, &insert, nullptr),
                db);
    const double day = classlib::DateSerial(2024, 3, 4).value;
    const bool each = commit == Commit::SyncedPerPunch;
    if (!each) CheckSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < punches; ++i) {
        if (each) CheckSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        const bool out = i % 2 == 1;
        const double time = classlib::TimeSerial(6 + (i / 60) % 12, i % 60, 0).value;
        const std::string job = "JOB" + std::to_string(i % 13);
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_int(insert, 2, 100 + i % 250);
        sqlite3_bind_int(insert, 3, 10 + i % 7);
        sqlite3_bind_text(insert, 4, job.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, out ? "O" : "I", -1, SQLITE_STATIC);
        out ? sqlite3_bind_null(insert, 6) : sqlite3_bind_double(insert, 6, day);
        out ? sqlite3_bind_null(insert, 7) : sqlite3_bind_double(insert, 7, time);
        out ? sqlite3_bind_double(insert, 8, day) : sqlite3_bind_null(insert, 8);
        out ? sqlite3_bind_double(insert, 9, time) : sqlite3_bind_null(insert, 9);
        CheckSqlite(sqlite3_step(insert), db);
        sqlite3_reset(insert);
        if (each) CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    if (!each) CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// The benchmark of a yardstick: `punches` rows into the clock database of a
// fresh installation (made with the program's window, not timed). The brief
// run stores a hundred at most: it checks that the yardstick works.
inline void PlainSqlite(benchmark::State& state, int punches, Commit commit) {
    if (Brief() && punches > 100) punches = 100;
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<RealWindowFixture>("ACME");
        state.ResumeTiming();
        StorePlainRows(installation->clockDatabase, punches, commit);
        state.PauseTiming();
        const int stored = installation->StoredPunches();
        installation.reset();
        state.ResumeTiming();
        if (stored != punches) {
            state.SkipWithError(("stored " + std::to_string(stored)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * punches);
}

}  // namespace qv::bench

// Registers BM_PlainSqliteSyncedPerPunch: the yardstick of one synced commit per punch for `punches` punches.
#define QV_SYNCED_PER_PUNCH_YARDSTICK(punches)                                                       \
    void BM_PlainSqliteSyncedPerPunch(benchmark::State& state) {                                     \
        qv::bench::PlainSqlite(state, punches, qv::bench::Commit::SyncedPerPunch);                   \
    }                                                                                                \
    BENCHMARK(BM_PlainSqliteSyncedPerPunch)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>)
