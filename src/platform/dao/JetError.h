#pragma once
// The database engine's errors: numbered runtime errors with the numbers and
// texts that Jet gave, so callers can test Number() as they did with DAO.
#include <cstdint>
#include <string>

#include "platform/classlib/Exception.h"

struct sqlite3;

namespace dao {

class JetError {
  public:
    static constexpr int32_t kReservedError = 3000;
    static constexpr int32_t kUpdateWithoutEdit = 3020;
    static constexpr int32_t kNoCurrentRecord = 3021;
    static constexpr int32_t kDuplicateKey = 3022;
    static constexpr int32_t kFileNotFound = 3024;
    static constexpr int32_t kReadOnly = 3027;
    static constexpr int32_t kNoTransaction = 3034;
    static constexpr int32_t kCannotOpenFile = 3051;
    static constexpr int32_t kTooFewParameters = 3061;
    static constexpr int32_t kSyntaxError = 3075;
    static constexpr int32_t kTableNotFound = 3078;
    static constexpr int32_t kTextAfterStatement = 3142;
    static constexpr int32_t kInvalidBookmark = 3159;
    static constexpr int32_t kRecordDeleted = 3167;
    static constexpr int32_t kLocked = 3218;
    static constexpr int32_t kInvalidOperation = 3219;
    static constexpr int32_t kItemNotFound = 3265;
    static constexpr int32_t kRequiredField = 3314;
    static constexpr int32_t kUnrecognizedFormat = 3343;
    static constexpr int32_t kObjectInvalid = 3420;
    static constexpr int32_t kConversionError = 3421;

    // The error `number` with Jet's text; `detail` fills the text's blank
    // (a file, table or field name) where it has one.
    static classlib::RuntimeError Make(int32_t number, const std::string& detail = "");
    // The Jet error that stands for SQLite's result code `rc` on `db`. Where
    // Jet's text could mislead (a file that cannot be opened, is no database or
    // lacks a table), the file and the real cause follow the text in brackets.
    static classlib::RuntimeError FromSqlite(sqlite3* db, int rc, const std::string& path = "");
    // Error 3343 for a file that is there but holds no database (an empty one).
    static classlib::RuntimeError NotADatabase(const std::string& path, const std::string& cause);
    // Error 3078 for a table missing from the file at path.
    static classlib::RuntimeError TableNotFound(const std::string& table, const std::string& path);
    // Error 3051 for a file that cannot be opened for the cause given.
    static classlib::RuntimeError CannotOpen(const std::string& path, const std::string& cause);
};

}  // namespace dao
