#pragma once
// The step with which the host loops that import punch by punch (the ATS
// RS-485 LAN loop, HandPunch) open the current company's clock database
// before they poll.
namespace qv {

// Writes "Opening Database for Clock Name <name>" and opens the clock database
// of Globals::CompanyClockName as the transfer's ClockDatabase; true when it
// is open. A failure is written to the event log ("File not found", "Clock
// name not found" or "System error") and as "Error: <message>" with the error
// indicator on; false then.
bool OpenDatabaseForClock();

}  // namespace qv
