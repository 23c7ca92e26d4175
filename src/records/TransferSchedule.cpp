/*
 * Keeps the shared transfer schedule and the cursor on the entry due next. LoadTransferSchedule
 * replaces the schedule from the company database and then places the cursor by the current
 * weekday and time. Failures while reading are shown to the user and do not stop the load.
 */
#include "records/TransferSchedule.h"

#include <functional>
#include <string>

#include "core/Globals.h"
#include "core/MessageBox.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

namespace {

void ShowingFailure(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        MessageBox::Show("Error: " + std::to_string(ErrorNumber(error)) + " - " + error.what());
    }
}

// Drops the date part so that times can be compared within a day: 08:30:15 gives 30615.
int32_t SecondOfDay(classlib::OleDate moment) {
    return classlib::Hour(moment) * 3600 + classlib::Minute(moment) * 60 + classlib::Second(moment);
}

}  // namespace

int32_t GetScheduleCount() {
    return TransferSchedule ? TransferSchedule->Count() : 0;
}

void MarkScheduleUploaded(const std::string& clockName) {
    // With no schedule the count is 0 and the null pointer is not touched. The loop runs to the
    // end because a clock can have several entries.
    for (int32_t i = 0; i < GetScheduleCount(); ++i) {
        ScheduleEntry& entry = TransferSchedule->Item(i);
        if (classlib::Strings::EqualsIgnoreCase(entry.ClockName(), clockName)) entry.SetUploaded(true);
    }
}

void LoadTransferSchedule() {
    ShowingFailure([] {
        // Replaced before the database is opened, so a failed load leaves an empty or partly
        // filled schedule and not the previous one.
        TransferSchedule = std::make_shared<schedule>();
        auto company = dao::Database::Open(
            classlib::Paths::Combine(Globals::GetWorkingDirectory(), "COMPANY3.MDB").string(), true);
        auto rows = company->OpenRecordset("ScheduleTransactionsT", dao::RecordsetType::Snapshot);
        TransferSchedule->LoadFrom(*rows);
    });
    if (GetScheduleCount() == 0) return;

    const classlib::OleDate now = classlib::Now();
    // Weekday counts from Sunday as 1; less 1 it matches DayNum, where Sunday is 0.
    const int32_t today = classlib::Weekday(now) - 1;
    const int32_t nowSecond = SecondOfDay(now);
    // The loop variable is the shared cursor itself, so running out of entries leaves it equal to
    // the count. The search takes the first match and relies on the entries being sorted.
    for (ScheduleIndex = 0; ScheduleIndex < GetScheduleCount(); ++ScheduleIndex) {
        const ScheduleEntry& entry = TransferSchedule->Item(ScheduleIndex);
        if (entry.DayNum() > today || (entry.DayNum() == today && SecondOfDay(entry.time()) > nowSecond))
            break;
    }
}

}  // namespace qv::Transfer
