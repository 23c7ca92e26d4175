// The wand record parser writing into a real punch file, and a whole wand
// call of 10,000 records (the engine's fetch scripted: the data file is
// written as the engine would, then parsed, the punch file imported into the
// clock database by the batch import and the data file kept as DOWNLOAD.BAK)
// next to the batch import of the same punch file alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchRuns.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ScriptedWandEngine.h"
#include "tests/support/SerialTestWindow.h"
#include "wand/WandDownload.h"
#include "wand/WandRecord.h"

namespace {

using classlib::TextFile;

// The full or the short size, picked once for the run; both import benchmarks compare their stored
// rows with it.
const int kRecords = qv::bench::Sized(10000, 1000);

// Record i: in and out punches in turn over 250 badges, with department and job.
std::string WandLine(int i) {
    // The time moves on a minute per record from 06:00 to 17:59 and starts again after 720
    // records. Badges repeat every 250, so a pair of badge and time would first recur after 18,000
    // records, more than a run has. Record 3 gets time 06:03:00, code 2, badge E103, department
    // D13 and job JOB3.
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:00", 6 + (i / 60) % 12, i % 60);
    return "\"4\",\"03/04/24\",\"" + std::string(time) + "\",\"\",\"00012101\",\"" + (i % 2 ? "2" : "1") +
           "\",\"E" + std::to_string(100 + i % 250) + "\",\"D" + std::to_string(10 + i % 7) + "\",\"JOB" +
           std::to_string(i % 13) + "\"";
}

std::string WandData() {
    std::string text;
    for (int i = 0; i < kRecords; ++i) text += WandLine(i) + "\r\n";
    return text;
}

// Sets up once what the benchmarks share: the company database, then the company in it, and the
// globals naming the folder and the clock. The clock database is left to FreshClockDatabase, since
// each import needs a new one.
struct Installation {
    Installation() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "ACME");
        qv::Globals::ProgramDirectory = install.Folder();
        qv::Globals::CompanyClockName = "ACME";
        qv::Transfer::RegisterBatchImport();
    }
    // Makes the clock database anew, with one employee for each badge number that WandLine can
    // give: 100 + i % 250 runs from 100 to 349. The row count after the timed loop relies on this,
    // as rows from an earlier iteration would add to it.
    std::filesystem::path FreshClockDatabase() {
        const auto path = install.folder.MakeDatabase("clock.sql", "Data/ACME.mdb");
        auto db = dao::Database::Open(path.string());
        db->Execute("INSERT INTO ParametersT (MatchMax_Shift_Len) VALUES (12)");
        for (int badge = 100; badge < 350; ++badge) {
            db->Execute("INSERT INTO [Employee Table] ([Card ID], Name, Active, [Home Department]) VALUES (?, ?, -1, 1)",
                        {badge, "Employee " + std::to_string(badge)});
        }
        return path;
    }
    qv::test::TestInstallation install;
};

// One installation serves the three benchmarks, so the punch file that BM_WandCall leaves in it is
// there for BM_BatchImportAlone.
Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

int StoredRows(Installation& installation) {
    const auto rows = dao::Database::Open(installation.install.folder.File("Data/ACME.mdb").string())
                          ->OpenRecordset("SELECT COUNT(*) AS N FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
    return classlib::CLng(rows->Field("N"));
}

// The call's window: the punch file and the end of the call with the batch import.
class CallWindow : public qv::test::SerialTestWindow {
  public:
    using SerialTestWindow::SerialTestWindow;
    void LogLine(const std::string&, const std::vector<classlib::Variant>&) override {}
    // The punch file is closed first so that its last lines are written out when the import reads
    // it. The import is given no path and goes by Globals::TcdFileName.
    void EndCall() override {
        TextFile::Close(qv::Globals::TcdFileNumber);
        qv::Transfer::ImportVQ51Data(qv::Globals::ClockName, *this, nullptr);
    }
};

void BM_ParseOstrel(benchmark::State& state) {
    Installation& installation = TheInstallation();
    const std::string line = WandLine(3);
    const int file = TextFile::FreeFile();
    TextFile::Open(installation.install.folder.File("parse.TCD"), classlib::OpenMode::Output, file);
    qv::Globals::TcdFileNumber = file;
    for (auto _ : state) {
        // Set on each pass so that every parse starts from the same count, whatever the last one
        // did to it.
        qv::Globals::RecordsInBatch = 1;
        qv::WandRecord::ParseOstrel(line);
    }
    TextFile::Close(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOstrel);

void BM_WandCall(benchmark::State& state) {
    Installation& installation = TheInstallation();
    const std::string data = WandData();
    qv::test::FakeSerialLine line;
    CallWindow window(line);
    qv::ScopedMainWindow scoped(window);
    qv::test::ScriptedWandEngine engine;
    engine.wakes[{0, 0}] = 4;
    // The fetch is keyed by the whole argument string, so the call must pass exactly these
    // switches to get its data. It appends, which works over several iterations because the call
    // moves the data file to DOWNLOAD.BAK; left in place, it would give the second call twice the
    // records.
    engine.effects["-P2 -B38400 -DCS -Z"] = [&] {
        qv::Transfer::AppendText(installation.install.folder.File("DOWNLOAD.TXT"), data);
    };
    qv::WandDownload::SetEngine(&engine);
    qv::Globals::ConnectionType = 2;
    qv::Globals::PauseSec = {0, 0};
    qv::Globals::TerminalType = 4;
    for (auto _ : state) {
        state.PauseTiming();
        installation.FreshClockDatabase();
        // Clears the punch files of the earlier iteration, untimed, so that the folder ends up
        // with just the last call's file for BM_BatchImportAlone.
        for (const auto& entry : std::filesystem::directory_iterator(installation.install.folder.Path())) {
            if (entry.path().filename() == "ACME") std::filesystem::remove_all(entry.path());
        }
        qv::SessionState::Reset();
        state.ResumeTiming();
        qv::WandDownload::DownloadWands();
    }
    // The engine is a local, so the pointer must not outlive this function.
    qv::WandDownload::SetEngine(nullptr);
    if (StoredRows(installation) != kRecords) state.SkipWithError("not every record was imported");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_WandCall)->Unit(benchmark::kMillisecond)->Apply(qv::bench::Runs<2>);

// The import of the punch file that the call wrote, alone.
void BM_BatchImportAlone(benchmark::State& state) {
    Installation& installation = TheInstallation();
    qv::test::FakeSerialLine line;
    CallWindow window(line);
    // Cleared so that a name left by BM_WandCall cannot pass for a file found in the folder.
    qv::Globals::TcdFileName.clear();
    for (const auto& entry :
         std::filesystem::directory_iterator(installation.install.folder.File("ACME")))
        qv::Globals::TcdFileName = entry.path().string();
    if (qv::Globals::TcdFileName.empty()) return state.SkipWithError("run BM_WandCall first");
    for (auto _ : state) {
        state.PauseTiming();
        installation.FreshClockDatabase();
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("ACME", window, nullptr);
    }
    if (StoredRows(installation) != kRecords) state.SkipWithError("not every record was imported");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BatchImportAlone)->Unit(benchmark::kMillisecond)->Apply(qv::bench::Runs<2>);

}  // namespace
