#include "platform/dao/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/classlib/Paths.h"
#include "platform/dao/DiskTimedVfs.h"
#include "platform/dao/JetError.h"
#include "platform/dao/Statement.h"

namespace dao {

namespace fs = std::filesystem;

namespace {

// The existing file: the exact name, else the same name in any case.
std::optional<fs::path> FindFile(const fs::path& path) {
    return classlib::Paths::FindExisting(path.parent_path(), path.filename().string());
}

// Why this user cannot use the file as asked; empty when nothing stands in the way. Writing
// needs the folder too: the journal files are made beside the database.
std::string PermissionProblem(const fs::path& file, bool readOnly) {
    const auto denied = [](const fs::path& path, int mode) {
        return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0 && errno == EACCES;
    };
    if (denied(file, R_OK)) return "permission denied: the file cannot be read";
    if (readOnly) return {};
    if (denied(file, W_OK)) return "permission denied: the file is read-only";
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (denied(folder, W_OK | X_OK)) return "permission denied: the folder " + folder.string() + " is read-only";
    return {};
}

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly) {
    fs::path wanted = classlib::Paths::FromStored(path);
    std::optional<fs::path> found = FindFile(wanted);
    if (!found && !wanted.has_extension()) found = FindFile(fs::path(wanted.string() + ".mdb"));
    if (!found) throw JetError::Make(JetError::kFileNotFound, path);
    // SQLite would take an empty file for a new database and write one into it.
    std::error_code ec;
    if (fs::is_regular_file(*found, ec) && fs::file_size(*found, ec) == 0 && !ec)
        throw JetError::NotADatabase(path, "the file is empty, not a database");

    // A file or folder this user may not write is what Jet called "opened exclusively": say so.
    if (const std::string denied = PermissionProblem(*found, readOnly); !denied.empty())
        throw JetError::CannotOpen(path, denied);

    sqlite3* db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(found->c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, DiskTimedVfs());
    if (rc != SQLITE_OK) {
        auto error = JetError::FromSqlite(db, rc, path);
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::shared_ptr<Database> database(new Database(db, *found));
    // Reading the schema here makes a file that is no database fail now.
    const char* setup = readOnly ? "PRAGMA schema_version" : "PRAGMA journal_mode=WAL";
    Statement(db, setup, path).Step();
    database->Execute("PRAGMA synchronous=FULL");
    return database;
}

Database::~Database() {
    Close();
}

void Database::Close() {
    if (!db_) return;
    prepared_.clear();
    sqlite3_close_v2(db_);  // rolls back what is not committed
    db_ = nullptr;
    transactionDepth_ = 0;
}

sqlite3* Database::Handle() const {
    if (!db_) throw JetError::Make(JetError::kObjectInvalid);
    return db_;
}

Statement& Database::Prepared(const std::string& sql) {
    sqlite3* handle = Handle();
    if (auto found = prepared_.find(sql); found != prepared_.end()) {
        found->second->Reset();
        return *found->second;
    }
    auto statement = std::make_unique<Statement>(handle, sql, path_.string());
    ++preparedCount_;
    // Texts built with values in them would grow the set without end.
    if (prepared_.size() >= kMaxPrepared) prepared_.clear();
    return *prepared_.emplace(sql, std::move(statement)).first->second;
}

int Database::Execute(const std::string& sql, const std::vector<classlib::Variant>& params) {
    Statement& statement = Prepared(sql);
    ResetOnExit reset{statement};
    statement.Bind(params);
    while (statement.Step()) {
    }
    recordsAffected_ = sqlite3_changes(db_);
    return recordsAffected_;
}

std::unique_ptr<Recordset> Database::OpenRecordset(const std::string& source, RecordsetType type,
                                                   const std::vector<classlib::Variant>& params) {
    Handle();
    return std::unique_ptr<Recordset>(new Recordset(shared_from_this(), source, type, params));
}

void Database::BeginTrans() {
    // IMMEDIATE takes the write lock now, so a transaction never fails half
    // way because another connection wrote first.
    Execute(transactionDepth_ == 0 ? "BEGIN IMMEDIATE"
                                   : "SAVEPOINT dao_" + std::to_string(transactionDepth_));
    ++transactionDepth_;
}

void Database::CommitTrans() {
    if (transactionDepth_ == 0) throw JetError::Make(JetError::kNoTransaction);
    Execute(transactionDepth_ == 1 ? "COMMIT" : "RELEASE dao_" + std::to_string(transactionDepth_ - 1));
    --transactionDepth_;
}

void Database::Rollback() {
    if (transactionDepth_ == 0) throw JetError::Make(JetError::kNoTransaction);
    // A COMMIT that failed on the disk was rolled back by SQLite itself: nothing is left to undo,
    // and the next BeginTrans must start a transaction of its own.
    if (sqlite3_get_autocommit(Handle())) {
        transactionDepth_ = 0;
        return;
    }
    if (transactionDepth_ == 1) {
        Execute("ROLLBACK");
    } else {
        std::string name = "dao_" + std::to_string(transactionDepth_ - 1);
        Execute("ROLLBACK TO " + name);
        Execute("RELEASE " + name);
    }
    --transactionDepth_;
}

bool Database::TableExists(const std::string& name) {
    Statement& statement = Prepared("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    ResetOnExit reset{statement};
    statement.Bind({classlib::Variant(name)});
    return statement.Step();
}

}  // namespace dao
