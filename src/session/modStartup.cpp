#include "session/modStartup.h"

#include <QApplication>

#include "core/BatchImport.h"
#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/DebugLog.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "core/StepErrors.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "platform/classlib/Paths.h"
#include "platform/events/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "session/MainForm.h"
#include "session/SessionWiring.h"
#include "records/TransferCallGroup.h"

namespace qv {

namespace {

struct Workgroup {
    std::string systemDb;
    std::string user;
    std::string password;
};

Workgroup& TheWorkgroup() {
    static Workgroup workgroup;
    return workgroup;
}

}  // namespace

void modStartup::SetUpApplication(const char* version) {
    QCoreApplication::setApplicationName("QVComm");
    QCoreApplication::setApplicationVersion(version);
    // The main window's unload ends the program, also while other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
}

int modStartup::Main() {
    try {
        LoadProgramDirectory();
        InitDatabaseEngine();
        InitCompanyFactory();
        LoadClockList();
    } catch (const std::exception& e) {
        MessageBox::Show(std::string("The program could not start.") + "\r\n" + e.what(),
                         MessageBox::Critical, "Quorivel Communications");
        return 1;
    }
    MainForm& form = MainForm::Instance();
    Transfer::RegisterBatchImport();
    SessionWiring::Attach(form);
    form.Show();
    // After the window's load has opened the event log: a bad line is written there.
    StepErrors::Quietly("RSI Departments", [] { RsiDepartments::Instance().Load(); });
    // Punch files whose call or import a kill or power cut interrupted. A stop
    // or a close meanwhile waits for it to stop at its next record (it writes
    // its own row then): the unload must not close the files under it.
    {
        events::HandlerScope recovery;
        try {
            if (BatchImport::FinishInterrupted) BatchImport::FinishInterrupted(form);
        } catch (const std::exception& e) {
            Globals::WriteEventLog("Unfinished imports not checked", e.what());
        }
    }
    events::RunGuarded([&] { form.Automate(); });
    // The window may have been closed while the automatic start ran.
    if (!form.IsLoaded()) {
        SessionWiring::Detach();
        return 0;
    }
    // Unloading the main window ends the program, also while other windows are open.
    form.Unloaded = [] { QCoreApplication::exit(0); };
    const int code = QApplication::exec();
    form.Unloaded = nullptr;
    SessionWiring::Detach();
    return code;
}

void modStartup::LoadProgramDirectory() {
    Globals::ProgramDirectory = MyStatic::InstallInformation().ProgramDirectory();
}

void modStartup::InitDatabaseEngine() {
    const registry::Registry registry;
    const auto folder = classlib::Paths::FromStored(MyStatic::InstallInformation().DataDirectory());
    Workgroup& workgroup = TheWorkgroup();
    workgroup.systemDb = registry.GetString(kEngineKey, "SystemDB",
                                            classlib::Paths::Combine(folder, kWorkgroupFileName).string());
    workgroup.user = registry.GetString(kEngineKey, "DefaultUser", "Quorivel");
    workgroup.password = registry.GetString(kEngineKey, "DefaultPassword", "71kex");
    DebugLog::AddSecret(workgroup.password);
}

void modStartup::InitCompanyFactory() {
    const auto folder = classlib::Paths::FromStored(Globals::GetWorkingDirectory());
    CompanyFactory::Instance().Initialize(classlib::Paths::Combine(folder, "company3.mdb").string());
}

void modStartup::LoadClockList() {
    auto clocks = std::make_shared<ClockEntryCollection>();
    clocks->Load(CompanyFactory::Instance().DatabaseName());
    Globals::ClocksToPoll = std::move(clocks);
}

const std::string& modStartup::SystemDB() {
    return TheWorkgroup().systemDb;
}

const std::string& modStartup::DefaultUser() {
    return TheWorkgroup().user;
}

const std::string& modStartup::DefaultPassword() {
    return TheWorkgroup().password;
}

}  // namespace qv
