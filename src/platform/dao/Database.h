#pragma once
// A database of the engine: one SQLite file opened by path. The system never
// creates databases; opening a missing file fails with error 3024.
//
// Every connection runs with a WAL journal, synchronous=FULL and a short busy
// time-out: a database locked by another program is waited for by the
// callers' own retries, which let the window run. SQL is SQLite SQL with `?`
// parameters bound from Variants: dates go in as REAL (OLE Automation dates),
// Booleans as -1 or 0.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/classlib/Variant.h"
#include "platform/dao/Recordset.h"

struct sqlite3;

namespace dao {

class Database : public std::enable_shared_from_this<Database> {
  public:
    static constexpr int kBusyTimeoutMs = 100;

    // Opens an existing database. Backslashes in the path count as "/"; a
    // file that is not there under its exact name is looked for under the same
    // name in any case, and a path without extension also with ".mdb".
    static std::shared_ptr<Database> Open(const std::string& path, bool readOnly = false);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The file as opened.
    const std::filesystem::path& Name() const { return path_; }
    bool IsOpen() const { return db_ != nullptr; }
    // Closes the database; its record sets can no longer be used (3420).
    // A transaction still open is rolled back. A second call does nothing.
    void Close();

    // Runs one statement; returns the number of rows it changed.
    int Execute(const std::string& sql, const std::vector<classlib::Variant>& params = {});
    int RecordsAffected() const { return recordsAffected_; }

    // A record set on a table name (with or without brackets) or on a SELECT
    // statement. Default: table type on a table name, dynaset on SQL.
    std::unique_ptr<Recordset> OpenRecordset(const std::string& source,
                                             RecordsetType type = RecordsetType::Default,
                                             const std::vector<classlib::Variant>& params = {});

    // Transactions; they nest. Commit or rollback without a begun
    // transaction fails with 3034.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    int TransactionDepth() const { return transactionDepth_; }

    bool TableExists(const std::string& name);

    // For Recordset: the open handle, or error 3420.
    sqlite3* Handle() const;

    // The statement for this SQL text, prepared once per connection and kept: a punch
    // runs the same BEGIN, INSERT, COMMIT and stamps each time. It comes reset with no
    // bindings; the caller runs it to the end or resets it before anything else uses the
    // connection. A text that does not prepare is not kept.
    Statement& Prepared(const std::string& sql);
    // How many statements this connection has prepared for Prepared().
    int PreparedCount() const { return preparedCount_; }

    // At most this many texts stay prepared; beyond it the kept ones are dropped.
    static constexpr size_t kMaxPrepared = 64;

  private:
    Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

    sqlite3* db_;
    std::filesystem::path path_;
    int recordsAffected_ = 0;
    int transactionDepth_ = 0;
    std::unordered_map<std::string, std::unique_ptr<Statement>> prepared_;
    int preparedCount_ = 0;
};

// Puts an identifier between double quotes for SQL (embedded quotes doubled).
std::string QuoteIdentifier(const std::string& name);

}  // namespace dao
