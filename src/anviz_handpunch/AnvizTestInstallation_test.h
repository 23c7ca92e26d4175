#pragma once
// A test installation for the Anviz clocks: the working folder with the
// event log open and BADPUNCH.TXT beside the program, and the simulated SDK
// as the program's Anviz SDK. Restores the process-wide state when it ends.
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "records/TransferFiles.h"

namespace qv::test {

class AnvizTestInstallation {
  public:
    AnvizTestInstallation() {
        Globals::ProgramDirectory = install.Folder();
        logDatabase_ = dao::Database::Open(install.folder.MakeLogDatabase().string());
        Globals::LogDatabase = logDatabase_;
        Globals::LogRecordset = logDatabase_->OpenRecordset("LogTable", dao::RecordsetType::Table);
        sdk::AnvizSdk::SetProvider(&sdk);
    }
    ~AnvizTestInstallation() {
        sdk::AnvizSdk::SetProvider(nullptr);
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::ProgramDirectory.clear();
    }

    std::string BadPunches() const {
        const auto path = install.folder.File("BADPUNCH.TXT");
        return std::filesystem::exists(path) ? Transfer::ReadAllText(path) : std::string();
    }
    // "EventType | EventDes" of every event-log row, in order.
    std::vector<std::string> LogRows() const {
        std::vector<std::string> rows;
        auto rs = logDatabase_->OpenRecordset("SELECT EventType, EventDes FROM LogTable ORDER BY Counter",
                                              dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field("EventType")) + " | " + classlib::CStr(rs->Field("EventDes")));
        return rows;
    }

    TestInstallation install;
    sdk::SimulatedAnvizSdk sdk;

  private:
    std::shared_ptr<dao::Database> logDatabase_;
};

}  // namespace qv::test
