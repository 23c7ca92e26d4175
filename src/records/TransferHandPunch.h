#pragma once
// The Transfer module's host-mode import of one HandPunch data-log record: the
// punch, or two, go at once through InsertTcdLine (TransferDatabase.h).
#include <cstdint>
#include <optional>
#include <string>

#include "records/TransferDatabase.h"

namespace qv::Transfer {

// A data-log record as the hand reader packs it, one character per byte
// (positions from 1): 3 reader, 5 minute, 6 hour, 7 day, 8 month, 9 year,
// 11-15 badge (packed decimal), 16 punch key, 17-20 tracking number (packed
// decimal; four zero bytes: none).
struct HandPunchRecord {
    // The reader byte as hexadecimal text ("1A").
    std::string reader;
    // The key byte as hexadecimal text without leading zeros ("7", "4A").
    std::string keyText;
    int32_t badge = 0;
    // 0 when the record has none.
    int32_t tracking = 0;
    // Where the key puts the tracking number; the others stay empty.
    std::string department;
    std::string job;
    std::string amount;
    // Short date ("10/20/2009") and "hh:mm".
    std::string date;
    std::string time;
};

// None when the key byte is 0 or 255 (no punch). A record too short for the
// positions read raises classlib::RuntimeError 5; a badge beyond 32 bits
// RuntimeError 6.
std::optional<HandPunchRecord> DecodeHandPunchRecord(const std::string& record);

// The punch type, class and side of a key.
struct HandPunchKey {
    std::string punchType;
    std::string punchClass;
    bool outSide = false;
};

// Two-character keys by their leading digits mod 10; one-character keys by
// themselves. The key "2" (an "I" punch, then "LI") is not one punch: it
// gives the "LI" punch.
HandPunchKey HandPunchKeyFor(const std::string& keyText);

// Decodes the record, fills home department and default job, and writes the
// punch through InsertTcdLine (key "2": an "I" punch first); after the keys
// "2" and "5" the lunch or break is matched; a matching that fails is traced
// as a step error and changes nothing of where the punch is. A punch that
// cannot be stored is handled by InsertTcdLine (ImportFailed, "BADPUNCH.TXT",
// the hold); a record that cannot be decoded reaches the caller. Stored also for a record with no punch;
// else where the punch kept worst went (Nowhere before Held before BadPunch).
PunchKept ImportHandPunchRecord(const std::string& record, const std::string& backupPath,
                                const std::string& archivePath, const PunchHold* hold = nullptr);

}  // namespace qv::Transfer
