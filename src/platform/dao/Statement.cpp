/*
 * Wraps a prepared SQLite statement and converts values between Variants and SQLite's storage
 * types in both directions. The constructor compiles the SQL, Bind fills the parameters, and each
 * Step that returns true makes one row readable through Column. Reset must come before parameters
 * are bound again, because SQLite refuses to bind a statement that is mid-run. SQLite errors from
 * preparing, binding and stepping are thrown as JetError.
 */
#include "platform/dao/Statement.h"

#include <sqlite3.h>

#include <cctype>
#include <limits>

#include "platform/classlib/Strings.h"
#include "platform/dao/JetError.h"

namespace dao {

using classlib::Variant;

ValueKind KindOfDeclaredType(const char* declaredType) {
    // SQLite gives no declared type for an expression such as COUNT(*), so its values keep their
    // stored kind.
    if (!declaredType) return ValueKind::Plain;
    std::string upper = classlib::Strings::UCase(declaredType);
    if (upper.find("DATE") != std::string::npos || upper.find("TIME") != std::string::npos)
        return ValueKind::Date;
    // BOOL matches anywhere in the type, but BIT and YESNO must be the whole of it: BIT(1) stays
    // Plain.
    if (upper.find("BOOL") != std::string::npos || upper == "BIT" || upper == "YESNO")
        return ValueKind::Boolean;
    return ValueKind::Plain;
}

Statement::Statement(sqlite3* db, std::string_view sql, const std::string& path) : db_(db), path_(path) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) throw JetError::FromSqlite(db, rc, path);
    if (!stmt_) throw JetError::Make(JetError::kInvalidOperation);  // nothing but blanks
    // The tail starts after the first statement: "SELECT 1; ;" passes, while "SELECT 1; SELECT 2"
    // or a trailing SQL comment throws.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
            // A constructor that throws never reaches the destructor, so the statement is released
            // here.
            sqlite3_finalize(stmt_);
            throw JetError::Make(JetError::kTextAfterStatement);
        }
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// With three parameters expected and one value given, the error carries "2", the number still
// missing.
void Statement::Bind(const std::vector<Variant>& params) {
    int expected = sqlite3_bind_parameter_count(stmt_);
    if (static_cast<int>(params.size()) < expected)
        throw JetError::Make(JetError::kTooFewParameters, std::to_string(expected - params.size()));
    if (static_cast<int>(params.size()) > expected) throw JetError::Make(JetError::kInvalidOperation);
    for (size_t i = 0; i < params.size(); ++i) BindValue(static_cast<int>(i) + 1, params[i]);
}

void Statement::BindValue(int index, const Variant& value) {
    int rc = SQLITE_OK;
    switch (value.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Variant::Kind::Boolean:
            // True is stored as -1, so SQL that compares with 1 misses it; Column reads any
            // nonzero number as True.
            rc = sqlite3_bind_int(stmt_, index, value.AsBool() ? -1 : 0);
            break;
        case Variant::Kind::Byte:
        case Variant::Kind::Integer:
        case Variant::Kind::Long:
            rc = sqlite3_bind_int(stmt_, index, value.AsInteger());
            break;
        case Variant::Kind::Double:
            rc = sqlite3_bind_double(stmt_, index, value.AsDouble());
            break;
        case Variant::Kind::Date:
            rc = sqlite3_bind_double(stmt_, index, value.AsDate().value);
            break;
        case Variant::Kind::String:
            // SQLITE_TRANSIENT makes SQLite copy the text, so the Variant need not live until
            // Step.
            rc = sqlite3_bind_text(stmt_, index, value.AsString().data(),
                                   static_cast<int>(value.AsString().size()), SQLITE_TRANSIENT);
            break;
    }
    if (rc != SQLITE_OK) throw JetError::FromSqlite(db_, rc, path_);
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw JetError::FromSqlite(db_, rc, path_);
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; clearing turns them to NULL so none leak into the next
    // run.
    sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::ColumnName(int i) const {
    const char* name = sqlite3_column_name(stmt_, i);
    return name ? name : "";
}

Variant Statement::Column(int i) const {
    return Column(i, KindOfDeclaredType(sqlite3_column_decltype(stmt_, i)));
}

// The stored type of each value decides first, since SQLite columns can mix types: text in a date
// column comes back as a String.
Variant Statement::Column(int i, ValueKind kind) const {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL:
            return Variant::Null();
        case SQLITE_INTEGER: {
            sqlite3_int64 n = sqlite3_column_int64(stmt_, i);
            if (kind == ValueKind::Date) return classlib::OleDate(static_cast<double>(n));
            if (kind == ValueKind::Boolean) return Variant(n != 0);
            // 2147483647 still fits a Long; 2147483648 becomes a Double.
            if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
                return Variant(static_cast<double>(n));
            return Variant(static_cast<int32_t>(n));
        }
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(stmt_, i);
            if (kind == ValueKind::Date) return classlib::OleDate(d);
            if (kind == ValueKind::Boolean) return Variant(d != 0);
            return Variant(d);
        }
        default: {
            // The pointer is null for a zero-length blob. The byte count keeps embedded zero
            // bytes.
            const char* text = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, i));
            return Variant(std::string(text ? text : "", sqlite3_column_bytes(stmt_, i)));
        }
    }
}

}  // namespace dao
