// ATS host mode on an RS-485 line under virtual time: 8 E-Series units with
// 250 punches each, polled until every punch is stored (each in its own
// transaction, with the day's TCD file, the archive and the event log),
// against the batch import of the same punches from one punch file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ats/AtsLanLoop.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/Timer.h"
#include "records/TransferCallGroup.h"
#include "records/TransferDatabase.h"
#include "tests/support/FakeSerialLine.h"
#include "core/FakeMainView.h"
#include "tests/support/SerialTestWindow.h"
#include "tests/support/SimulatedAtsLine.h"

namespace {

constexpr int kUnits = 8;
constexpr int kPunchesPerUnit = 250;
constexpr int kPunches = kUnits * kPunchesPerUnit;

struct Installation {
    Installation() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "FRONT");
        install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        qv::CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        qv::Globals::CurrentCompany = qv::CompanyFactory::Instance().GetCompany("Acme");
        qv::Globals::CompanyClockName = "FRONT";
        qv::Globals::ProgramDirectory = install.Folder();
        log = dao::Database::Open(install.folder.MakeLogDatabase().string());
        qv::Globals::LogDatabase = log;
        qv::Globals::LogRecordset = log->OpenRecordset("LogTable", dao::RecordsetType::Table);
        qv::Globals::ConnectionType = 3;
        qv::Globals::TerminalType = 2;
        qv::Globals::TerminalCount = kUnits;
        qv::Globals::SessionMode = 3;
    }
    // An empty clock database (with what the batch import reads of it).
    std::filesystem::path FreshClockDatabase() {
        const auto database = install.folder.MakeDatabase("clock.sql", "Data/FRONT.mdb");
        qv::test::WorkingFolder::Insert(database, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        std::filesystem::remove(install.folder.File("Data/FRONT.arc"));
        std::filesystem::remove_all(install.folder.File("FRONT"));
        return database;
    }
    int StoredRows(const std::filesystem::path& database) {
        auto rows = dao::Database::Open(database.string())
                        ->OpenRecordset("SELECT COUNT(*) AS N FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
        return classlib::CLng(rows->Field("N"));
    }

    qv::test::TestInstallation install;
    std::shared_ptr<dao::Database> log;
    std::string dailyFile;
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

// One host session until every unit is empty; the rows stored.
int RunHost(Installation& installation) {
    const auto database = installation.FreshClockDatabase();
    // Coarse steps: the loop's quarter-second waits pass in a few turns, so the
    // figure is the work of polling and storing rather than of spinning in waits.
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 8, 0, 0)),
                                std::chrono::milliseconds(50));
    classlib::ScopedClock scoped(time);
    qv::test::FakeSerialLine line;
    qv::test::SerialTestWindow window(line);
    qv::ScopedMainWindow registered(window);
    qv::test::SimulatedAtsLine units(line);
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
    events::Timer user(1000);
    user.Elapsed.Connect([&] {
        for (int unit = 1; unit <= kUnits; ++unit)
            if (units.Unit(unit).PacketsLeft() > 0) return;
        window.EndButton_Click();
    });
    user.Start();
    qv::AtsLanLoop::LANLoopATS();
    installation.dailyFile = qv::AtsLanLoop::DailyFile("FRONT");
    classlib::TextFile::CloseAll();
    return installation.StoredRows(database);
}

void BM_AtsLanHost(benchmark::State& state) {
    Installation& installation = TheInstallation();
    for (auto _ : state) {
        if (RunHost(installation) != kPunches) state.SkipWithError("not every punch was stored once");
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_AtsLanHost)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_BatchImportOfTheSamePunches(benchmark::State& state) {
    Installation& installation = TheInstallation();
    // The day's file of one host session holds the same punches as TCD lines.
    RunHost(installation);
    const std::filesystem::path punchFile = installation.install.folder.File("batch.TCD");
    std::filesystem::copy_file(installation.dailyFile, punchFile, std::filesystem::copy_options::overwrite_existing);
    qv::FakeMainView view;
    for (auto _ : state) {
        state.PauseTiming();
        const auto database = installation.FreshClockDatabase();
        qv::Globals::TcdFileName = punchFile.string();
        qv::Globals::RecordsInBatch = kPunches;
        state.ResumeTiming();
        qv::Transfer::ImportVQ51Data("FRONT", view, nullptr);
        state.PauseTiming();
        if (installation.StoredRows(database) != kPunches) state.SkipWithError("not every punch was imported");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_BatchImportOfTheSamePunches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
