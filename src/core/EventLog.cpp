#include "core/EventLog.h"

#include "core/DebugLog.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Recordset.h"
#include "platform/events/Timer.h"

namespace qv {

namespace {

int32_t ErrorNumber(const std::exception& e) {
    if (auto runtime = dynamic_cast<const classlib::RuntimeError*>(&e)) return runtime->Number();
    if (auto general = dynamic_cast<const classlib::Exception*>(&e)) return general->HResult();
    return 0;
}

int groupDepth = 0;
long rowsAdded = 0;
// The log's transaction of the groups.
std::shared_ptr<dao::Database> openGroup;

// The timer of the scheduled commit (none when no commit is due). Flush frees
// it, so a stop that flushes at the unload before it fires leaves nothing
// behind; the holder itself lives on, so the process's exit never destroys a
// timer after the timer service.
std::unique_ptr<events::Timer>& CommitTimer() {
    static auto* timer = new std::unique_ptr<events::Timer>();
    return *timer;
}

void ReportFailure(const std::exception& e) {
    const int32_t number = ErrorNumber(e);
    const std::string text = e.what();
    if (IMainWindow* window = MainWindow::Get()) {
        window->AppendDisplay(classlib::CStr(classlib::Now()) + " Error " + std::to_string(number) + " " +
                              text + " Could Not Write To Log.\r\n");
    }
    // The event log never fails its caller, not even through the debug logs.
    try {
        DebugLog::WriteDebugLog("Error {0} {1} Could Not Write to Log.", number, text);
        DebugLog::WriteScreenLog("Error {0} {1} Could Not Write to Log.{2}", number, text, "\r\n");
    } catch (const std::exception&) {
    }
}

}  // namespace

std::shared_ptr<dao::Database> EventLog::OpenDatabase(const std::filesystem::path& file) {
    auto database = dao::Database::Open(file.string());
    database->Execute("PRAGMA synchronous=NORMAL");
    return database;
}

EventLog::Group::Group() {
    if (groupDepth++ > 0) return;
    if (openGroup && openGroup != Globals::LogDatabase) Flush();
    if (openGroup || !Globals::LogRecordset || !Globals::LogDatabase) return;
    try {
        if (Globals::LogDatabase->TransactionDepth() != 0) return;
        Globals::LogDatabase->BeginTrans();
        openGroup = Globals::LogDatabase;
    } catch (const std::exception&) {
        // Another program holds the log: the rows go one by one.
    }
}

EventLog::Group::~Group() {
    if (--groupDepth > 0 || !openGroup || CommitTimer()) return;
    auto timer = std::make_unique<events::Timer>(1);
    timer->SetAutoReset(false);
    timer->Elapsed.Connect([] { Flush(); });
    timer->Start();
    CommitTimer() = std::move(timer);
}

bool EventLog::CommitScheduled() {
    return CommitTimer() != nullptr;
}

void EventLog::Flush() {
    // Freed here, also from its own handler: the timer lets that go on.
    CommitTimer().reset();
    const std::shared_ptr<dao::Database> database = std::move(openGroup);
    openGroup.reset();
    if (!database || !database->IsOpen() || database->TransactionDepth() == 0) return;
    try {
        database->CommitTrans();
    } catch (const std::exception& e) {
        try {
            database->Rollback();
        } catch (const std::exception&) {
        }
        ReportFailure(e);
    }
}

void EventLog::WriteEventLog(const std::string& eventType, const std::string& eventDes) {
    const std::shared_ptr<dao::Recordset> log = Globals::LogRecordset;
    if (!log) {
        // No log open (before the window's load, after its close): the debug log keeps a trace.
        // Writing an event never raises, so a debug log that cannot be reached is let be.
        try {
            Globals::WriteDebugLog("Event not logged, no event log open: {0}: {1}", eventType, eventDes);
        } catch (const std::exception&) {
        }
        return;
    }
    try {
        log->AddNew();
        try {
            log->SetField("DateTime", classlib::Now());
            log->SetField("ClockName", Globals::ClockName.substr(0, kClockNameLength));
            log->SetField("ClockNumber", Globals::ClockNumber);
            log->SetField("EventType", eventType.substr(0, kTextLength));
            log->SetField("EventDes", eventDes.substr(0, kTextLength));
            log->Update();
            ++rowsAdded;
        } catch (const std::exception&) {
            // The failed row is dropped, so the next event starts a clean one.
            if (log->IsOpen()) log->CancelUpdate();
            throw;
        }
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

long EventLog::RowsAdded() {
    return rowsAdded;
}

}  // namespace qv
