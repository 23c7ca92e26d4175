/*
 * Sends the hours worked since the start of the pay week to the clocks. DailyUpdate goes through
 * the terminals or the poll list and gives each entry to UpdateClock, which connects, calls
 * SendDataToClock and disconnects. A caller that already has a connected clock uses
 * SendDataToClock directly. The employee list is loaded once and shared by the clocks that one
 * updater serves.
 */
#include "ats/ATSUpdater.h"

#include <filesystem>

#include "ats/ATSClockInfo.h"
#include "ats/AtsSessionSteps.h"
#include "core/ClockEntry.h"
#include "core/ClockEntryCollection.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

std::shared_ptr<dao::Database> ATSUpdater::OpenCompanyDatabase() {
    auto company = CompanyFactory::Instance().GetCompanyByClockName(Globals::ClockName);
    if (!company) throw classlib::RuntimeError(91, "No company has the clock name '" + Globals::ClockName + "'.");
    const std::filesystem::path file =
        classlib::Paths::ResolveExisting(classlib::Paths::FromStored(company->QuorivelDatabaseFilename() + ".mdb"));
    if (!classlib::Paths::FileExists(file)) throw classlib::RuntimeError(53, file.string() + " was not found.");
    return dao::Database::Open(file.string());
}

classlib::OleDate ATSUpdater::GetWeekStart() {
    auto database = OpenCompanyDatabase();
    auto parameters = database->OpenRecordset("SELECT StartWeek FROM ParametersT", dao::RecordsetType::Snapshot);
    int32_t startWeek = parameters->Eof() ? 0 : classlib::CLng(parameters->Field("StartWeek"));
    parameters->Close();
    database->Close();
    // Must come before the range check, which would refuse the 0 that stands for Sunday.
    if (startWeek == 0) startWeek = 1;
    // No weekday has another number: the search would never end.
    if (startWeek < 1 || startWeek > 7) {
        throw classlib::ArgumentOutOfRangeException("StartWeek", std::to_string(startWeek),
                                                    "StartWeek of ParametersT is " + std::to_string(startWeek) +
                                                        "; it must be 0 to 7. No hours were sent.");
    }
    // The hour taken off keeps a run just after midnight in the day before. With StartWeek 1, a
    // run on Sunday at 00:30 starts from Saturday and goes back six days to the Sunday before; at
    // 01:00 it gives the new Sunday.
    classlib::OleDate day = classlib::DateValue(classlib::DateAdd("h", -1, classlib::Now()));
    while (classlib::Weekday(day) != startWeek) day = classlib::DateAdd("d", -1, day);
    return day;
}

void ATSUpdater::SendDataToClock(ATSClockInfo& clock) {
    const classlib::OleDate weekStart = GetWeekStart();
    if (!list_) {
        // Kept in a local until Init has succeeded: if the load throws, list_ stays empty and the
        // next call loads again instead of sending a half-filled list.
        auto list = std::make_unique<ATSEmployeeList>();
        list->Init(weekStart, std::make_shared<ATSManagerList>(), std::make_shared<ATSFilterList>());
        list_ = std::move(list);
    }
    clock.SendEmployees(*list_);
}

void ATSUpdater::UpdateClock(const std::shared_ptr<const ClockEntry>& entry) {
    ATSClockInfo clock;
    clock.Init(entry);
    if (!clock.Connect()) {
        // The clock keeps last week's hours until the next update: say why.
        // RS-485 terminals are named by their number.
        const std::string text = "Hours not sent to " + std::string(Globals::ConnectionType == 3 ? "terminal " : "") +
                                 entry->Name() + ": " +
                                 AtsSessionSteps::NoConnection(clock.ConnectFailure());
        AtsSessionSteps::Log("{0} {1}", {classlib::Variant(text)});
        AtsSessionSteps::Quietly("ATS hours report", [&] { Globals::WriteEventLog("Hours Update Failed", text); });
        return;
    }
    SendDataToClock(clock);
    clock.Disconnect();
}

void ATSUpdater::DailyUpdate() {
    if (Globals::ConnectionType == 3) {
        for (int32_t n = 1; n <= Globals::TerminalCount && !AtsSessionSteps::StopRequested(); ++n)
            UpdateClock(NewClockEntry(std::to_string(n), "", classlib::Variant(), true, n));
        return;
    }
    auto clocks = CompanyFactory::Instance().GetClockList();
    // The poll list counts from 1. The stop is looked at between clocks only, so an update under
    // way is finished first.
    for (int32_t i = 1; i <= clocks->Count() && !AtsSessionSteps::StopRequested(); ++i) UpdateClock(clocks->Item(i));
}

}  // namespace qv
