#pragma once
// The HandPunch records the program took care of, known by what stays with a
// record on its reader: the reader's address, the badge, the moment as the
// reader stamped it (to its second where the record carries one) and the
// punch key. A reader sends again only the record it still holds (after a
// kill, a power cut, a lost line or reply), so a record that comes back is
// looked up here: one stored has its row in "RsiStoredPunchT" of the clock
// database, written in the transaction that stores it; one kept raw in
// BADPUNCH.TXT has its line in "RsiKeptPunches.txt" of the clock's folder,
// written and synced before BADPUNCH.TXT takes it, with the count of that
// line in BADPUNCH.TXT then (BadPunchCount), so that a stop between the two
// leaves the record to be kept again, not taken for kept.
//
// Two real punches cannot share a key: one hand is read at a time, a reading
// takes seconds, and the reader stamps each record with its own address and
// the badge it read; the key byte tells an in from an out in the same minute.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dao {
class Database;
}

namespace qv {

class RsiStoredPunches {
  public:
    static constexpr const char* kTable = "RsiStoredPunchT";
    static constexpr const char* kKeptFile = "RsiKeptPunches.txt";

    struct Key {
        int32_t reader = 0;
        // The ten packed digits, leading zeros kept.
        std::string badge;
        // "yy-mm-dd hh:nn:ss" from the record's bytes as they are.
        std::string moment;
        int32_t punchKey = 0;
    };
    // The key of a record text (either road's), none when it is too short to hold one.
    static std::optional<Key> KeyOf(int32_t reader, const std::string& record);

    explicit RsiStoredPunches(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}
    // Creates the table when the database lacks it. Raises what the database raises.
    void Prepare();
    // Inside the transaction of the record's row (a record of two punches writes it twice).
    void Record(const Key& key);
    // True when the record is stored; raises when the database cannot be read.
    bool Contains(const Key& key);

    // Keeps the raw line in BADPUNCH.TXT, the record's key noted first. Raises
    // when BADPUNCH.TXT cannot take it.
    static void KeepInBadPunch(const std::optional<Key>& key, const std::string& line);
    // True when BADPUNCH.TXT took the record so noted.
    static bool KeptInBadPunch(const Key& key);

  private:
    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
