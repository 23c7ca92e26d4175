#pragma once
// The one entry through which the host-mode loops hand over each punch record
// they receive; the parser is chosen by Globals::TerminalType.
#include <functional>
#include <string>

namespace qv::Transfer {

// Before the first record the caller opens the clock database into
// ClockDatabase (OpenClockDatabase, TransferDatabase.h) and calls
// CloseClockData when it stops. Terminal type 1 imports a ZON 2.x line, 2 an
// ATS record, 3 a HandPunch record, each written at once to the backup TCD
// file, the archive and "Clock Data Table"; other types do nothing. True when
// no failure was flagged (ImportFailed). A HandPunch record that cannot be
// decoded raises instead. `alongWithRows` (ATS records only; the other
// types raise InvalidOperationException when it is given) runs inside the
// transaction of the punch's rows.
bool ImportClockData(const std::string& record, const std::string& backupPath,
                     const std::string& archivePath, const std::function<void()>& alongWithRows = {});

}  // namespace qv::Transfer
