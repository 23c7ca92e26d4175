/*
 * Gives a test its own temporary folder and fills it with SQLite databases, rows and text files.
 * The Make functions all go through MakeDatabase, which runs a schema script into a fresh file;
 * the .mdb names are only names. Insert opens such a file by path for one row, and AddCompany
 * builds on it, so the company database has to be made first. Setup errors are thrown, while
 * cleanup errors are ignored.
 */
#include "tests/support/WorkingFolder.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/dao/Database.h"

namespace qv::test {

namespace fs = std::filesystem;

WorkingFolder::WorkingFolder() {
    std::string pattern = (fs::temp_directory_path() / "qvcomm-test-XXXXXX").string();
    // mkdtemp edits the string in place. If it fails, the constructor throws and no destructor
    // runs, so there is nothing to remove.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The path must be relative: joining an absolute one would discard path_, and the file there would
// be deleted.
fs::path WorkingFolder::MakeDatabase(const std::string& schemaFile, const std::string& relative) {
    std::ifstream in(fs::path(QV_SCHEMA_DIR) / schemaFile);
    if (!in) throw std::runtime_error("no schema file " + schemaFile);
    std::stringstream schema;
    schema << in.rdbuf();

    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    // SQLite would open an existing file as it is, and the schema would then run against old
    // tables.
    fs::remove(file);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error);
    // Copied before the free and close below, which release the memory behind both sources. SQLite
    // normally supplies a handle even when opening fails, so the message and the close apply then
    // too.
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    // Thrown only after the handle is closed, so a bad schema doesn't leak it.
    if (rc != SQLITE_OK) throw std::runtime_error(schemaFile + ": " + message);
    return file;
}

fs::path WorkingFolder::MakeCompanyDatabase() {
    return MakeDatabase("company.sql", "company3.mdb");
}

fs::path WorkingFolder::MakeClockDatabase(const std::string& clockName, const std::string& folder) {
    return MakeDatabase("clock.sql", folder + "/" + clockName + ".mdb");
}

fs::path WorkingFolder::MakeLogDatabase() {
    return MakeDatabase("tclog.sql", "TCLOG.MDB");
}
fs::path WorkingFolder::MakeLanguageDatabase() {
    return MakeDatabase("language.sql", "Language.mdb");
}
fs::path WorkingFolder::MakeSettingsDatabase() {
    return MakeDatabase("settings.sql", "QV3.MDB");
}

int64_t WorkingFolder::Insert(const fs::path& database, const std::string& table, const Values& values) {
    auto db = dao::Database::Open(database.string());
    std::string columns, marks;
    std::vector<classlib::Variant> params;
    // Names are quoted because columns such as "Clock Name" contain spaces; values are bound,
    // never pasted into the SQL. Two pairs give the marks "?, ?".
    for (const auto& [name, value] : values) {
        columns += (columns.empty() ? "" : ", ") + dao::QuoteIdentifier(name);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
    }
    // SQLite has no empty column list, so a row without values needs DEFAULT VALUES.
    db->Execute("INSERT INTO " + dao::QuoteIdentifier(table) +
                    (columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")"),
                params);
    // The rowid belongs to the connection, so it is read from the one that inserted.
    return sqlite3_last_insert_rowid(db->Handle());
}

void WorkingFolder::AddCompany(const std::string& name, const std::string& clockName,
                               const std::string& folder, const std::string& payPeriodType) {
    // Directory is stored as a full path. OLE dates count days from 30 December 1899, so the start
    // time 0.0 is midnight.
    Insert(path_ / "company3.mdb", "Company",
           {{"Company", name},
            {"Clock Name", clockName},
            {"Directory", (path_ / folder).string()},
            {"Current Start Date", classlib::OleDate(45292.0)},  // 1 January 2024
            {"Pay Period Type", payPeriodType},
            {"Current Start Time", classlib::OleDate(0.0)},
            {"CustomDays", 0}});
}

// Takes a full path, unlike WriteTextFile, whose returned path can be passed here.
std::string WorkingFolder::ReadTextFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path WorkingFolder::WriteTextFile(const std::string& relative, const std::string& text) const {
    fs::path file = path_ / relative;
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

}  // namespace qv::test
