/*
 * Gives DAO-style access to a table or query by holding its rows in memory and writing changes
 * back by rowid. Prepare works out the SELECT, the fields and whether the source can be changed;
 * EnsureLoaded then reads the rows, and the Move, Find and bookmark methods only shift pos_, an
 * index into them. Edits gather in pending_ between AddNew or Edit and Update, and moving the
 * position drops them. Deleted rows stay in place with a flag, so positions hold, while liveCount_
 * counts the rest. An empty table_ marks the recordset as read-only.
 */
#include "platform/dao/Recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"
#include "platform/dao/JetError.h"

namespace dao {

using classlib::Variant;

namespace {

// When hasRowid_ is set, this is column 0 of selectSql_; it is left out of fields_, so callers do
// not see it.
constexpr const char* kRowidName = "__dao_rowid";

// Semicolons go as well, so "Orders;" is looked up as the table Orders.
std::string Trim(const std::string& text) {
    return classlib::Strings::Trim(text, " \t\r\n;");
}

// Something must follow the word, and it may not continue a name: "VALUES(1)" passes, while
// "SELECTED" and "Select_List" fail and are taken as table names.
bool StartsWithWord(const std::string& text, const char* word) {
    size_t n = std::char_traits<char>::length(word);
    return text.size() > n &&
           classlib::Strings::EqualsIgnoreCase(std::string_view(text).substr(0, n), word) &&
           !std::isalnum(static_cast<unsigned char>(text[n])) && text[n] != '_';
}

bool IsSql(const std::string& source) {
    return StartsWithWord(source, "SELECT") || StartsWithWord(source, "WITH") ||
           StartsWithWord(source, "VALUES");
}

// Decides whether SetField turns text into a number: "INTEGER" and "DATETIME" give true,
// "VARCHAR(20)" false, and an expression, which has no declared type, false.
bool NumericAffinity(const char* declaredType) {
    if (!declaredType) return false;
    std::string upper = classlib::Strings::UCase(declaredType);
    if (upper.find("CHAR") != std::string::npos || upper.find("TEXT") != std::string::npos ||
        upper.find("CLOB") != std::string::npos || upper.find("BLOB") != std::string::npos || upper.empty())
        return false;
    return true;
}

// A value for a numeric or date column: text must read wholly as a number.
Variant ToNumber(const Variant& value) {
    if (!value.IsText()) return value;
    const std::string& text = value.AsString();
    const char* begin = text.c_str();
    char* end = nullptr;
    double number = std::strtod(begin, &end);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // "12 " gives 12 and "12a" fails. The last test is for text of spaces and tabs alone: the loop
    // above has moved end past them, so end == begin no longer shows that no number was read.
    if (end == begin || *end != '\0' || text.find_first_not_of(" \t") == std::string::npos)
        throw JetError::Make(JetError::kConversionError);
    return Variant(number);
}

}  // namespace

Recordset::Recordset(std::shared_ptr<Database> db, const std::string& source, RecordsetType type,
                     std::vector<Variant> params)
    : db_(std::move(db)), type_(type), params_(std::move(params)) {
    Prepare(Trim(source));
    // Tested after Prepare, which settles Default. A table is read only when a row is first
    // needed, so opening one just to add rows does not load it.
    if (type_ != RecordsetType::Table) EnsureLoaded();
}

void Recordset::Prepare(const std::string& source) {
    sqlite3* handle = db_->Handle();
    const std::string path = db_->Name().string();
    if (!IsSql(source)) {
        std::string table = source;
        if (table.size() >= 2 && table.front() == '[' && table.back() == ']')
            table = table.substr(1, table.size() - 2);
        if (!db_->TableExists(table)) throw JetError::TableNotFound(table, path);
        if (type_ == RecordsetType::Default) type_ = RecordsetType::Table;
        bool writable = type_ == RecordsetType::Table || type_ == RecordsetType::Dynaset;
        // The rowid must come first, as ReadRow takes it from column 0; the ORDER BY gives the
        // rows a settled order.
        selectSql_ = "SELECT rowid AS " + std::string(kRowidName) + ", * FROM " + QuoteIdentifier(table) +
                     " ORDER BY rowid";
        hasRowid_ = true;
        // A snapshot or forward-only recordset still has rowids but leaves table_ empty, and so
        // CheckUpdatable refuses changes.
        if (writable) table_ = table;
        // Starts at 1 to pass over the rowid column.
        DescribeFields(db_->Prepared(selectSql_), 1);
        return;
    }
    // Only a plain table name can be opened as type Table, not a query.
    if (type_ == RecordsetType::Table) throw JetError::Make(JetError::kInvalidOperation);
    if (type_ == RecordsetType::Default) type_ = RecordsetType::Dynaset;

    Statement statement(handle, source, path);
    statement.Bind(params_);
    selectSql_ = source;
    // Described from column 0 because the rowid is not yet in front; once it is, ReadRow shifts by
    // one and the fields still match.
    DescribeFields(statement, 0);

    // A dynaset whose columns all come from one table can change that table;
    // its rows are then addressed by a rowid put in front of the columns.
    if (type_ != RecordsetType::Dynaset || fields_.empty() || !StartsWithWord(source, "SELECT")) return;
    std::string upper = classlib::Strings::UCase(source);
    // In such queries a result row need not stand for one table row. The whole text is searched,
    // so a field named Distinction also makes the query read-only.
    if (upper.find("DISTINCT") != std::string::npos || upper.find("GROUP BY") != std::string::npos ||
        upper.find("UNION") != std::string::npos)
        return;
    std::string table;
    for (int i = 0; i < statement.ColumnCount(); ++i) {
        const char* name = sqlite3_column_table_name(statement.Handle(), i);
        // An expression such as count(*) has no table, and a second table name means a join;
        // either leaves the recordset read-only.
        if (!name || (!table.empty() && table != name)) return;
        table = name;
    }
    // substr(6) cuts off the word SELECT: "SELECT a FROM T" becomes a SELECT of T's rowid, then a,
    // from T.
    std::string withRowid =
        "SELECT " + QuoteIdentifier(table) + ".rowid AS " + kRowidName + "," + source.substr(6);
    sqlite3_stmt* probe = nullptr;
    // Only compiled, not run. It fails, for example, when the query gives the table an alias that
    // hides its name; the original SQL then stays and the recordset is read-only.
    if (sqlite3_prepare_v2(handle, withRowid.c_str(), -1, &probe, nullptr) != SQLITE_OK || !probe) {
        sqlite3_finalize(probe);
        return;
    }
    sqlite3_finalize(probe);
    selectSql_ = withRowid;
    hasRowid_ = true;
    table_ = table;
}

void Recordset::DescribeFields(Statement& statement, int firstField) {
    sqlite3_stmt* handle = statement.Handle();
    for (int i = firstField; i < statement.ColumnCount(); ++i) {
        FieldInfo field;
        field.name = statement.ColumnName(i);
        const char* origin = sqlite3_column_origin_name(handle, i);
        // For "SELECT Name AS N" callers use N, but INSERT and UPDATE need the real column, Name.
        field.column = origin ? origin : field.name;
        const char* declared = sqlite3_column_decltype(handle, i);
        field.kind = KindOfDeclaredType(declared);
        field.numeric = NumericAffinity(declared);
        const char* table = sqlite3_column_table_name(handle, i);
        if (table && origin) {
            int primaryKey = 0;
            const char* type = nullptr;
            sqlite3_table_column_metadata(db_->Handle(), nullptr, table, origin, &type, nullptr, nullptr,
                                          &primaryKey, nullptr);
            // In SQLite a sole primary key declared exactly INTEGER is the rowid itself, so its
            // next value can be foretold by NextAutoNumber; "INT" does not count.
            field.autoNumber = primaryKey && type && classlib::Strings::UCase(type) == "INTEGER";
        }
        fields_.push_back(std::move(field));
    }
    // Runs parallel to fields_: an empty slot means not set, which differs from a slot holding
    // Null.
    pending_.assign(fields_.size(), std::nullopt);
}

void Recordset::CheckOpen() const {
    if (!open_) throw JetError::Make(JetError::kObjectInvalid);
    db_->Handle();
}

void Recordset::Close() {
    // A second Close does nothing; other methods that call CheckOpen throw kObjectInvalid from
    // then on.
    if (!open_) return;
    DropPending();
    rows_.clear();
    open_ = false;
}

Recordset::Row Recordset::ReadRow(Statement& statement) const {
    Row row;
    int first = hasRowid_ ? 1 : 0;
    if (hasRowid_) row.rowid = sqlite3_column_int64(statement.Handle(), 0);
    for (size_t i = 0; i < fields_.size(); ++i)
        row.values.push_back(statement.Column(first + int(i), fields_[i].kind));
    return row;
}

void Recordset::EnsureLoaded() {
    CheckOpen();
    // Rows are read once, so later changes made outside this recordset do not show, apart from
    // rows that Update reads again.
    if (loaded_) return;
    Statement& statement = db_->Prepared(selectSql_);
    ResetOnExit reset{statement};
    statement.Bind(params_);
    while (statement.Step()) rows_.push_back(ReadRow(statement));
    loaded_ = true;
    liveCount_ = static_cast<int64_t>(rows_.size());
    // With no rows, position 0 is already past the end, so Eof and Bof are both true.
    pos_ = 0;
}

// Returns -1 or rows_.size() when no live row lies that way, which are the BOF and EOF positions.
// With rows 1 and 2 of 0 to 3 deleted, going from 1 by +1 gives 3, and from 2 by -1 gives 0.
int64_t Recordset::NextVisible(int64_t from, int step) const {
    int64_t i = from;
    while (i >= 0 && i < static_cast<int64_t>(rows_.size()) && rows_[i].deleted) i += step;
    return i;
}

bool Recordset::Eof() {
    EnsureLoaded();
    // The count is tested as well, because rows_ still holds deleted rows and pos_ may stand on
    // one.
    return liveCount_ == 0 || pos_ >= static_cast<int64_t>(rows_.size());
}

bool Recordset::Bof() {
    EnsureLoaded();
    return liveCount_ == 0 || pos_ < 0;
}

int Recordset::RecordCount() {
    EnsureLoaded();
    return static_cast<int>(liveCount_);
}

void Recordset::MoveFirst() {
    EnsureLoaded();
    DropPending();
    if (liveCount_ == 0) throw JetError::Make(JetError::kNoCurrentRecord);
    int64_t first = NextVisible(0, 1);
    // A forward-only recordset may call this only while it has not passed its first live row.
    if (type_ == RecordsetType::ForwardOnly && pos_ > first)
        throw JetError::Make(JetError::kInvalidOperation);
    pos_ = first;
}

void Recordset::MoveNext() {
    if (Eof()) throw JetError::Make(JetError::kNoCurrentRecord);
    DropPending();
    // Stepping from a deleted row works too, so a loop may call Delete and then MoveNext.
    pos_ = NextVisible(pos_ + 1, 1);
}

void Recordset::MovePrevious() {
    if (type_ == RecordsetType::ForwardOnly) throw JetError::Make(JetError::kInvalidOperation);
    if (Bof()) throw JetError::Make(JetError::kNoCurrentRecord);
    DropPending();
    // From EOF, where pos_ equals rows_.size(), this lands on the last live row.
    pos_ = NextVisible(pos_ - 1, -1);
}

void Recordset::MoveLast() {
    EnsureLoaded();
    DropPending();
    if (liveCount_ == 0) throw JetError::Make(JetError::kNoCurrentRecord);
    pos_ = NextVisible(static_cast<int64_t>(rows_.size()) - 1, -1);
}

Recordset::Row& Recordset::CurrentRow() {
    EnsureLoaded();
    if (pos_ < 0 || pos_ >= static_cast<int64_t>(rows_.size()))
        throw JetError::Make(JetError::kNoCurrentRecord);
    // After Delete the position stays on the dead row, so reading it fails until the caller moves.
    if (rows_[pos_].deleted) throw JetError::Make(JetError::kRecordDeleted);
    return rows_[pos_];
}

bool Recordset::Find(int64_t from, const std::function<bool(Recordset&)>& match) {
    EnsureLoaded();
    if (type_ == RecordsetType::ForwardOnly) throw JetError::Make(JetError::kInvalidOperation);
    // Field returns pending values before those of the row, so leftovers would be matched against
    // every row.
    DropPending();
    int64_t start = pos_;
    for (int64_t i = NextVisible(from, 1); i < static_cast<int64_t>(rows_.size());
         i = NextVisible(i + 1, 1)) {
        // The position moves before the call, since match reads the row through this recordset;
        // without a match it goes back to start.
        pos_ = i;
        if (match(*this)) {
            noMatch_ = false;
            return true;
        }
    }
    pos_ = start;
    noMatch_ = true;
    return false;
}

std::function<bool(Recordset&)> Recordset::CriteriaMatcher(const std::string& criteria,
                                                           const std::vector<Variant>& params,
                                                           std::shared_ptr<Statement>& statement) {
    // The row's values go in as parameters of a one-row subquery named like
    // the fields, so the criteria is evaluated by SQLite itself.
    std::string sql = "SELECT 1 FROM (SELECT ";
    // For fields A and B and the criteria "A = ?", the inner SELECT is "? AS A, ? AS B", each with
    // COLLATE NOCASE, so text compares without regard to ASCII case.
    for (size_t i = 0; i < fields_.size(); ++i)
        sql += (i ? ", ? COLLATE NOCASE AS " : "? COLLATE NOCASE AS ") + QuoteIdentifier(fields_[i].name);
    sql += ") WHERE (" + criteria + ")";
    statement = std::make_shared<Statement>(db_->Handle(), sql, db_->Name().string());
    // The subquery's own markers are taken off: two fields and three markers in all leave one for
    // the criteria. Too few values is an error, and the message gives how many are missing.
    int expected = sqlite3_bind_parameter_count(statement->Handle()) - static_cast<int>(fields_.size());
    if (static_cast<int>(params.size()) < expected)
        throw JetError::Make(JetError::kTooFewParameters, std::to_string(expected - params.size()));
    // The matcher keeps only a bare pointer, so the caller must hold the shared_ptr for as long as
    // it uses the matcher.
    Statement* s = statement.get();
    return [s, params](Recordset& rs) {
        s->Reset();
        const Row& row = rs.rows_[rs.pos_];
        // Row values are bound first and the caller's parameters after them, in the order their
        // markers stand in the SQL.
        int index = 1;
        for (const Variant& value : row.values) s->BindValue(index++, value);
        for (const Variant& value : params) s->BindValue(index++, value);
        return s->Step();
    };
}

bool Recordset::FindFirst(const std::string& criteria, const std::vector<Variant>& params) {
    EnsureLoaded();
    std::shared_ptr<Statement> statement;
    return Find(0, CriteriaMatcher(criteria, params, statement));
}

bool Recordset::FindNext(const std::string& criteria, const std::vector<Variant>& params) {
    // Must come before pos_ + 1 is worked out, because loading sets pos_ to 0.
    EnsureLoaded();
    std::shared_ptr<Statement> statement;
    return Find(pos_ + 1, CriteriaMatcher(criteria, params, statement));
}

bool Recordset::FindFirst(const std::function<bool(Recordset&)>& match) {
    return Find(0, match);
}

bool Recordset::FindNext(const std::function<bool(Recordset&)>& match) {
    EnsureLoaded();
    return Find(pos_ + 1, match);
}

void Recordset::CheckUpdatable() const {
    CheckOpen();
    if (table_.empty()) throw JetError::Make(JetError::kReadOnly);
}

void Recordset::DropPending() {
    mode_ = EditMode::None;
    std::fill(pending_.begin(), pending_.end(), std::nullopt);
}

void Recordset::AddNew() {
    CheckUpdatable();
    DropPending();
    mode_ = EditMode::Add;
}

void Recordset::Edit() {
    CheckUpdatable();
    // Called for its checks alone: it throws at BOF, at EOF or on a deleted row, before any edit
    // begins.
    CurrentRow();
    DropPending();
    mode_ = EditMode::InProgress;
}

void Recordset::CancelUpdate(int) {
    CheckOpen();
    if (mode_ == EditMode::None) throw JetError::Make(JetError::kUpdateWithoutEdit);
    DropPending();
}

void Recordset::Update(int, bool) {
    CheckOpen();
    if (mode_ == EditMode::None) throw JetError::Make(JetError::kUpdateWithoutEdit);
    if (mode_ == EditMode::Add) {
        int64_t rowid = InsertPending();
        lastModifiedRowid_ = rowid;
        // If the rows are not loaded yet, the new one will come with the load; adding it here as
        // well would show it twice.
        if (loaded_) {
            Row row;
            row.rowid = rowid;
            // Reads the stored row back, so that defaults and converted values show and not just
            // what was set.
            RefreshRow(row);
            bool atEnd = pos_ >= static_cast<int64_t>(rows_.size());
            rows_.push_back(std::move(row));
            ++liveCount_;
            // With 3 rows and pos_ 3, the added row would take index 3 and become current; pos_
            // goes to 4 to stay past the end.
            if (atEnd) pos_ = static_cast<int64_t>(rows_.size());  // still at EOF
        }
    } else {
        UpdatePending();
        lastModifiedRowid_ = rows_[pos_].rowid;
        RefreshRow(rows_[pos_]);
    }
    DropPending();
}

// The number is one more than the highest rowid or the table's recorded sequence, whichever is
// greater: a highest rowid of 7 and a sequence of 9 give 10. An empty table without a sequence
// gives 1, as max is Null and reads as 0.
int64_t Recordset::NextAutoNumber() {
    sqlite3* handle = db_->Handle();
    const std::string path = db_->Name().string();
    Statement last(handle, "SELECT max(rowid) FROM " + QuoteIdentifier(table_), path);
    last.Step();
    int64_t next = sqlite3_column_int64(last.Handle(), 0) + 1;
    sqlite3_stmt* sequence = nullptr;
    // The sqlite_sequence table exists only once a table with AUTOINCREMENT has been created;
    // otherwise the prepare fails and the highest rowid alone counts.
    if (sqlite3_prepare_v2(handle, "SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE", -1,
                           &sequence, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(sequence, 1, table_.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(sequence) == SQLITE_ROW)
            next = std::max<int64_t>(next, sqlite3_column_int64(sequence, 0) + 1);
    }
    sqlite3_finalize(sequence);
    return next;
}

int64_t Recordset::InsertPending() {
    // The statement's text depends only on which fields are set: built once for each such set,
    // as an import adds thousands of rows with the same fields.
    insertKey_.assign(fields_.size(), '0');
    for (size_t i = 0; i < fields_.size(); ++i)
        if (pending_[i]) insertKey_[i] = '1';
    auto found = insertSql_.find(insertKey_);
    if (found == insertSql_.end()) {
        std::string columns, values;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (!pending_[i]) continue;
            columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(fields_[i].column);
            values += values.empty() ? "?" : ", ?";
        }
        // With nothing set there is no column list to write, and DEFAULT VALUES adds a row all the
        // same.
        std::string sql = "INSERT INTO " + QuoteIdentifier(table_) +
                          (columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + values + ")");
        found = insertSql_.emplace(insertKey_, std::move(sql)).first;
    }
    Statement& insert = db_->Prepared(found->second);
    ResetOnExit reset{insert};
    int index = 1;
    // Goes through the fields in the same order as the columns were listed, so each value meets
    // its own marker.
    for (const std::optional<Variant>& value : pending_)
        if (value) insert.BindValue(index++, *value);
    while (insert.Step()) {
    }
    // This is kept per connection, so it has to be read before another insert runs there.
    return sqlite3_last_insert_rowid(db_->Handle());
}

void Recordset::UpdatePending() {
    std::string assignments;
    std::vector<Variant> params;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!pending_[i]) continue;
        assignments += (assignments.empty() ? "" : ", ") + QuoteIdentifier(fields_[i].column) + " = ?";
        params.push_back(*pending_[i]);
    }
    // An Update without any field set writes nothing and is no error.
    if (assignments.empty()) return;
    // Added last, because the marker in the WHERE clause follows those of the assignments.
    params.emplace_back(static_cast<double>(rows_[pos_].rowid));
    // No row changed means the row has gone from the table since it was loaded.
    if (db_->Execute("UPDATE " + QuoteIdentifier(table_) + " SET " + assignments + " WHERE rowid = ?",
                     params) == 0)
        throw JetError::Make(JetError::kRecordDeleted);
}

