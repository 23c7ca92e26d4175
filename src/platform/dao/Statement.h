#pragma once
// One prepared SQLite statement, finalized when it goes out of scope; turns
// values into Variants the way the column's declared type asks.
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dao {

// How a column's values read back, from its declared type: DATE/TIME columns
// give dates, BOOLEAN/BIT/YESNO columns give Booleans, others the stored kind.
enum class ValueKind { Plain, Date, Boolean };
ValueKind KindOfDeclaredType(const char* declaredType);

class Statement {
  public:
    // Prepares one statement; text after it other than blanks and ";" fails.
    Statement(sqlite3* db, std::string_view sql, const std::string& path);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the `?` parameters in order; their number must match.
    void Bind(const std::vector<classlib::Variant>& params);
    void BindValue(int index, const classlib::Variant& value);  // 1-based
    // Runs to the next row: true when there is one.
    bool Step();
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int i) const;
    classlib::Variant Column(int i, ValueKind kind) const;
    classlib::Variant Column(int i) const;  // by the column's declared type
    sqlite3_stmt* Handle() const { return stmt_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string path_;
};

// Resets a kept statement on every way out of a scope: one left mid-way holds its read lock.
struct ResetOnExit {
    Statement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

}  // namespace dao
