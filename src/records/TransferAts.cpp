#include "records/TransferAts.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/TextNumberReader.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Recordset.h"
#include "records/MatchBreakAndLunch.h"
#include "records/TcdRecord.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

using classlib::OleDate;
using classlib::Variant;

namespace {

const std::string& Part(const std::vector<std::string>& parts, size_t index) {
    if (index >= parts.size()) throw classlib::RuntimeError(9);
    return parts[index];
}

// The fields of a quoted TCD line: a comma inside double quotes (a job "7,8") belongs to its
// field; each field loses the quotes at its two ends.
std::vector<std::string> SplitQuoted(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) {
        if (!field.empty() && field.front() == '"') field.erase(0, 1);
        if (!field.empty() && field.back() == '"') field.pop_back();
    }
    return fields;
}

void LogFailure(const std::exception& failure) {
    Globals::WriteEventLog("Error: " + std::to_string(ErrorNumber(failure)), failure.what());
    ImportFailed = true;
}

// A punch file kept open for appending between the punches of a session,
// so that a punch costs one write and no look-up of the path. The stream is
// its own, not a numbered file: closing every numbered file must not leave
// it writing under a number given to another file.
class AppendFile {
  public:
    explicit AppendFile(const std::string& path)
        : given_(path), path_(classlib::Paths::ResolveExisting(classlib::Paths::FromStored(path))) {
        stream_.open(path_, std::ios::binary | std::ios::out | std::ios::app);
        if (!stream_) {
            std::error_code ec;
            const auto parent = path_.parent_path();
            throw classlib::RuntimeError(!parent.empty() && !std::filesystem::is_directory(parent, ec) ? 76 : 75,
                                         "Cannot open " + path_.string() + " for appending");
        }
        std::error_code ec;
        length_ = std::filesystem::file_size(path_, ec);
        if (ec) length_ = 0;
    }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    const std::string& Given() const { return given_; }
    // The lines, each ended by CR LF, in one write, flushed at once so that
    // other readers see them.
    void PrintLines(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream_.flush();
        if (!stream_) throw classlib::RuntimeError(57, "Cannot write to " + path_.string());
        written_ += text.size();
    }
    // The punch went whole: the next write starts from here.
    void Keep() {
        length_ += written_;
        written_ = 0;
    }
    // Cuts off what the punch wrote; the file is closed (its owner lets go
    // of it and opens it again for the next punch). Never raises: a file that
    // cannot be cut back is traced.
    void TakeBack() noexcept {
        try {
            // Closed first: bytes a failed write left in the buffer must not land after the cut.
            stream_.close();
            if (std::filesystem::file_size(path_) > length_) std::filesystem::resize_file(path_, length_);
        } catch (const std::exception& error) {
            StepErrors::Trace("ATS punch lines taken back from " + path_.string(), error);
        }
    }

  private:
    std::string given_;
    std::filesystem::path path_;
    std::ofstream stream_;
    std::uintmax_t length_ = 0;
    std::uintmax_t written_ = 0;
};

// The day's backup file and the archive stay open while the clock database
// does: a new path (a new day), a clock database opened again, a failed
// punch or CloseHostPunchFiles opens them afresh.
struct HostFiles {
    std::weak_ptr<dao::Database> database;
    std::unique_ptr<AppendFile> backup;
    std::unique_ptr<AppendFile> archive;
};
HostFiles hostFiles;

AppendFile& HostFile(std::unique_ptr<AppendFile>& slot, const std::string& path) {
    if (!slot || slot->Given() != path) {
        slot.reset();
        slot = std::make_unique<AppendFile>(path);
    }
    return *slot;
}

// The row of one TCD line in "Clock Data Table".
void AddClockDataRow(dao::Recordset& rows, const std::string& line) {
    std::vector<std::string> fields = SplitQuoted(line);
    rows.AddNew();
    rows.SetField("Punch", Variant(classlib::Val(Part(fields, 0))));
    rows.SetField("Card ID", Variant(classlib::Val(Part(fields, 2))));
    if (!Part(fields, 3).empty()) rows.SetField("Department", Variant(classlib::Val(fields[3])));
    if (!Part(fields, 4).empty()) rows.SetField("JobNumber", Variant(fields[4]));
    rows.SetField("Punch Type", Variant(Part(fields, 7)));
    const char* sides[] = {"Date In", "Time In", "Date Out", "Time Out"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& text = Part(fields, 8 + i);
        if (!text.empty()) rows.SetField(sides[i], Variant(classlib::CDate(Variant(text))));
    }
    if (!Part(fields, 12).empty()) rows.SetField("Quantity", Variant(fields[12]));
    rows.Update();
}

// The clock database ClockRecordSet writes to: a session's punches go through one
// table writer, and a database opened again gets its own.
std::weak_ptr<dao::Database> clockRecordSetDatabase;

dao::Recordset& ClockDataTable() {
    if (!ClockRecordSet || !ClockRecordSet->IsOpen() || clockRecordSetDatabase.lock() != ClockDatabase) {
        ClockRecordSet = ClockDatabase->OpenRecordset("Clock Data Table", dao::RecordsetType::Table);
        clockRecordSetDatabase = ClockDatabase;
    }
    return *ClockRecordSet;
}

void CountLine() {
    if (Globals::RecordsInBatch == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
    ++Globals::RecordsInBatch;
}

}  // namespace

AtsRecord ParseAtsRecord(const std::string& record) {
    const std::vector<std::string> parts = classlib::Strings::Split(record, ProtocolChar::RS()[0]);
    AtsRecord result;
    result.timestamp = ParseClockDateTime(Part(parts, 2));
    const std::string& header = parts[0];
    result.punchCode = header.empty() ? "" : header.substr(header.size() - 1);
    result.clockNumber = static_cast<unsigned char>(record[0]) - 32;
    result.badge = classlib::CLng(Variant(classlib::Val(parts[1])));
    if (parts.size() >= 5) result.department = parts[3];
    if (parts.size() >= 6) result.job = parts[4];
    return result;
}

