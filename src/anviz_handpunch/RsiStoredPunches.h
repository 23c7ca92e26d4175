#pragma once
// What the program did with each HandPunch reader, by which a record that
// comes again is told from a new one. A reader lets go of the record it sent
// at its next normal request, so only a repeated request before any normal
// one since the last record taken care of can bring that record again; and
// then it is that record only when it is equal to it in every byte. So each
// reader (where it is reached and its address: "4:10.0.0.5#3") has a row in
// "RsiReaderT" of the clock database: the last record taken care of, whether
// the reader was asked for its next since, and a number that grows with each
// change of the record. A stored record writes the row in the transaction
// that stores it; the asking is written at the session's end. When the
// database cannot take that (another program holds its lock) it goes to
// "RsiKeptPunches.txt" in the clock's folder, tied to the row's number, so
// that a later row makes it old.
//
// A record kept raw in BADPUNCH.TXT has its line there too, written and
// synced before BADPUNCH.TXT takes it, with the row's number and the count
// of that line in BADPUNCH.TXT then (BadPunchCount): it is that reader's last
// record while the row has not changed, and counts as kept only once
// BADPUNCH.TXT took it.
//
// An earlier version knew stored records by a key only ("RsiStoredPunchT":
// address, badge, moment, punch key), and one before it by nothing; a reader
// that has no row is looked up there and among the last rows of the
// record's badge, so that what such a version stored is not stored again.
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
    static constexpr const char* kReaderTable = "RsiReaderT";
    // The earlier version's table of keys, read only.
    static constexpr const char* kTable = "RsiStoredPunchT";
    static constexpr const char* kKeptFile = "RsiKeptPunches.txt";

    struct Reader {
        // The record's bytes in hexadecimal (HexOf); empty: none yet.
        std::string record;
        bool asked = false;
        int64_t serial = 0;
        // The record is the one kept raw in BADPUNCH.TXT.
        bool keptInBadPunch = false;
    };
    static std::string HexOf(const std::string& record);

    struct Key {
        int32_t reader = 0;
        // The ten packed digits, leading zeros kept.
        std::string badge;
        // "yy-mm-dd hh:nn:ss" from the record's bytes as they are.
        std::string moment;
        int32_t punchKey = 0;
    };
    // The earlier version's key of a record, none when it is too short to hold one.
    static std::optional<Key> KeyOf(int32_t reader, const std::string& record);

    explicit RsiStoredPunches(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}
    // Creates the readers' table when the database lacks it. Raises what the database raises.
    void Prepare();
    // The reader's row, with what RsiReaders.txt says of it; none when it has
    // none. Raises when the database cannot be read.
    std::optional<Reader> Find(const std::string& reader);
    // Inside the transaction that stores the record: it is the reader's last,
    // not asked for its next. A record of two rows writes it twice, once counted.
    void Remember(const std::string& reader, const std::string& record, int64_t serial);
    // The reader's row as it is now, in a transaction of its own. When the
    // database cannot take it, RsiReaders.txt does (on the disk). Raises when neither can.
    void Save(const std::string& reader, const Reader& state);
    // True when the earlier version stored the record so keyed.
    bool StoredByEarlierVersion(const Key& key);
    // True when one of the last rows of the record's badge is the record's
    // punch (reader, punch type, date and time): a version before the keys
    // left nothing else to know it by.
    bool AmongLastRows(const std::string& record);

    // Keeps the raw line in BADPUNCH.TXT, the reader's record noted first
    // with the row's number. Raises when BADPUNCH.TXT cannot take it.
    static void KeepInBadPunch(const std::string& reader, const std::string& record, int64_t serial,
                               const std::string& line);
    // The earlier version's note of the key.
    static bool KeptInBadPunchByEarlierVersion(const Key& key);

  private:
    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
