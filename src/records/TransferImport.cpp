/*
 * Hands one punch record to the importer picked by the global terminal type and turns the shared
 * ImportFailed flag into the return value.
 */
#include "records/TransferImport.h"

#include "core/Globals.h"
#include "platform/classlib/Exception.h"
#include "records/TransferAts.h"
#include "records/TransferDatabase.h"
#include "records/TransferHandPunch.h"

namespace qv::Transfer {

bool ImportClockData(const std::string& record, const std::string& backupPath,
                     const std::string& archivePath, const std::function<void()>& alongWithRows) {
    // Checked before the flag is cleared, so a refused call leaves the last result untouched.
    if (alongWithRows && Globals::TerminalType != 2)
        throw classlib::InvalidOperationException("Only an ATS record takes work along with its rows.");
    // The flag outlives the call; without this reset one failed record would make later good ones
    // return false.
    ImportFailed = false;
    switch (Globals::TerminalType) {
        case 1:
            ImportZon2xLine(record, backupPath, archivePath);
            break;
        case 2:
            ImportAtsLine(record, backupPath, archivePath, alongWithRows);
            break;
        case 3:
            ImportHandPunchRecord(record, backupPath, archivePath);
            break;
        default:
            break;
    }
    return !ImportFailed;
}

}  // namespace qv::Transfer
