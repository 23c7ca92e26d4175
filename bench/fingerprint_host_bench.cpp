// Fingerprint host mode under virtual time: 20 simulated clocks with 500
// punches each, every punch written at once by the punch writer (daily file
// and clock database, the event log open), against the batch import of the
// same punches from punch files. Each run starts on empty databases.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/TestInstallation_test.h"
#include "fingerprint/Kx7HostSession.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TransferCallGroup.h"
#include "core/FakeMainView.h"
#include "tests/support/ZkemDeviceBuilder.h"

namespace {

constexpr int kClocks = 20;
constexpr int kPunches = 500;

int32_t Badge(int clock, int n) { return 1000 + clock * 10 + n % 10; }
classlib::OleDate When(int n) { return classlib::DateTimeSerial(2024, 3, 15, 6 + n / 60 % 12, n % 60, 0); }

// The status window of the task queue needs the program's application object.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "fingerprint_host_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Company "Acme" with its empty clock database, the poll table of the clocks and the event log.
struct Installation {
    Installation() {
        EnsureApplication();
        install.folder.MakeCompanyDatabase();
        clockDatabase = install.folder.MakeClockDatabase("ACME");
        install.folder.AddCompany("Acme", "ACME");
        install.folder.WriteTextFile("PunchTypeRules.txt", "0=I\r\n1=O\r\n");
        for (int c = 0; c < kClocks; ++c)
            qv::test::WorkingFolder::Insert(install.folder.File("company3.mdb"), "PollT",
                                            {{"LocationID", c + 1},
                                             {"LocationName", "Clock" + std::to_string(c + 1)},
                                             {"LocationPhone", "10.0.1." + std::to_string(c + 1)}});
        qv::CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        qv::Globals::CurrentCompany = qv::CompanyFactory::Instance().GetCompany("Acme");
        qv::Globals::CompanyClockName = "ACME";
        qv::Globals::ProgramDirectory = install.Folder();
        logDatabase = dao::Database::Open(install.folder.MakeLogDatabase().string());
        qv::Globals::LogDatabase = logDatabase;
        qv::Globals::LogRecordset = logDatabase->OpenRecordset("LogTable", dao::RecordsetType::Table);
    }
    ~Installation() {
        qv::frmCZKEM::Unload();
        qv::Globals::LogRecordset.reset();
        qv::Globals::LogDatabase.reset();
        qv::Globals::CurrentCompany.reset();
        qv::Globals::ProgramDirectory.clear();
        qv::CompanyFactory::Instance().Dispose();
    }
    int StoredPunches() const {
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT COUNT(*) FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
        return classlib::CLng(rs->Field(0));
    }

    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 18, 0, 0))};
    classlib::ScopedClock scopedClock{clock};
    qv::test::TestInstallation install;
    std::filesystem::path clockDatabase;
    std::shared_ptr<dao::Database> logDatabase;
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
BENCHMARK(BM_FingerprintHostMode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same punches from one punch file per clock.
void BM_BatchImport(benchmark::State& state) {
    qv::FakeMainView view;
    for (auto _ : state) {
        state.PauseTiming();
        auto installation = std::make_unique<Installation>();
        std::vector<std::string> files;
        for (int c = 0; c < kClocks; ++c) {
            files.push_back(installation->install.folder.File("clock" + std::to_string(c) + ".TCD").string());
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

        qv::Transfer::TransferCallGroup(files, view, nullptr);

        state.PauseTiming();
        const int stored = installation->StoredPunches();
        if (stored != kClocks * kPunches) state.SkipWithError(("stored " + std::to_string(stored)).c_str());
        installation.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClocks * kPunches);
}
BENCHMARK(BM_BatchImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
