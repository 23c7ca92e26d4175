#include "records/TransferCallGroup.h"

#include <filesystem>

#include "core/BatchImport.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "common/ItemNotFoundException.h"
#include "core/MyPaths.h"
#include "core/ParameterOverride.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/EmployeeInfoMap.h"
#include "records/MatchBreakAndLunch.h"
#include "records/ResolveToggledPunchType.h"
#include "records/TCDComparer.h"
#include "records/TcdDbWriter.h"
#include "records/TcdFileReader.h"
#include "records/TcdRecordOverrideService.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

namespace fs = std::filesystem;
using classlib::Paths;
using classlib::Variant;

namespace {

constexpr const char* kArchived = "Data transferred to the archive file.";
constexpr const char* kRetained = "The original clock file was retained.";

std::string NowText() {
    return classlib::CStr(Variant(classlib::Now()));
}

// A line of text as it stands: names and paths in it may hold braces.
void Line(IMainView& view, const std::string& text) {
    view.WriteLine({Variant("{0}"), Variant(text)});
}

// The value a Null field gives where a date is needed.
classlib::OleDate Required(const std::optional<classlib::OleDate>& value) {
    if (!value) throw classlib::RuntimeError(94);
    return *value;
}

// A clock name from a clock's header may name files only when it is plain.
void CheckPlainName(const std::string& clockName) {
    if (!Paths::IsPlainName(clockName)) {
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.",
                                          "clockName");
    }
}

// The rules before a record is written: toggle resolution, an "O" punch's
// in-side time moved out, department and job overrides.
void PrepareRecord(const std::shared_ptr<dao::Database>& database, TcdRecord& record,
                   TcdRecordOverrideService& overrides) {
    if (record.PunchType().empty()) {
        record.SetPunchType(ResolveToggledPunchType(database, record.BadgeId(), Required(record.DateIn()),
                                                    Required(record.TimeIn())));
    }
    // An "O" punch written with its time already out (WritePunch) keeps it.
    if (record.PunchType() == "O" && record.TimeIn()) {
        const Variant dateIn = record.DateIn() ? Variant(*record.DateIn()) : Variant::Null();
        record.SetDateOut(dateIn);
        record.SetTimeout(Variant(*record.TimeIn()));
        record.SetDateIn(Variant::Null());
        record.SetTimeIn(Variant::Null());
    }
    overrides.OverrideDepartment(record);
    overrides.OverrideJobNumber(record);
}

// The rule after a record is written: an ATS break or lunch in completes its pair.
void MatchAfterWrite(const std::shared_ptr<dao::Database>& database, const TcdRecord& record) {
    if (Globals::TerminalType != 2 && Globals::TerminalType != 6) return;
    if (record.PunchType() != "LI" && record.PunchType() != "BI") return;
    MatchBreakAndLunch(database, record.BadgeId(), record.PunchType(), Required(record.DateOut()),
                       Required(record.Timeout()));
}

std::vector<TcdRecord> ReadGroup(const std::vector<std::string>& files) {
    std::vector<TcdRecord> records;
    for (const std::string& file : files) {
        const fs::path path = Paths::ResolveExisting(Paths::FromStored(file));
        if (!Paths::FileExists(path)) continue;
        auto reader = NewTcdFileReader(path);
        while (reader->Read()) records.push_back(*reader->Record());
        reader->CloseReader();
    }
    return records;
}

}  // namespace

std::shared_ptr<TcdRecordOverrideService> CreateOverrideService(
    const std::string& clockName, std::shared_ptr<const ParameterOverride> settings) {
    auto database = OpenClockDatabase(clockName);
    if (!settings) settings = std::make_shared<ParameterOverride>();
    auto employees = std::make_shared<EmployeeInfoMap>();
    employees->Load(*database);
    database->Close();
    return NewTcdRecordOverrideService(employees, settings);
}