void Recordset::RefreshRow(Row& row) {
    std::string columns;
    for (const FieldInfo& field : fields_) columns += ", " + QuoteIdentifier(field.column);
    // The rowid leads here too, since ReadRow skips column 0 whenever hasRowid_ is set, as it is
    // for a recordset that can be changed.
    Statement statement(db_->Handle(),
                        "SELECT rowid" + columns + " FROM " + QuoteIdentifier(table_) + " WHERE rowid = ?",
                        db_->Name().string());
    statement.BindValue(1, Variant(static_cast<double>(row.rowid)));
    // If the row is not found, the values it had are kept.
    if (statement.Step()) row.values = ReadRow(statement).values;
}

void Recordset::Delete() {
    CheckUpdatable();
    Row& row = CurrentRow();
    DropPending();
    db_->Execute("DELETE FROM " + QuoteIdentifier(table_) + " WHERE rowid = ?",
                 {Variant(static_cast<double>(row.rowid))});
    // Flagged only after the DELETE has run, so a failure leaves the row live. It stays in rows_,
    // since erasing it would shift later positions and bookmarks.
    row.deleted = true;
    --liveCount_;
}

std::optional<int> Recordset::FieldIndex(std::string_view name) const {
    // Asked for every field of every added row: the length rules most names out cheaply.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.size() == name.size() && classlib::Strings::EqualsIgnoreCase(fields_[i].name, name))
            return static_cast<int>(i);
    return std::nullopt;
}

