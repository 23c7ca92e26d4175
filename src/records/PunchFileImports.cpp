#include "records/PunchFileImports.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Variant.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

bool PunchFileImports::Prepare() {
    try {
        if (database_->TableExists(kTable)) return true;
        database_->Execute(
            "CREATE TABLE IF NOT EXISTS \"PunchFileImportT\" (\"Punch File\" TEXT PRIMARY KEY, "
            "\"Upload Type\" TEXT, \"Records Imported\" INTEGER NOT NULL DEFAULT 0, "
            "\"Finished\" INTEGER NOT NULL DEFAULT 0)");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PunchFileImports::Start(const std::string& file, const std::string& uploadType) {
    database_->Execute(
        "INSERT OR REPLACE INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished) "
        "VALUES (?, ?, 0, 0)",
        {Variant(file), Variant(uploadType)});
}

void PunchFileImports::Register(const std::string& file, const std::string& uploadType) {
    database_->Execute(
        "INSERT OR IGNORE INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished) "
        "VALUES (?, ?, 0, 0)",
        {Variant(file), Variant(uploadType)});
}

void PunchFileImports::Stored(const std::string& file, int32_t count) {
    database_->Execute("UPDATE PunchFileImportT SET [Records Imported] = ? WHERE [Punch File] = ?",
                       {Variant(count), Variant(file)});
}

void PunchFileImports::Finish(const std::string& file) {
    database_->Execute("UPDATE PunchFileImportT SET Finished = -1 WHERE [Punch File] = ?", {Variant(file)});
}

void PunchFileImports::Withdraw(const std::string& file) {
    if (!database_->TableExists(kTable)) return;
    database_->Execute("DELETE FROM PunchFileImportT WHERE [Punch File] = ?", {Variant(file)});
}

std::vector<PunchFileImports::Entry> PunchFileImports::Unfinished() {
    std::vector<Entry> entries;
    if (!database_->TableExists(kTable)) return entries;
    auto rows = database_->OpenRecordset("SELECT * FROM PunchFileImportT WHERE Finished = 0 ORDER BY rowid",
                                         dao::RecordsetType::Snapshot);
    for (; !rows->Eof(); rows->MoveNext()) {
        const Variant type = rows->Field("Upload Type");
        entries.push_back({classlib::CStr(rows->Field("Punch File")),
                           type.IsNull() ? std::string() : classlib::CStr(type),
                           classlib::CLng(rows->Field("Records Imported"))});
    }
    rows->Close();
    return entries;
}

}  // namespace qv