void TransferCallGroup(const std::vector<std::string>& files, IMainView& view,
                       std::shared_ptr<const ParameterOverride> settings) {
    if (files.empty()) return;

    std::vector<TcdRecord> records = ReadGroup(files);
    TCDComparer().Sort(records);

    const int32_t count = static_cast<int32_t>(records.size());
    Globals::WriteEventLog(std::to_string(count) + " records in group.", "");
    view.WriteLine({Variant("{0} {1} records in group."), Variant(classlib::Now()), Variant(count)});
    Globals::WriteEventLog("Start of Data Transfer", Globals::ClockName + " database");

    if (Globals::ClockName.empty() && Globals::CurrentCompany && !Globals::CurrentCompany->Name().empty()) {
        Globals::ClockName = Globals::CurrentCompany->ClockName();
    }
    if (Globals::ClockName.empty()) {
        view.WriteLine({Variant("{0} - Invalid Object: 'CurrentCompany'.  Canceling transfer."),
                        Variant(classlib::Now())});
        return;
    }

    CheckPlainName(Globals::ClockName);
    const auto company = CompanyFactory::Instance().GetCompanyByClockName(Globals::ClockName);
    if (!company) {
        throw NewItemNotFoundException(
            classlib::CompositeFormat("Clock name '{0}' was not found in Company3.mdb", Globals::ClockName));
    }
    auto database = dao::Database::Open(company->QuorivelDatabaseFilename() + ".mdb");
    auto writer = NewTcdDbWriter(database);
    auto overrides = CreateOverrideService(Globals::ClockName, settings);

    int32_t i = 0;
    for (TcdRecord& record : records) {
        view.UpdateProgress(++i);
        PrepareRecord(database, record, *overrides);
        writer->WriteRecord(record);
        MatchAfterWrite(database, record);
    }
    writer->CloseWriter();
    database->Close();

    if (Globals::UploadType != "W") {
        std::string text;
        for (const TcdRecord& record : records) {
            record.AppendTcdString(text, 1);
            text += "\r\n";
        }
        if (!text.empty()) AppendText(Paths::ChangeExtension(MyPaths().QuorivelDatabase(), ".arc"), text);
        Globals::WriteEventLog(kArchived, kRetained);
    }
    Line(view, NowText() + " Transfer for call group complete");
    view.WriteLine({});
}

void ImportVQ51Data(const std::string& clockName, IMainView& view,
                    std::shared_ptr<const ParameterOverride> settings) {
    // Where a failure arises decides how it is reported.
    enum class Phase { Setup, Loop, Write } phase = Phase::Setup;
    int step = 1;
    std::shared_ptr<dao::Database> database;
    std::unique_ptr<TcdFileReader> reader;
    std::unique_ptr<TcdDbWriter> writer;
    try {
        const std::string batch = std::to_string(Globals::RecordsInBatch) + " record(s) in batch.";
        Globals::WriteEventLog(batch, "");
        Line(view, NowText() + " " + batch);

        step = 2;
        Globals::WriteEventLog("Start of data transfer", Globals::ClockName + " database");

        step = 3;
        const std::string name = clockName.empty() ? Globals::CompanyClockName : clockName;
        CheckPlainName(name);
        const fs::path directory = Paths::FromStored(GetClockDirectory(name));

        step = 4;
        Line(view, NowText() + " Clockfile= " + Globals::TcdFileName);
        Line(view, NowText() + " Adding records to database...");

        step = 5;
        database = dao::Database::Open(Paths::Combine(directory, name + ".mdb").string());
        reader = NewTcdFileReader(Paths::FromStored(Globals::TcdFileName));
        writer = NewTcdDbWriter(database);
        const auto overrides = CreateOverrideService(name, settings);

        phase = Phase::Loop;
        // 32 bits: a punch file may hold more than 32,767 records.
        int32_t count = 0;
        while (reader->Read()) {
            view.UpdateProgress(++count);
            TcdRecord& record = *reader->Record();
            PrepareRecord(database, record, *overrides);
            phase = Phase::Write;
            database->BeginTrans();
            writer->WriteRecord(record);
            database->CommitTrans();
            phase = Phase::Loop;
            MatchAfterWrite(database, record);
        }

        reader->CloseReader();
        writer->CloseWriter();
        database->Close();

        if (Globals::UploadType != "W") {
            const std::string text = ReadAllText(Paths::FromStored(Globals::TcdFileName));
            AppendText(Paths::ChangeExtension(Paths::Combine(directory, name), ".ARC"), text);
            Globals::WriteEventLog(kArchived, kRetained);
        }
        Line(view, NowText() + " Transfer for clock " + Globals::ClockName + " complete");
    } catch (const std::exception& error) {
        const std::string message = error.what();
        switch (phase) {
            case Phase::Setup: {
                const std::string where = "System error [ImportVQ51Data], Line: " + std::to_string(step);
                Globals::WriteEventLog(where, message);
                Line(view, where + " " + message);
                break;
            }
            case Phase::Loop:
                Globals::WriteEventLog("System error [ImportVQ51Data]", message);
                Line(view, "System error [ImportVQ51Data], " + message);
                break;
            case Phase::Write:
                Globals::WriteEventLog("DBEngine.Rollback error [ImportVQ51Data]", message);
                Line(view, "DBEngine.Rollback error [ImportVQ51Data], " + message);
                try {
                    if (database->TransactionDepth() > 0) database->Rollback();
                } catch (const std::exception&) {
                    // The database went away; its transaction went with it.
                }
                break;
        }
        try {
            if (reader) reader->CloseReader();
            if (writer) writer->CloseWriter();
            if (database) database->Close();
        } catch (const std::exception&) {
        }
    }
}

void RegisterBatchImport() {
    BatchImport::ImportVQ51Data = [](const std::string& clockName, IMainView& view) {
        ImportVQ51Data(clockName, view, nullptr);
    };
}

}  // namespace qv::Transfer
