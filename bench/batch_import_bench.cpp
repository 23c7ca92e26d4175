// The batch import of a 10,000-record punch file, each record committed in a
// transaction of its own, against the same rows inserted through plain
// SQLite calls in the same pattern (BEGIN, INSERT, COMMIT per row). Both use
// a WAL journal with synchronous=FULL on the same file system, so the commit
// that reaches the disk is in both figures.
#include <benchmark/benchmark.h>

#include "BenchRuns.h"
#include "core/FakeMainView.h"
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferCallGroup.h"

namespace {

const int kRecords = qv::bench::Sized(10000, 1000);

using NullView = qv::FakeMainView;

// One punch of the file: an in punch and an out punch in turn, over many badges.
struct Row {
    int seq, badge, department;
    std::string type, job;
    int hour, minute;
};

Row RowAt(int i) {
    return {i + 1,
            100 + i % 250,
            10 + i % 7,
            i % 2 == 0 ? "I" : "O",
            "JOB" + std::to_string(i % 13),
            6 + (i / 60) % 12,
            i % 60};
}

std::string PunchFileText() {
    std::string text;
    char time[8];
    for (int i = 0; i < kRecords; ++i) {
        const Row r = RowAt(i);
        snprintf(time, sizeof time, "%02d:%02d", r.hour, r.minute);
        // Out punches come as the ZON clocks send them: the time on the in side.
        text += "\"1\",\"" + std::to_string(r.seq) + "\",\"" + std::to_string(r.badge) + "\",\"" +
                std::to_string(r.department) + "\",\"" + r.job + "\",\"\",\"\",\"" + r.type +
                "\",\"2024/03/04\",\"" + time + "\",\"\",\"\",\"\",\"1\"\r\n";
    }
    return text;
}

// A working folder with company "Acme", its clock database and the punch file.
struct Installation {
    Installation() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "ACME");
        punchFile = install.folder.WriteTextFile("1020000A.TCD", PunchFileText());
    }
    // An empty clock database for the next run.
    std::filesystem::path FreshClockDatabase(const std::string& relative) {
        return install.folder.MakeDatabase("clock.sql", relative);
    }
    qv::test::TestInstallation install;
    std::filesystem::path punchFile;
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_ImportVQ51Data(benchmark::State& state) {
    Installation& installation = TheInstallation();
    NullView view;
    qv::Globals::TcdFileName = installation.punchFile.string();
    qv::Globals::RecordsInBatch = kRecords;
    qv::Globals::TerminalType = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const auto database = installation.FreshClockDatabase("Data/ACME.mdb");
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("ACME", view, nullptr);
        state.PauseTiming();
        auto* db = static_cast<sqlite3*>(nullptr);
        sqlite3_open(database.c_str(), &db);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"Clock Data Table\"", -1, &count, nullptr);
        sqlite3_step(count);
        if (sqlite3_column_int(count, 0) != kRecords) state.SkipWithError("not every record was imported");
        sqlite3_finalize(count);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportVQ51Data)->Unit(benchmark::kMillisecond)->Apply(qv::bench::Runs<2>);

void BM_PlainSqlite(benchmark::State& state) {
    Installation& installation = TheInstallation();
    std::vector<Row> rows;
    for (int i = 0; i < kRecords; ++i) rows.push_back(RowAt(i));
    const double day = classlib::DateSerial(2024, 3, 4).value;
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = installation.FreshClockDatabase("Plain/ACME.mdb");
        state.ResumeTiming();
        sqlite3* db = nullptr;
        Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr),
              db);
        sqlite3_stmt* insert = nullptr;
        Check(
            sqlite3_prepare_v2(db,
                               "INSERT INTO \"Clock Data Table\" (Punch, \"Card ID\", Department, JobNumber, "
                               "Level4, Level5, \"Punch Type\", \"Date In\", \"Time In\", \"Date Out\", "
                               "\"Time Out\") VALUES (?, ?, ?, ?, '', '', ?, ?, ?, ?, ?)",
                               -1, &insert, nullptr),
            db);
        for (const Row& r : rows) {
            Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
            const bool out = r.type == "O";
            const double time = classlib::TimeSerial(r.hour, r.minute, 0).value;
            sqlite3_bind_int(insert, 1, r.seq);
            sqlite3_bind_int(insert, 2, r.badge);
            sqlite3_bind_int(insert, 3, r.department);
            sqlite3_bind_text(insert, 4, r.job.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, r.type.c_str(), -1, SQLITE_TRANSIENT);
            out ? sqlite3_bind_null(insert, 6) : sqlite3_bind_double(insert, 6, day);
            out ? sqlite3_bind_null(insert, 7) : sqlite3_bind_double(insert, 7, time);
            out ? sqlite3_bind_double(insert, 8, day) : sqlite3_bind_null(insert, 8);
            out ? sqlite3_bind_double(insert, 9, time) : sqlite3_bind_null(insert, 9);
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
            Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainSqlite)->Unit(benchmark::kMillisecond)->Apply(qv::bench::Runs<2>);

}  // namespace
