#pragma once
// The hours-worked update of ATS clocks: the minutes each employee worked
// since the start of the pay week, sent as "LEC01" records after an E-Series
// upload (one clock) or once a day in RS-485 host mode (every clock).
#include <memory>

#include "ats/ATSEmployeeList.h"
#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class ATSClockInfo;
class ClockEntry;

class ATSUpdater {
  public:
    // The week's hours to one connected clock (the employee list is loaded at
    // the first call and kept). Database and "ATSFilter.txt" errors, and a
    // StartWeek outside 0-7, reach the caller before anything is sent.
    void SendDataToClock(ATSClockInfo& clock);
    // RS-485 LAN: terminals 1 to TerminalCount; else every poll-list entry.
    // Each clock that connects is updated and disconnected.
    void DailyUpdate();

    // The last day numbered StartWeek (1 Sunday to 7 Saturday; 0 or no row
    // is Sunday) on or before the date of one hour ago.
    static classlib::OleDate GetWeekStart();
    // The clock database of the company of Globals::ClockName (RuntimeError 91
    // without one, 53 when the file is missing).
    static std::shared_ptr<dao::Database> OpenCompanyDatabase();

  private:
    void UpdateClock(const std::shared_ptr<const ClockEntry>& entry);

    std::unique_ptr<ATSEmployeeList> list_;
};

}  // namespace qv
