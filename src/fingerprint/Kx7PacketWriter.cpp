#include "fingerprint/Kx7PacketWriter.h"

#include "core/ClockAssignments.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "fingerprint/Kx7Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "records/DatabaseWriter.h"
#include "records/PunchTypeRules.h"
#include "records/TcdRecord.h"
#include "records/TransferAssignment.h"
#include "records/TransferFiles.h"

namespace qv {

using classlib::Variant;

namespace {

const Company& CurrentCompany() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    return *Globals::CurrentCompany;
}

// Two spellings of the same punch types.
std::string Folded(const std::string& punchType) {
    const std::string upper = classlib::Strings::UCase(punchType);
    if (upper == "LR") return "LI";
    if (upper == "BR") return "BI";
    if (upper == "LL") return "LO";
    if (upper == "BL") return "BO";
    return upper;
}

void Store(const TcdRecord& record, const std::filesystem::path& file, const std::shared_ptr<dao::Database>& database,
           const std::shared_ptr<dao::Database>& companyDatabase) {
    const std::string line = record.ToTcdString(1);
    Transfer::AppendText(file, line + "\r\n");
    if (DatabaseWriter(companyDatabase).WriteTcd(record, database)) return;
    // Not in the database: kept where a person will find it.
    Transfer::AppendBadPunchLine(line);
    Globals::WriteEventLog("Punch Not Stored", "Kept in BADPUNCH.TXT: " + line);
}

}  // namespace

std::filesystem::path Kx7PacketWriter::DailyFile() {
    const std::filesystem::path database = classlib::Paths::FromStored(CurrentCompany().QuorivelDatabaseFilename());
    return database.parent_path() / (classlib::Format(Variant(classlib::Now()), "mmdd") + kFileSuffix);
}

std::string Kx7PacketWriter::MapPunchType(int32_t code) {
    switch (code) {
        case 1: return "I";
        case 2: return "BI";
        case 4: return "SW";
        case 5: return "O";
        case 6: return "BO";
        default: return "";
    }
}

void Kx7PacketWriter::WritePacket(Kx7Clock& clock) {
    const auto database =
        database_ ? database_ : dao::Database::Open(CurrentCompany().QuorivelDatabaseFilename() + ".mdb");
    const int32_t inOut = clock.InOut();
    const int32_t badge = clock.BadgeId();
    const classlib::OleDate timestamp = clock.Timestamp();

    bool isFixed = false;
    const std::string punchType =
        Folded(PunchTypeRules().GetFinalPunchType(inOut, badge, timestamp, timestamp, isFixed, database));

    TcdRecord record;
    record.SetBadgeId(badge);
    record.SetClockNumber(std::to_string(clock.DeviceNumber()));
    record.SetPunchType(punchType);
    const ClockAssignments& assignments = ClockAssignments::Instance();
    std::string department = assignments.GetDepartmentFromWorkCode(clock.Name(), clock.WorkCode());
    std::string job = assignments.GetJobFromWorkCode(clock.Name(), clock.WorkCode());
    Transfer::AssignHomeDepartmentAndJob(punchType, std::to_string(badge), department, job, database);
    record.SetDepartment(Variant(department));
    record.SetJobNumber(job);
    record.SetPunchClass("1");

    const std::filesystem::path file = DailyFile();
    const Variant at(timestamp);
    const bool outSide = punchType == "O" || punchType == "BI" || punchType == "LI";
    if (punchType == "SW" || punchType == "LO") record.SetPunchType("O");
    if (outSide || punchType == "SW" || punchType == "LO") {
        record.SetDateOut(at);
        record.SetTimeout(at);
    } else {
        record.SetDateIn(at);
        record.SetTimeIn(at);
    }
    Store(record, file, database, companyDatabase_);

    if (punchType == "SW" || punchType == "LO" || punchType == "LI") {
        record.SetPunchType(punchType == "LO" ? "LO" : "I");
        record.SetDateOut(Variant::Null());
        record.SetTimeout(Variant::Null());
        record.SetDateIn(at);
        record.SetTimeIn(at);
        Store(record, file, database, companyDatabase_);
    }
    if (!database_) database->Close();
}

}  // namespace qv
