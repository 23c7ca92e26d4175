#pragma once
// The process-wide transfer schedule that the ZON, ATS and HandPunch session
// loops load when a session starts, and its cursor on the entry due next.
#include <cstdint>
#include <memory>
#include <string>

#include "records/schedule.h"

namespace qv::Transfer {

// The current schedule; none before the first load.
inline std::shared_ptr<schedule> TransferSchedule;
// Index of the entry due next; the session loops move it on.
inline int32_t ScheduleIndex = 0;

// Count of TransferSchedule, 0 when there is none.
int32_t GetScheduleCount();

// The clock has called: every entry of the schedule for it (its name compared
// without case) is marked uploaded.
void MarkScheduleUploaded(const std::string& clockName);

// Reloads TransferSchedule from "ScheduleTransactionsT" of the company
// database in the working folder, and puts ScheduleIndex on the first entry
// later than now (weekday, then time of day, strictly), or one past the last.
// An empty schedule leaves the cursor alone. A failing step is shown in a
// message box ("Error: ", number, " - ", text) and the next step runs.
void LoadTransferSchedule();

}  // namespace qv::Transfer
