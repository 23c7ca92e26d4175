#pragma once
// The Transfer module's host-mode import of one ATS E-Series punch record:
// its TCD lines go at once, all or none, to the backup TCD file, "Clock Data
// Table" of ClockDatabase (TransferDatabase.h) and the archive file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv::Transfer {

// The fields of an ATS record (split at RS, code 30).
struct AtsRecord {
    // The last character of field 1.
    std::string punchCode;
    // The code of the record's first character minus 32.
    int32_t clockNumber = 0;
    // The leading number of field 2, rounded half to even.
    int32_t badge = 0;
    classlib::OleDate timestamp;
    // Fields 4 and 5, each only when an RS follows it; else empty.
    std::string department;
    std::string job;
};

// Fewer than three fields raise classlib::RuntimeError 9; a time stamp group
// that is no number RuntimeError 13; a badge beyond 32 bits RuntimeError 6.
AtsRecord ParseAtsRecord(const std::string& record);

// The lines a punch code stands for, in the order written, and the break or
// lunch to match afterwards ("BI", "LI" or empty).
struct AtsPunch {
    struct Line {
        std::string punchType;
        bool withDepartmentAndJob = false;
    };
    std::vector<Line> lines;
    std::string matchType;
};

// Codes "1" to "5" and "8" (function key 1 to 5 in the job field); any other
// code gives no line. Code "8" with another key raises classlib::RuntimeError 5.
AtsPunch AtsPunchFor(const AtsRecord& record);

// Splits the record and writes its lines with WriteClockDataRows, the break
// or lunch matching and `alongWithRows` (when given) along with them. Never
// raises: a failure is written to the event log ("Error: <number>"), sets
// ImportFailed and leaves none of the punch's lines written and
// Globals::RecordsInBatch as it was. A record that gives no line writes
// nothing and runs nothing.
void ImportAtsLine(const std::string& record, const std::string& backupPath, const std::string& archivePath,
                   const std::function<void()>& alongWithRows = {});

// The quoted TCD line of one punch, sequence number Globals::RecordsInBatch:
// "I", "LO", "BO" and the empty type on the in side with class "1", the others
// on the out side with class "4"; times without seconds. The department counts
// only when numeric. The record's checks (job over 13 characters, department
// outside 0..999999999) raise.
std::string BuildTcdLine(int32_t clockNumber, int32_t badge, const std::string& punchType,
                         classlib::OleDate timestamp, const std::string& department, const std::string& job);

// "?yymmddhhnnss": the first character is skipped, then two-digit groups;
// missing groups count 0, years 00-29 are 20xx. A group that is no number raises.
classlib::OleDate ParseClockDateTime(const std::string& field);

// The lines of one punch as one unit: rows of "Clock Data Table" of
// ClockDatabase (ClockRecordSet becomes the record set used) and whatever
// `alongWithRows` changes there, in one transaction, and the lines in one
// write each to the backup file and the archive. Raises when any of it fails,
// and then none of it stays: the rows are rolled back and the files cut back.
// No lines write nothing. The two files stay open for the next punch while
// ClockDatabase stays the same and the paths do not change.
void WriteClockDataRows(const std::vector<std::string>& lines, const std::string& backupPath,
                        const std::string& archivePath, const std::function<void()>& alongWithRows);

// Closes the files WriteClockDataRows keeps open; the host loop calls it as it stops.
void CloseHostPunchFiles();

}  // namespace qv::Transfer
