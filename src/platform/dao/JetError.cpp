/*
 * Turns failures into RuntimeErrors that carry a DAO number, Jet's text and the source
 * "DAO.Database". Text chooses the message and fills in the detail; Make returns it as it is,
 * while WithCause adds the file and the underlying cause in brackets. FromSqlite maps a result
 * code to one of these, reading the message and extended code from the connection, so it must run
 * before another SQLite call on that connection replaces them. The errors are returned, and
 * throwing them is left to the caller.
 */
#include "platform/dao/JetError.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace dao {

namespace {

// A number without a case here yields the bare detail, which may be empty, so a new constant needs
// its own case.
std::string Text(int32_t number, const std::string& detail) {
    switch (number) {
        case JetError::kReservedError:
            return "Reserved error (" + detail + "); there is no message for this error.";
        case JetError::kUpdateWithoutEdit:
            return "Update or CancelUpdate without AddNew or Edit.";
        case JetError::kNoCurrentRecord:
            return "No current record.";
        case JetError::kDuplicateKey:
            return "The changes you requested to the table were not successful because they would create "
                   "duplicate values in the index, primary key, or relationship. Change the data in the "
                   "field "
                   "or fields that contain duplicate data, remove the index, or redefine the index to permit "
                   "duplicate entries and try again.";
        case JetError::kFileNotFound:
            return "Could not find file '" + detail + "'.";
        case JetError::kReadOnly:
            return "Cannot update. Database or object is read-only.";
        case JetError::kNoTransaction:
            return "You tried to commit or rollback a transaction without first beginning a transaction.";
        case JetError::kCannotOpenFile:
            return "The Microsoft Jet database engine cannot open the file '" + detail +
                   "'. It is already opened exclusively by another user, or you need permission to view its "
                   "data.";
        case JetError::kTooFewParameters:
            // FromSqlite gives no detail for an unknown column and so gets "Expected 1.";
            // CriteriaMatcher passes the count that is missing.
            return "Too few parameters. Expected " + (detail.empty() ? "1" : detail) + ".";
        case JetError::kSyntaxError:
            return "Syntax error in query expression '" + detail + "'.";
        case JetError::kTableNotFound:
            return "The Microsoft Jet database engine cannot find the input table or query '" + detail +
                   "'. Make sure it exists and that its name is spelled correctly.";
        case JetError::kTextAfterStatement:
            return "Characters found after end of SQL statement.";
        case JetError::kInvalidBookmark:
            return "Not a valid bookmark.";
        case JetError::kRecordDeleted:
            return "Record is deleted.";
        case JetError::kLocked:
            return "Could not update; currently locked.";
        case JetError::kInvalidOperation:
            return "Invalid operation.";
        case JetError::kItemNotFound:
            return "Item not found in this collection.";
        case JetError::kRequiredField:
            return "The field '" + detail +
                   "' cannot contain a Null value because the Required property for this field is set to "
                   "True. Enter a value in this field.";
        case JetError::kUnrecognizedFormat:
            return "Unrecognized database format '" + detail + "'.";
        case JetError::kObjectInvalid:
            return "Object invalid or no longer set.";
        case JetError::kConversionError:
            return "Data type conversion error.";
        default:
            return detail;
    }
}

// The name in SQLite's "no such table: X" or "NOT NULL constraint failed: T.c".
std::string AfterColon(const std::string& message) {
    // Searches from the end, so only what follows the last ": " is kept; a message without one
    // comes back whole.
    auto pos = message.rfind(": ");
    return pos == std::string::npos ? message : message.substr(pos + 2);
}

bool StartsWith(const std::string& text, const char* prefix) {
    // With start position 0, rfind can match only at the beginning and does not search the rest of
    // the text.
    return text.rfind(prefix, 0) == 0;
}

// Jet's text stays as callers and stored logs know it; the file and SQLite's
// own cause follow, so a person can tell a missing table from a damaged file.
classlib::RuntimeError WithCause(int32_t number, const std::string& detail, const std::string& path,
                                 const std::string& cause) {
    std::string text = Text(number, detail);
    std::string where = path;
    if (!path.empty() && text.find(path) != std::string::npos) where.clear();  // named already
    // With both parts the ending reads " (orders.db: no such table: T)"; if the text has already
    // named the file, or one part is empty, the colon goes too, and with neither there are no
    // brackets.
    if (!cause.empty() || !where.empty())
        text += " (" + where + (where.empty() || cause.empty() ? "" : ": ") + cause + ")";
    return classlib::RuntimeError(number, text, "DAO.Database");
}

// What the operating system said when SQLite could not open or create a file.
std::string SystemCause(sqlite3* db, const std::string& fallback) {
    const int error = db ? sqlite3_system_errno(db) : 0;
    // Zero means no system error was recorded, so SQLite's own message serves instead.
    if (error == 0) return fallback;
    std::string cause = std::strerror(error);
    // Lowered because it follows inside brackets; tolower needs an unsigned char value, as a
    // negative one is undefined.
    if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    return cause;
}

}  // namespace

classlib::RuntimeError JetError::Make(int32_t number, const std::string& detail) {
    return classlib::RuntimeError(number, Text(number, detail), "DAO.Database");
}

classlib::RuntimeError JetError::NotADatabase(const std::string& path, const std::string& cause) {
    // The path fills the blank in the text and is also the file, so WithCause finds it there and
    // puts only the cause in brackets.
    return WithCause(kUnrecognizedFormat, path, path, cause);
}

classlib::RuntimeError JetError::TableNotFound(const std::string& table, const std::string& path) {
    // The cause is worded as SQLite words it, so a table found missing by Recordset::Prepare reads
    // the same as one reported through FromSqlite.
    return WithCause(kTableNotFound, table, path, "no such table: " + table);
}

classlib::RuntimeError JetError::CannotOpen(const std::string& path, const std::string& cause) {
    return WithCause(kCannotOpenFile, path, path, cause);
}

classlib::RuntimeError JetError::FromSqlite(sqlite3* db, int rc, const std::string& path) {
    // Copied into a string at once, since SQLite reuses the buffer; without a connection only the
    // general text for the code is to be had.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Asked of the connection because rc may hold only the primary code, which does not tell which
    // constraint failed.
    int extended = db ? sqlite3_extended_errcode(db) : rc;
    // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19,
    // SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Make(kLocked);
        case SQLITE_READONLY:
            return WithCause(kReadOnly, "", path, SystemCause(db, message));
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return WithCause(kUnrecognizedFormat, path, path, message);
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return WithCause(kCannotOpenFile, path, path, SystemCause(db, message));
        case SQLITE_CONSTRAINT:
            if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
                return Make(kDuplicateKey);
            // The detail is table and column, so "NOT NULL constraint failed: T.c" names the field
            // 'T.c'.
            if (extended == SQLITE_CONSTRAINT_NOTNULL) return Make(kRequiredField, AfterColon(message));
            break;
        case SQLITE_ERROR:
            // SQLITE_ERROR covers many faults, and only the wording of the message tells them
            // apart.
            if (StartsWith(message, "no such table")) return TableNotFound(AfterColon(message), path);
            // Jet takes a name it does not know for a parameter without a value, hence this number
            // for an unknown column.
            if (StartsWith(message, "no such column")) return Make(kTooFewParameters);
            if (message.find("syntax error") != std::string::npos) return Make(kSyntaxError, message);
            break;
        default:
            break;
    }
    // Whatever was not matched above, such as a failed CHECK or foreign key, keeps SQLite's
    // message inside the reserved error's text.
    return Make(kReservedError, message);
}

}  // namespace dao
