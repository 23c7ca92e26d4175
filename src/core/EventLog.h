#pragma once
// The event log: one row of "LogTable" in "TCLOG.MDB" per session event,
// added through the record set that the main window keeps open
// (Globals::LogRecordset).
#include <filesystem>
#include <memory>
#include <string>

namespace dao {
class Database;
}

namespace qv {

class EventLog {
  public:
    static constexpr size_t kClockNameLength = 8;
    static constexpr size_t kTextLength = 255;

    // Adds a row with the date and time, the first 8 characters of
    // Globals::ClockName, Globals::ClockNumber, and the two texts cut to 255
    // characters. Without the record set it does nothing. Never fails: a
    // failure is shown on the communications display and written to the
    // debug and screen logs.
    static void WriteEventLog(const std::string& eventType, const std::string& eventDes);

    // Opens "TCLOG.MDB" (or the file given). A log, not punch data: its
    // commits skip the disk flush of every row (synchronous NORMAL in WAL
    // loses at most the last rows at a power cut, never the file), so a busy
    // host is not held at the disk's pace.
    static std::shared_ptr<dao::Database> OpenDatabase(const std::filesystem::path& file);

    // The rows written while a group lives are committed together a moment
    // after the outermost group ends (at the next turn of the message loop),
    // so that the groups of every clock served in one turn share a commit:
    // one for hundreds of rows rather than one each. Where the log cannot
    // take its write lock now, the rows are committed one by one.
    class Group {
      public:
        Group();
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    };
    // Commits the rows of the groups now (before the log is closed or read
    // elsewhere) and frees the timer of the commit that was due.
    static void Flush();
    // Whether a commit of the groups waits for the next turn (its timer lives).
    static bool CommitScheduled();
    // Rows this process has added to the log, in the order the log keeps them
    // (the stop sweep notes it when a stop is taken in).
    static long RowsAdded();
};

}  // namespace qv
