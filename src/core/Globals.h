#pragma once
// The program's process-wide values and the small procedures that every
// subsystem shares. Everything runs on the window thread.
//
// Values that are objects of other subsystems are held through forward
// declarations, so that this header includes nothing above core; include the
// owning header where the object is used.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/DebugLog.h"
#include "core/EventLog.h"
#include "core/MyStatic.h"
#include "platform/classlib/Variant.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class Company;
class ClockEntryCollection;
class ITcdWriter;

class Globals {
  public:
    // --- communication settings (the parameter file; these are its defaults) ---

    // Transmission method: 1 modem, 2 serial, 3 RS-485 LAN, 4 Ethernet, 5 USB.
    static inline int32_t ConnectionType = 4;
    // 1 ZON/Tranz, 2 ATS E-Series, 3 HandPunch, 4 wand, 5 fingerprint and
    // proximity, 6 ATS CyberSeries, 7 ATS Prodigy, 8 ATS Maximus, 9 ATS
    // Optimus, 10 TC100/TC200, 11 D-Series.
    static inline int32_t TerminalType = 5;
    // Serial port number, 1 is the first.
    static inline int32_t CommPort = 2;
    static inline int32_t TerminalCount = 4;
    // 1 none, 2 poll, 3 host.
    static inline int32_t AutoStartMode = 1;
    // Time of day as text, or "NONE"; a session may replace it by its time value.
    static inline classlib::Variant BeginTime{"NONE"};
    static inline classlib::Variant EndTime{"NONE"};
    static inline std::string InitString = "ATE1Q0V1X4S0=1";
    static inline std::string VersionControl = "Quorivel 3.0";
    // The two modem pauses in whole seconds; the first is the wait between
    // modem steps.
    static inline std::array<int32_t, 2> PauseSec{1, 1};
    // Milliseconds per character that the RS-485 line stays in send direction.
    static inline double LANmsDelay = 1.1;
    // Close the program after an automatically started session.
    static inline bool AutoShutdown = false;

    // --- start-up values ---

    // The installation's program folder; "TCLOG.MDB" lies there.
    static inline std::string ProgramDirectory;
    // The destination company; may hold none.
    static inline std::shared_ptr<Company> CurrentCompany;
    // "Clock Name" of the current company.
    static inline std::string CompanyClockName;
    static inline std::shared_ptr<ClockEntryCollection> ClocksToPoll;
    // File number of "BADPUNCH.TXT", open for appending for the whole run.
    static inline int32_t BadPunchFileNumber = 0;
    // "TCLOG.MDB" and the table record set on its "LogTable"; the record set
    // is absent when the database could not be opened.
    static inline std::shared_ptr<dao::Database> LogDatabase;
    static inline std::shared_ptr<dao::Recordset> LogRecordset;

    // --- session ---

    // 0 none, 2 Auto, 3 Host, 4 Call.
    static inline int32_t SessionMode = 0;
    // The next showing of the poll list confirms its selection by itself.
    static inline bool AutoConfirmSelection = false;
    // The poll list was closed with "&Poll Selections", not Cancel.
    static inline bool SelectionMade = false;

    // --- the call in progress ---

    // Name of the clock of the call; also the stem of its database and archive.
    static inline std::string ClockName;
    static inline int32_t ClockNumber = 0;
    // "W" for a who-is-in upload (".WHO" punch file).
    static inline std::string UploadType = "F";
    // Records written to the punch file of the call.
    static inline int32_t RecordsInBatch = 0;
    // The punch file of the call, opened by the main window's OpenFile.
    static inline bool FileOpened = false;
    static inline std::string TcdFileName;
    static inline int32_t TcdFileNumber = 0;
    // Writer of that punch file; none without an open file.
    static inline std::shared_ptr<ITcdWriter> TcdWriter;

    // The status-line text that ShowStatusText last replaced.
    static inline std::string SavedStatusText;

    // --- shared procedures ---

    // Waits that many seconds (fractions allowed) on the clock service,
    // yielding to the message loop and sleeping 1 ms each turn; a stop (the
    // program's, or End's: SessionState::StopDue) ends it. A value that is
    // not numeric, 0 or negative returns at once; milliseconds beyond the
    // 32-bit range raise RuntimeError 6.
    static void WaitSeconds(const classlib::Variant& seconds);
    // As WaitSeconds, running on through a stop: only for a pause that the
    // stop's own teardown needs, and the caller says why.
    static void WaitSecondsThroughStop(const classlib::Variant& seconds);
    // Spins on the clock service without sleeping, for a short wait that a
    // sleep must not lengthen. It still yields each turn and ends on a stop:
    // a spin that nothing could end would hold End and the stop signals.
    static void BusyWait(double milliseconds);

    // "yes" "on" "true" "1" / "no" "off" "false" "0" in any case, else the
    // runtime's truth-value conversion; false when that fails.
    static bool ParseBoolean(const std::string& text);
    // The value's leading number (lenient reading), truncated or rounded half
    // to even; 0 on any failure.
    static int32_t ToLongOrZero(const classlib::Variant& value, bool truncate);
    // The value as a date; the zero date (30 December 1899) when it is none.
    static classlib::OleDate ToDateOrZero(const classlib::Variant& value);
    // Hour, minute and second of ToDateOrZero, on the zero date.
    static classlib::OleDate TimeOfDayOf(const classlib::Variant& value);
    // " hXX" per character (two upper-case hex digits), for packet traces.
    // Longer than 32767 characters raises RuntimeError 6.
    static std::string ToHexText(const std::string& text);

    // Shows text in the main window's status line, keeping the text it
    // replaces; only while a main window is registered and shown. Never fails.
    static void ShowStatusText(const std::string& text);
    // Shows the kept text again and forgets it.
    static void RestoreStatusText();

    // --- working folder, event log and debug logs (MyStatic.h, EventLog.h, DebugLog.h) ---

    static std::string GetWorkingDirectory() { return MyStatic::GetWorkingDirectory(); }
    static void WriteEventLog(const std::string& eventType, const std::string& eventDes) {
        EventLog::WriteEventLog(eventType, eventDes);
    }
    template <class... Args>
    static void WriteDebugLog(const std::string& message, const Args&... values) {
        DebugLog::WriteDebugLog(message, values...);
    }
    template <class... Args>
    static void WriteClockDebugLog(const std::string& clockName, const std::string& message,
                                   const Args&... values) {
        DebugLog::WriteClockDebugLog(clockName, message, values...);
    }
    template <class... Args>
    static void WriteScreenLog(const std::string& message, const Args&... values) {
        DebugLog::WriteScreenLog(message, values...);
    }
    static std::string MakeSafeFileName(const std::string& name) { return DebugLog::MakeSafeFileName(name); }
    static void PurgeOldLogFiles(const std::string& folder, const std::string& fileName) {
        DebugLog::PurgeOldLogFiles(folder, fileName);
    }
};

}  // namespace qv
