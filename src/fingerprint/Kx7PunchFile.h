#pragma once
// The import bookkeeping of a fingerprint call's punch file. Until the
// clock's attendance log is cleared the file is only a copy of what the clock
// still holds: it is kept out of every import, the recovery at start-up
// included. Right before the clear it is saved to the disk and admitted, so
// that a call cut short between the clear and the import is finished at the
// next start, each punch once. Its punches are recorded as taken
// (Kx7StoredPunches) in the admission's transaction: a log read again because
// its clear did not happen (a kill at the clear) skips them.
#include <memory>
#include <string>
#include <vector>

#include "fingerprint/Kx7StoredPunches.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7PunchFile {
  public:
    // Out of the import (from the clock database of the clock name). Raises
    // when the bookkeeping cannot be reached: the caller leaves the clock alone.
    static void KeepOut(const std::string& clockName, const std::string& file);
    // Due for import, the punches it holds of the clock
    // recorded as taken, in one transaction; raises as KeepOut.
    static void Admit(const std::string& clockName, const std::string& file, const std::string& uploadType,
                      const Kx7StoredPunches::Clock& clock, const std::vector<Kx7StoredPunches::Punch>& taken);
    // Undoes Admit in one transaction: the clock was not cleared, and its
    // punches are to be taken again. Raises as KeepOut; the file then stays
    // admitted, its punches taken.
    static void TakeBack(const std::string& clockName, const std::string& file, const Kx7StoredPunches::Clock& clock,
                         const std::vector<Kx7StoredPunches::Punch>& taken);
    // A clock's log is cleared: none of what its reading gave (`covered`) can be read again.
    static void Forget(const std::string& clockName, const std::vector<Kx7StoredPunches::Punch>& covered);
    // The clock database of the clock name, where its punches are imported
    // and the bookkeeping lives; raises when it cannot be opened.
    static std::shared_ptr<dao::Database> ClockDatabase(const std::string& clockName);
    // The closed file on the disk, its folder's entry too (classlib::SyncToDisk);
    // raises IOException naming the file and the cause.
    static void Save(const std::string& file);
};

}  // namespace qv
