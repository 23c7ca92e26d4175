#pragma once
// Rows of a test clock database: punches with one side set, the settings row,
// and reading a row back.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "tests/support/WorkingFolder.h"

namespace qv::test {

// A punch of the badge with its date and time on the in side, or on the out
// side; returns its Counter.
inline int64_t AddPunch(const std::filesystem::path& database, int32_t badge, const std::string& type,
                        classlib::OleDate moment, bool outSide = false) {
    const classlib::Variant date(classlib::DateValue(moment));
    const classlib::Variant time(classlib::TimeValue(moment));
    return WorkingFolder::Insert(database, "Clock Data Table",
                                 {{"Card ID", badge},
                                  {"Punch Type", type},
                                  {outSide ? "Date Out" : "Date In", date},
                                  {outSide ? "Time Out" : "Time In", time}});
}

// The field of the row with that Counter.
inline classlib::Variant PunchField(const std::filesystem::path& database, int64_t counter,
                                    const std::string& field) {
    auto rows =
        dao::Database::Open(database.string())
            ->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE Counter = ?",
                            dao::RecordsetType::Snapshot, {classlib::Variant(static_cast<double>(counter))});
    return rows->Eof() ? classlib::Variant() : rows->Field(field);
}

inline int PunchCount(const std::filesystem::path& database) {
    return dao::Database::Open(database.string())
        ->OpenRecordset("Clock Data Table", dao::RecordsetType::Table)
        ->RecordCount();
}

// Changes every "ParametersT" row (adds one when there is none).
inline void SetParameter(const std::filesystem::path& database, const std::string& field, double hours) {
    auto db = dao::Database::Open(database.string());
    if (db->OpenRecordset("ParametersT", dao::RecordsetType::Table)->Eof()) {
        db->Execute("INSERT INTO ParametersT DEFAULT VALUES");
    }
    db->Execute("UPDATE ParametersT SET " + dao::QuoteIdentifier(field) + " = ?", {classlib::Variant(hours)});
}

}  // namespace qv::test
