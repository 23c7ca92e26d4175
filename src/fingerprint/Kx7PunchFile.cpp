#include "fingerprint/Kx7PunchFile.h"

#include <memory>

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

void Kx7PunchFile::Admit(const std::string& clockName, const std::string& file, const std::string& uploadType) {
    auto database = ClockDatabase(clockName);
    PunchFileImports imports(database);
    if (!imports.Prepare())
        throw classlib::RuntimeError(75, "The import bookkeeping of " + clockName + ".mdb cannot be made.");
    imports.Start(file, uploadType);
    database->Close();
}

void Kx7PunchFile::Save(const std::string& file) { classlib::SyncToDisk(classlib::Paths::FromStored(file)); }

}  // namespace qv
