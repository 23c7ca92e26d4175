/*
 * Keeps a punch file's import entry and the rows of its punches in step, in the database the clock
 * name leads to. Admit and TakeBack hand their two steps as a lambda to one helper, which commits
 * both or neither, while KeepOut and Forget each make a single call. Save works on the file alone.
 */
#include "fingerprint/Kx7PunchFile.h"

#include <memory>

#include "core/StepErrors.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/dao/Database.h"
#include "records/PunchFileImports.h"
#include "records/TransferDatabase.h"

namespace qv {

std::shared_ptr<dao::Database> Kx7PunchFile::ClockDatabase(const std::string& clockName) {
    if (!classlib::Paths::IsPlainName(clockName))
        throw classlib::ArgumentException("The clock name \"" + clockName + "\" is no plain file name.");
    const auto folder = classlib::Paths::FromStored(Transfer::GetClockDirectory(clockName));
    return dao::Database::Open(classlib::Paths::Combine(folder, clockName + ".mdb").string());
}

void Kx7PunchFile::KeepOut(const std::string& clockName, const std::string& file) {
    auto database = ClockDatabase(clockName);
    PunchFileImports(database).Withdraw(file);
    database->Close();
}

namespace {
// The change in one transaction of the clock name's database.
template <class Change>
void InOneTransaction(const std::string& clockName, const Change& change) {
    auto database = Kx7PunchFile::ClockDatabase(clockName);
    PunchFileImports imports(database);
    // Both Prepare calls come before BeginTrans, so a rollback undoes the change alone and a newly
    // made punch table stays.
    if (!imports.Prepare())
        throw classlib::RuntimeError(75, "The import bookkeeping of " + clockName + ".mdb cannot be made.");
    Kx7StoredPunches stored(database);
    stored.Prepare();
    database->BeginTrans();
    try {
        change(imports, stored);
        database->CommitTrans();
    } catch (...) {
        StepErrors::Quietly("Rolling back in " + database->Name().string(), [&] { database->Rollback(); });
        throw;
    }
    database->Close();
}
}  // namespace

void Kx7PunchFile::Admit(const std::string& clockName, const std::string& file, const std::string& uploadType,
                         const Kx7StoredPunches::Clock& clock, const std::vector<Kx7StoredPunches::Punch>& taken) {
    // With the import entry alone, a log read again would bring its punches in twice; with the
    // rows alone, they would be skipped though no import was due.
    InOneTransaction(clockName, [&](PunchFileImports& imports, Kx7StoredPunches& stored) {
        imports.Start(file, uploadType);
        stored.Record(clock, taken);
    });
}

void Kx7PunchFile::TakeBack(const std::string& clockName, const std::string& file, const Kx7StoredPunches::Clock& clock,
                            const std::vector<Kx7StoredPunches::Punch>& taken) {
    // The clock must carry the target given to Admit, since Remove matches rows on it. A row left
    // behind would make the next reading skip a punch whose file is withdrawn.
    InOneTransaction(clockName, [&](PunchFileImports& imports, Kx7StoredPunches& stored) {
        imports.Withdraw(file);
        stored.Remove(clock, taken);
    });
}

void Kx7PunchFile::Forget(const std::string& clockName, const std::vector<Kx7StoredPunches::Punch>& covered) {
    auto database = ClockDatabase(clockName);
    // No Prepare is needed: Forget returns quietly when the table is missing.
    Kx7StoredPunches(database).Forget(covered);
    database->Close();
}

void Kx7PunchFile::Save(const std::string& file) { classlib::SyncToDisk(classlib::Paths::FromStored(file)); }

}  // namespace qv
