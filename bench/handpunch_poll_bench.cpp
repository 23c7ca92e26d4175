// 5,000 HandPunch punch elements polled through the hand-reader SDK
// (simulated) by PollTillEmpty, each stamped with its reader's department and
// imported into the day's TCD file, the archive and the clock database as
// the session does, against the same records handed to ImportClockData
// alone. Both commit every punch on its own and write the event log.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiCommunicator.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/TransferDatabase.h"
#include "records/TransferImport.h"

namespace {

constexpr int kPunches = 5000;
const std::string kSite = sdk::SimulatedRsiSdk::SocketKey("10.0.0.5", 3001);

sdk::RsiDataLogElement Element(int i) {
    return sdk::SimulatedRsiSdk::Punch(1, static_cast<uint32_t>(100 + i % 250), 0x11, 0x10);
}

// Company "Acme" with its clock database, event log and department file.
struct Installation {
    Installation() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "ACME");
        qv::CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        qv::Globals::CurrentCompany = qv::CompanyFactory::Instance().GetCompany("Acme");
        qv::Globals::CompanyClockName = "ACME";
        qv::Globals::TerminalType = 3;
        logDb = dao::Database::Open(install.folder.MakeLogDatabase().string());
        qv::Globals::LogDatabase = logDb;
        qv::Globals::LogRecordset = logDb->OpenRecordset("LogTable", dao::RecordsetType::Table);
        qv::RsiDepartments::Instance().LoadLines({"1=3100"});
        qv::MainWindow::Register(&window);
        sdk::SetRsiSdk(&rsi);
    }
    // An empty clock database, punch file and archive for the next run.
    void Fresh() {
        qv::Transfer::CloseClockData();
        install.folder.MakeDatabase("clock.sql", "Data/ACME.mdb");
        std::filesystem::remove(install.folder.File("Data/ACME.ARC"));
        for (const auto& file : std::filesystem::directory_iterator(install.folder.File("Data"))) {
            if (file.path().extension() == ".TCD") std::filesystem::remove(file.path());
        }
        qv::Transfer::ClockDatabase = qv::Transfer::OpenClockDatabase("ACME");
    }
    int Rows() {
        auto rs = dao::Database::Open(install.folder.File("Data/ACME.mdb").string())
                      ->OpenRecordset("SELECT * FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
        return rs->RecordCount();
    }

    qv::test::TestInstallation install;
    std::shared_ptr<dao::Database> logDb;
    qv::test::NullMainWindow window;
    sdk::SimulatedRsiSdk rsi;
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

void BM_PollTillEmpty(benchmark::State& state) {
    Installation& installation = TheInstallation();
    for (auto _ : state) {
        state.PauseTiming();
        installation.Fresh();
        installation.rsi.Clear();
        auto& reader = installation.rsi.AddSite(kSite)[1];
        for (int i = 0; i < kPunches; ++i) reader.log.push_back(Element(i));
        qv::RsiCommunicator communicator;
        communicator.PacketReceived = &qv::RsiCommLoop::PacketReceived;
        state.ResumeTiming();
        communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 1, "");
        communicator.PollTillEmpty();
        communicator.Disconnect();
        state.PauseTiming();
        if (installation.Rows() != kPunches) state.SkipWithError("not every punch was imported");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_PollTillEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_ImportClockDataAlone(benchmark::State& state) {
    Installation& installation = TheInstallation();
    std::vector<std::string> records;
    for (int i = 0; i < kPunches; ++i) {
        std::string text = qv::RsiClocks::RecordToText(Element(i));
        qv::RsiDepartments::Instance().SetRsiDepartment(text, "1");
        records.push_back(text);
    }
    for (auto _ : state) {
        state.PauseTiming();
        installation.Fresh();
        const std::string folder = installation.install.folder.File("Data").string();
        const std::string day =
            folder + "/" + classlib::Format(classlib::Variant(classlib::Now()), "mmdd") + "000A.TCD";
        const std::string archive = folder + "/ACME.ARC";
        state.ResumeTiming();
        for (const std::string& record : records) qv::Transfer::ImportClockData(record, day, archive);
        state.PauseTiming();
        if (installation.Rows() != kPunches) state.SkipWithError("not every punch was imported");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_ImportClockDataAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
