#include "records/TransferAts.h"

#include <limits>

#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/TextNumberReader.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Recordset.h"
#include "records/MatchBreakAndLunch.h"
#include "records/TcdRecord.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

using classlib::OleDate;
using classlib::TextFile;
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

// A numbered file opened for appending; closed when it goes out of scope.
class AppendFile {
  public:
    explicit AppendFile(const std::string& path) : number_(TextFile::FreeFile()) {
        TextFile::Open(classlib::Paths::ResolveExisting(classlib::Paths::FromStored(path)),
                       classlib::OpenMode::Append, number_);
    }
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    int16_t Number() const { return static_cast<int16_t>(number_); }
    void Close() {
        if (number_ != 0) TextFile::Close(number_);
        number_ = 0;
    }

  private:
    int number_;
};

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

void ImportAtsLine(const std::string& record, const std::string& backupPath, const std::string& archivePath) {
    try {
        const AtsRecord ats = ParseAtsRecord(record);
        const AtsPunch punch = AtsPunchFor(ats);
        for (const AtsPunch::Line& line : punch.lines) {
            const std::string department = line.withDepartmentAndJob ? ats.department : "";
            const std::string job = line.withDepartmentAndJob ? ats.job : "";
            WriteClockDataRow(
                BuildTcdLine(ats.clockNumber, ats.badge, line.punchType, ats.timestamp, department, job),
                backupPath, archivePath);
        }
        if (!punch.matchType.empty()) {
            MatchBreakAndLunch(
                ClockDatabase, ats.badge, punch.matchType, classlib::DateValue(ats.timestamp),
                classlib::TimeSerial(classlib::Hour(ats.timestamp), classlib::Minute(ats.timestamp), 0));
        }
    } catch (const std::exception& failure) {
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

void WriteClockDataRow(const std::string& line, const std::string& backupPath,
                       const std::string& archivePath) {
    try {
        AppendFile backup(backupPath);
        AppendFile archive(archivePath);
        PrintBackupLine(backup.Number(), line);
        backup.Close();

        std::vector<std::string> fields = SplitQuoted(line);
        if (!ClockDatabase) throw classlib::RuntimeError(91);
        ClockRecordSet = ClockDatabase->OpenRecordset("Clock Data Table", dao::RecordsetType::Table);
        dao::Recordset& rows = *ClockRecordSet;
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

        PrintBackupLine(archive.Number(), line);
    } catch (const std::exception& failure) {
        LogFailure(failure);
    }
}

void PrintBackupLine(int16_t fileNumber, const std::string& line) {
    TextFile::PrintLine(fileNumber, line);
    if (Globals::RecordsInBatch == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
    ++Globals::RecordsInBatch;
}

}  // namespace qv::Transfer