AtsPunch AtsPunchFor(const AtsRecord& record) {
    using Line = AtsPunch::Line;
    const std::string& code = record.punchCode;
    if (code == "1") return {{Line{"I", true}}, ""};
    if (code == "2") return {{Line{"BI", false}}, "BI"};
    if (code == "3") return {{Line{"I", true}, Line{"LI", false}}, "LI"};
    if (code == "4") return {{Line{"O", false}, Line{"I", true}}, ""};
    if (code == "5") return {{Line{"O", false}}, ""};
    if (code != "8") return {};

    // The function key pressed with the punch.
    const double key = classlib::Val(record.job);
    if (key == 1) return {{Line{"I", false}}, ""};
    if (key == 2) return {{Line{"BI", false}}, "BI"};
    if (key == 3) return {{Line{"LI", false}, Line{"I", false}}, "LI"};
    if (key == 4) return {{Line{"O", false}, Line{"I", false}}, ""};
    if (key == 5) return {{Line{"O", false}}, ""};
    throw classlib::RuntimeError(5);
}

void ImportAtsLine(const std::string& record, const std::string& backupPath, const std::string& archivePath,
                   const std::function<void()>& alongWithRows) {
    const int32_t counted = Globals::RecordsInBatch;
    try {
        const AtsRecord ats = ParseAtsRecord(record);
        const AtsPunch punch = AtsPunchFor(ats);
        // Every line is made before any is written, so a line that cannot be
        // made fails the punch whole.
        std::vector<std::string> lines;
        for (const AtsPunch::Line& line : punch.lines) {
            const std::string department = line.withDepartmentAndJob ? ats.department : "";
            const std::string job = line.withDepartmentAndJob ? ats.job : "";
            lines.push_back(BuildTcdLine(ats.clockNumber, ats.badge, line.punchType, ats.timestamp, department, job));
            // Counted once for the backup and once for the archive.
            CountLine();
            CountLine();
        }
        WriteClockDataRows(lines, backupPath, archivePath, [&] {
            if (!punch.matchType.empty())
                MatchBreakAndLunch(
                    ClockDatabase, ats.badge, punch.matchType, classlib::DateValue(ats.timestamp),
                    classlib::TimeSerial(classlib::Hour(ats.timestamp), classlib::Minute(ats.timestamp), 0));
            if (alongWithRows) alongWithRows();
        });
    } catch (const std::exception& failure) {
        Globals::RecordsInBatch = counted;
        LogFailure(failure);
    }
}

std::string BuildTcdLine(int32_t clockNumber, int32_t badge, const std::string& punchType, OleDate timestamp,
                         const std::string& department, const std::string& job) {
    TcdRecord record;
    record.SetPunchType(punchType);
    record.SetBadgeId(badge);
    record.SetSequenceNumber(Globals::RecordsInBatch);
    const Variant moment(timestamp);
    if (punchType == "I" || punchType == "LO" || punchType == "BO" || punchType.empty()) {
        record.SetDateIn(moment);
        record.SetTimeIn(moment);
        record.SetPunchClass("1");
    } else {
        record.SetDateOut(moment);
        record.SetTimeout(moment);
        record.SetPunchClass("4");
    }
    record.SetDepartment(Variant(department));
    record.SetJobNumber(job);
    record.SetClockNumber(std::to_string(clockNumber));
    return record.ToTcdString(1);
}

OleDate ParseClockDateTime(const std::string& field) {
    TextNumberReader reader = NewTextNumberReader(field.size() > 1 ? field.substr(1) : "", 2);
    const int32_t year = reader.Read();
    const int32_t month = reader.Read();
    const int32_t day = reader.Read();
    const int32_t hour = reader.Read();
    const int32_t minute = reader.Read();
    const int32_t second = reader.Read();
    return classlib::DateTimeSerial(year, month, day, hour, minute, second);
}

void WriteClockDataRows(const std::vector<std::string>& lines, const std::string& backupPath,
                        const std::string& archivePath, const std::function<void()>& alongWithRows) {
    if (lines.empty()) return;
    if (hostFiles.database.lock() != ClockDatabase) CloseHostPunchFiles();
    hostFiles.database = ClockDatabase;
    AppendFile& backup = HostFile(hostFiles.backup, backupPath);
    AppendFile& archive = HostFile(hostFiles.archive, archivePath);
    if (!ClockDatabase) throw classlib::RuntimeError(91);
    ClockDatabase->BeginTrans();
    try {
        backup.PrintLines(lines);
        archive.PrintLines(lines);
        dao::Recordset& rows = ClockDataTable();
        for (const std::string& line : lines) AddClockDataRow(rows, line);
        alongWithRows();
        ClockDatabase->CommitTrans();
    } catch (const std::exception& failure) {
        // The next punch starts from a fresh table writer, not a half-added row.
        ClockRecordSet.reset();
        try {
            ClockDatabase->Rollback();
        } catch (const std::exception& error) {
            // A failed commit may have ended the transaction already.
            StepErrors::Trace("ATS punch rows rolled back", error);
        }
        backup.TakeBack();
        archive.TakeBack();
        CloseHostPunchFiles();
        throw;
    }
    backup.Keep();
    archive.Keep();
}

void CloseHostPunchFiles() {
    hostFiles.backup.reset();
    hostFiles.archive.reset();
    hostFiles.database.reset();
}

}  // namespace qv::Transfer
