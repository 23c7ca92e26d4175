#pragma once
// What the program did with each HandPunch reader, by which a record that
// comes again is told from a new one. A reader lets go of the record it sent
// at its next normal request, so only a repeated request before any normal
// one since the last record taken care of can bring that record again; and
// then it is that record only when it is equal to it in every byte, as the
// reader sent it. So each reader (where it is reached, whatever text or road
// reaches it, and its address: "tcp:10.0.0.5:3001#3", "line#2") has a row in
// "RsiReaderT" of the clock database: the last record taken care of, whether
// the reader may have been asked for its next since, and a number drawn anew
// at each change of the row. The transaction that stores a record writes it
// as asked: only an orderly end that knows that no normal request went out
// since writes "not asked", and the first normal request after that writes
// "asked" again, on the disk before the request goes. So a kill or power cut
// can at worst store the last record twice, never take a new one for it.
// When the database cannot take a row (another program holds its lock) it
// goes to "RsiKeptPunches.txt" in the clock's folder, tied to the row's
// number, so that any other row (a later one, or one of a database put back
// from a copy) makes it old.
//
// A record kept raw in BADPUNCH.TXT has its line there too, written and
// synced before BADPUNCH.TXT takes it, with the row's number and the count
// of that line in BADPUNCH.TXT then (BadPunchCount): it is that reader's last
// record while the row has not changed, and counts as kept only once
// BADPUNCH.TXT took it.
//
// An earlier version knew stored records by a key only ("RsiStoredPunchT":
// address, badge, moment, punch key), and one before it by nothing. In a
// database made by such a version (its readers' table was missing), a reader
// that has no row yet is looked up there and among the last rows of the
// record's badge, so that what such a version stored is not stored again; in
// any other database a reader without a row sends new records.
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
    // The readers on the program's one serial line (RS-485 or direct), whatever port it is on.
    static constexpr const char* kSerialSite = "line";

    // Where readers on TCP are reached: "tcp:10.0.0.5:3001", blanks and a
    // written default port making no difference; empty when the text names
    // no address.
    static std::string NetworkSite(const std::string& address);
    // Readers behind a modem: "modem:" and the digits of the number dialled.
    static std::string ModemSite(const std::string& number);
    // A reader's name in the table: its site and its address on it.
    static std::string ReaderKey(const std::string& site, int32_t address);
    // "reader 3 at 10.0.0.5:3001", "reader 2 on the serial line".
    static std::string Describe(const std::string& reader);
    // A number for a new version of a reader's row, unlike any other row's.
    static int64_t NewSerial();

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
    // Creates the readers' table when the database lacks it (the database
    // was made by the earlier version, which it then says). Raises what the database raises.
    void Prepare();
    // The reader's row, with what RsiKeptPunches.txt says of it; none when it
    // has none. A row an earlier build named by the text that reached the
    // reader counts when it is the only one that names this reader. Raises
    // when the database cannot be read.
    std::optional<Reader> Find(const std::string& reader);
    // The database was made by the earlier version: a reader without a row is looked up its way.
    bool FromEarlierVersion();
    // Inside the transaction that stores the record: it is the reader's last,
    // and the reader counts as asked for its next. A record of two rows writes
    // it twice, once counted.
    void Remember(const std::string& reader, const std::string& record, int64_t serial);
    enum class Saved { InDatabase, Noted };
    // The reader's row as `state` says, in a transaction of its own, under a
    // new number (`state.serial` then has it). When the database cannot take
    // it, RsiKeptPunches.txt does (on the disk), tied to the row as it stands;
    // `why` has the database's error then. Raises when neither can.
    Saved Save(const std::string& reader, Reader& state, std::string* why = nullptr);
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
