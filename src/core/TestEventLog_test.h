#pragma once
// The event log of a test installation: "TCLOG.MDB" made in its folder and
// kept open as the main window keeps it, with the program folder set to the
// installation's. Restores the process-wide state when it ends.
#include <memory>
#include <string>
#include <vector>

#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"

namespace qv::test {

class TestEventLog {
  public:
    explicit TestEventLog(TestInstallation& install) {
        Globals::ProgramDirectory = install.Folder();
        database = dao::Database::Open(install.folder.MakeLogDatabase().string());
        Globals::LogDatabase = database;
        Globals::LogRecordset = database->OpenRecordset("LogTable", dao::RecordsetType::Table);
    }
    ~TestEventLog() {
        EventLog::Flush();
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::ProgramDirectory.clear();
    }
    TestEventLog(const TestEventLog&) = delete;
    TestEventLog& operator=(const TestEventLog&) = delete;

    // "EventType | EventDes" of every row, in order.
    std::vector<std::string> Rows() const {
        EventLog::Flush();
        std::vector<std::string> rows;
        auto rs = database->OpenRecordset("SELECT EventType, EventDes FROM LogTable ORDER BY Counter",
                                          dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field("EventType")) + " | " + classlib::CStr(rs->Field("EventDes")));
        return rows;
    }

    // Some row starts with "EventType | EventDes" prefix.
    bool Logged(const std::string& prefix) const {
        for (const std::string& row : Rows())
            if (row.starts_with(prefix)) return true;
        return false;
    }

    std::shared_ptr<dao::Database> database;
};

}  // namespace qv::test
