#pragma once
// The program as users run it, for the benchmarks: a fresh installation with
// the company "Acme" and its empty clock database, the event log "TCLOG.MDB",
// and the program's own main window (offscreen) loaded on it, with the
// session control, the punch files and the batch import plugged in as the
// program's entry plugs them. Every status line, display line and event-log
// row a run writes goes through the real window and log.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/dao/Database.h"
#include "records/TransferCallGroup.h"
#include "session/MainForm.h"
#include "session/SessionWiring.h"
#include "session/modStartup.h"
#include "tests/support/FakeSerialLine.h"

namespace qv::bench {

// The window needs a QApplication before anything makes a plain core one.
inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "qvcomm_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class RealWindowFixture {
  public:
    // The clock database is "Data/<clockName>.mdb"; the window's serial port is a fake line.
    explicit RealWindowFixture(const std::string& clockName) : line(new qv::test::FakeSerialLine) {
        EnsureApplication();
        install.folder.MakeCompanyDatabase();
        install.folder.MakeLogDatabase();
        clockDatabase = install.folder.MakeClockDatabase(clockName);
        install.folder.AddCompany("Acme", clockName);
        CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::CompanyClockName = clockName;
        modStartup::LoadProgramDirectory();
        window = std::make_unique<MainForm>(std::unique_ptr<serial::ISerialPort>(line));
        window->ParameterFilePath = install.folder.File("qvcomm.dta");
        Transfer::RegisterBatchImport();
        SessionWiring::Attach(*window);
        window->Show();
    }
    ~RealWindowFixture() {
        window->close();
        window.reset();
        SessionWiring::Detach();
        classlib::TextFile::CloseAll();
        Globals::CurrentCompany.reset();
        CompanyFactory::Instance().Dispose();
    }
    RealWindowFixture(const RealWindowFixture&) = delete;
    RealWindowFixture& operator=(const RealWindowFixture&) = delete;

    int StoredPunches() const {
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT COUNT(*) FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
        return classlib::CLng(rs->Field(0));
    }

    test::TestInstallation install;
    MessageBoxRecorder boxes;
    std::filesystem::path clockDatabase;
    // The window's port, owned by the window.
    test::FakeSerialLine* line;
    std::unique_ptr<MainForm> window;
};

}  // namespace qv::bench
