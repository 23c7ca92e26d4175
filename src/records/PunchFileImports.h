#pragma once
// How far each punch file of a clock has been imported into the clock's
// database: one row of "PunchFileImportT" per file, the count of records
// stored written in the same transaction as each record. A file opened by a
// call is registered first, so that one whose call or import was cut short
// (a kill, a power cut, a failed write) is found and finished later, each
// punch stored once. A database made before the table existed gets it the
// first time a file is registered or imported; where it cannot be created
// (a read-only database) the import goes on without bookkeeping.
//
// A row is of one registration of its file, not of its name: the names come
// back (each year, or the same day after a file is renamed away). A row made
// from a file's marker (PunchFileMarker) carries the marker's registration;
// a marker whose registration the row of its name does not carry is a newer
// file's, and replaces that row, finished or not.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dao {
class Database;
}

namespace qv {

struct PunchFileMarker;

class PunchFileImports {
  public:
    static constexpr const char* kTable = "PunchFileImportT";

    struct Entry {
        std::string file;
        std::string uploadType;
        int32_t recordsImported = 0;
    };

    explicit PunchFileImports(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}

    // Creates the table when the database lacks it; false when that fails.
    bool Prepare();
    // The file is (again) to be imported from its first record. The row takes
    // the registration of the file's marker, if it has one: the marker then
    // stands for this row, and applying it later changes nothing.
    void Start(const std::string& file, const std::string& uploadType);
    // The file becomes known. With a marker, as the marker says: a row of its
    // registration keeps its count and state, any other row of the name is
    // replaced by a new one. Without (or with one of an older program), a
    // row of the name keeps its count and state.
    void Register(const std::string& file, const std::string& uploadType);
    // As Register, with the marker read already (the file as it names it).
    void Register(const PunchFileMarker& marker);
    // Inside the record's transaction: `count` records of the file are stored.
    void Stored(const std::string& file, int32_t count);
    // Before the file's text is appended to the clock's archive: the
    // archive's length then, which a later import of this registration finds
    // (ArchivedFrom), so that the text is appended once whatever cut it short.
    void Archiving(const std::string& file, int64_t from);
    // The length Archiving kept; none when this registration's archiving has not begun.
    std::optional<int64_t> ArchivedFrom(const std::string& file);
    // The file is imported and archived.
    void Finish(const std::string& file);
    // The file is kept out of the import on purpose (its punches are still on
    // the clock): it is no longer registered, nor marked, so no recovery
    // imports it.
    void Withdraw(const std::string& file);
    // The files whose import has not finished, in the order registered. An
    // older database without the table has none.
    std::vector<Entry> Unfinished();

  private:
    // The registration of the file's marker; empty when it has none that tells.
    static std::string MarkedRegistration(const std::string& file);

    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