int Recordset::RequireField(std::string_view name) const {
    std::optional<int> index = FieldIndex(name);
    if (!index) throw JetError::Make(JetError::kItemNotFound);
    return *index;
}

const std::string& Recordset::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) throw JetError::Make(JetError::kItemNotFound);
    return fields_[index].name;
}

Variant Recordset::Field(std::string_view name) {
    CheckOpen();
    return Field(RequireField(name));
}

Variant Recordset::Field(int index) {
    CheckOpen();
    // Called only for its range check, which throws kItemNotFound.
    FieldName(index);
    // A value set but not yet saved is seen before the stored one.
    if (pending_[index]) return *pending_[index];
    if (mode_ == EditMode::Add) {
        if (!fields_[index].autoNumber) return Variant::Null();
        // Jet numbered a new row when it was begun; callers read the number
        // before Update, so it is fixed now and written with the row.
        int32_t number = static_cast<int32_t>(NextAutoNumber());
        // Kept as a pending value, so a second read gives the same number and InsertPending writes
        // it.
        pending_[index] = number;
        return number;
    }
    return CurrentRow().values[index];
}

void Recordset::SetField(std::string_view name, const Variant& value) {
    CheckOpen();
    SetField(RequireField(name), value);
}

void Recordset::SetField(int index, const Variant& value) {
    CheckOpen();
    FieldName(index);
    if (mode_ == EditMode::None) throw JetError::Make(JetError::kUpdateWithoutEdit);
    const FieldInfo& field = fields_[index];
    if (value.IsEmpty() || value.IsNull()) {
        // Empty is stored as Null, so the column is written as Null and not left to its default.
        pending_[index] = Variant::Null();
    } else if (field.numeric || field.kind != ValueKind::Plain) {
        // Text that is not a number fails here, at the assignment, and not later in Update.
        pending_[index] = ToNumber(value);
    } else {
        pending_[index] = value;
    }
}

Recordset::Bookmark Recordset::GetBookmark() {
    CurrentRow();
    // The bookmark is a plain index. It stays good while the recordset is open, as rows are only
    // added at the end and never taken out.
    return pos_;
}

void Recordset::SetBookmark(Bookmark bookmark) {
    EnsureLoaded();
    if (bookmark < 0 || bookmark >= static_cast<int64_t>(rows_.size()))
        throw JetError::Make(JetError::kInvalidBookmark);
    DropPending();
    pos_ = bookmark;
    if (rows_[pos_].deleted) throw JetError::Make(JetError::kRecordDeleted);
}

Recordset::Bookmark Recordset::LastModified() {
    EnsureLoaded();
    // Goes by rowid, as the last added row may not have been loaded when it was saved; the loop
    // does not run if nothing was saved yet.
    for (size_t i = 0; lastModifiedRowid_ && i < rows_.size(); ++i)
        if (rows_[i].rowid == *lastModifiedRowid_ && !rows_[i].deleted) return static_cast<Bookmark>(i);
    throw JetError::Make(JetError::kNoCurrentRecord);
}

}  // namespace dao
