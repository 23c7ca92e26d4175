#pragma once
// A host-mode import as the host loops set it up: the transfer installation
// with the clock database open in Transfer::ClockDatabase, "Acme" as the
// current company, the day's backup file and the archive, and the terminal
// type of the records imported.
#include <filesystem>
#include <memory>
#include <string>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/ParameterOverride.h"
#include "platform/dao/Recordset.h"
#include "records/TransferDatabase.h"
#include "records/TransferFixture_test.h"
#include "records/TransferImport.h"

namespace qv::test {

template <int32_t TerminalType>
class HostImport : public TransferFixture {
  protected:
    HostImport() {
        Globals::TerminalType = TerminalType;
        Globals::RecordsInBatch = 0;
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Transfer::ClockDatabase = Transfer::OpenClockDatabase("ACME");
    }
    ~HostImport() override {
        Globals::TerminalType = 5;
        Globals::RecordsInBatch = 0;
    }

    bool Import(const std::string& record) {
        return Transfer::ImportClockData(record, backupPath(), archivePath());
    }

    std::string backupPath() { return folder().File("1020000A.TCD").string(); }
    std::string archivePath() { return folder().File("Data/ACME.ARC").string(); }
    std::string Backup() { return FileText(backupPath()); }
    std::string Archive() { return FileText(archivePath()); }
    std::string BadPunches() {
        classlib::TextFile::Close(badPunchNumber);
        const std::string text = FileText(folder().File("BADPUNCH.TXT"));
        classlib::TextFile::Open(folder().File("BADPUNCH.TXT"), classlib::OpenMode::Append, badPunchNumber);
        return text;
    }
    void SetSettings(const std::string& text) { folder().WriteTextFile(ParameterOverride::kFileName, text); }

    // "Clock Data Table" in the order written.
    std::unique_ptr<dao::Recordset> Rows() {
        return dao::Database::Open(clockFile.string())
            ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter",
                            dao::RecordsetType::Snapshot);
    }
    int RowCount() { return Rows()->RecordCount(); }
    // Inserting a row for which the condition holds fails, as a locked or damaged table does.
    void RefuseRowsWhen(const std::string& condition) {
        dao::Database::Open(clockFile.string())
            ->Execute("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN " + condition +
                      " BEGIN SELECT RAISE(ABORT, 'row refused'); END");
    }
    void AcceptRows() { dao::Database::Open(clockFile.string())->Execute("DROP TRIGGER refuse"); }
};

}  // namespace qv::test
