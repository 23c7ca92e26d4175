#pragma once
// A record set: the rows of a table or of a SELECT statement, with a current
// row that moves, and (for table and dynaset types over one table) adding,
// editing and deleting rows.
//
// The rows are read when first needed (a table-type record set used only to
// add rows never reads the table) and kept in memory; RecordCount is always
// the full count. Rows are addressed in the file by their rowid, so any table
// name works, blanks included.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classlib/Variant.h"
#include "platform/dao/Statement.h"

namespace dao {

class Database;

// DAO's dbOpenTable, dbOpenDynaset, dbOpenSnapshot, dbOpenForwardOnly.
// Default: table type on a table name, dynaset on SQL.
enum class RecordsetType { Default = 0, Table = 1, Dynaset = 2, Snapshot = 4, ForwardOnly = 8 };

// DAO's dbEditNone, dbEditInProgress, dbEditAdd.
enum class EditMode { None = 0, InProgress = 1, Add = 2 };

class Recordset {
  public:
    using Bookmark = int64_t;

    ~Recordset() = default;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    RecordsetType Type() const { return type_; }
    // True for table and dynaset types whose columns all come from one table.
    bool Updatable() const { return !table_.empty(); }
    bool IsOpen() const { return open_; }
    // Drops a pending AddNew or Edit. Later use fails with 3420; a second
    // Close does nothing.
    void Close();

    // End-of-file and beginning-of-file; both are true when there are no rows.
    bool Eof();
    bool Bof();
    int RecordCount();

    // Moving drops a pending AddNew or Edit, as DAO did. Moving past EOF or
    // BOF, or MoveFirst/MoveLast without rows, fails with 3021. A forward-only
    // record set cannot move back (3219).
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();

    // Finds a row by a criteria text: an SQL condition over the fields by
    // name, e.g. "[BadgeId]=? AND [FingerIndex]=?", with `?` bound from
    // `params`. Text compares ignoring case, as in Jet. Returns true and makes
    // the row current when found; otherwise NoMatch() is true and the current
    // row stays. FindNext searches after the current row.
    bool FindFirst(const std::string& criteria, const std::vector<classlib::Variant>& params = {});
    bool FindNext(const std::string& criteria, const std::vector<classlib::Variant>& params = {});
    // The same with a test of the current row.
    bool FindFirst(const std::function<bool(Recordset&)>& match);
    bool FindNext(const std::function<bool(Recordset&)>& match);
    bool NoMatch() const { return noMatch_; }

    // Begins a new row; Update adds it and makes current again the row that
    // was current before. Reading the auto-number field of the new row gives
    // the number it will get.
    void AddNew();
    // Begins changing the current row (3021 without one).
    void Edit();
    // Stores the pending row (3020 without AddNew or Edit). The arguments are
    // DAO's update type and force flag; they change nothing here.
    void Update(int updateType = 1, bool force = false);
    void CancelUpdate(int updateType = 1);
    // Deletes the current row; it stays current but reads fail with 3167.
    void Delete();
    EditMode GetEditMode() const { return mode_; }

    // Fields by name ignoring case (3265 for an unknown name) or by position
    // from 0. A field without a value reads as Null. A column declared
    // DATETIME reads as a date; numbers as Long (Double beyond 32 bits).
    classlib::Variant Field(std::string_view name);
    classlib::Variant Field(int index);
    // Sets a field of the row being added or edited (3020 otherwise). Text
    // that is no number for a numeric or date column fails with 3421; Empty
    // stores Null.
    void SetField(std::string_view name, const classlib::Variant& value);
    void SetField(int index, const classlib::Variant& value);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const std::string& FieldName(int index) const;
    bool HasField(std::string_view name) const { return FieldIndex(name).has_value(); }

    // Bookmarks name rows of this record set (3159 for one that does not).
    Bookmark GetBookmark();
    void SetBookmark(Bookmark bookmark);
    // The row last added or changed by Update (3021 when there is none).
    Bookmark LastModified();

  private:
    friend class Database;

    struct FieldInfo {
        std::string name;    // as the statement names it
        std::string column;  // the table's column, when updatable
        ValueKind kind = ValueKind::Plain;
        bool numeric = false;
        bool autoNumber = false;
    };
    struct Row {
        int64_t rowid = 0;
        std::vector<classlib::Variant> values;
        bool deleted = false;
    };

    Recordset(std::shared_ptr<Database> db, const std::string& source, RecordsetType type,
              std::vector<classlib::Variant> params);
    void Prepare(const std::string& source);
    void DescribeFields(Statement& statement, int firstField);
    void CheckOpen() const;
    void EnsureLoaded();
    Row ReadRow(Statement& statement) const;
    Row& CurrentRow();
    std::optional<int> FieldIndex(std::string_view name) const;
    int RequireField(std::string_view name) const;
    void DropPending();
    void CheckUpdatable() const;
    int64_t NextAutoNumber();
    int64_t InsertPending();
    void UpdatePending();
    void RefreshRow(Row& row);
    // Index of the next visible row from `from` going by `step`, or past the end.
    int64_t NextVisible(int64_t from, int step) const;
    bool Find(int64_t from, const std::function<bool(Recordset&)>& match);
    std::function<bool(Recordset&)> CriteriaMatcher(const std::string& criteria,
                                                    const std::vector<classlib::Variant>& params,
                                                    std::shared_ptr<Statement>& statement);

    std::shared_ptr<Database> db_;
    RecordsetType type_;
    std::vector<classlib::Variant> params_;
    std::string selectSql_;
    bool hasRowid_ = false;  // the first column of selectSql_ is the rowid
    std::string table_;      // the table that updates go to; empty when read-only
    std::vector<FieldInfo> fields_;

    bool open_ = true;
    bool loaded_ = false;
    std::vector<Row> rows_;
    int64_t liveCount_ = 0;
    int64_t pos_ = 0;

    EditMode mode_ = EditMode::None;
    std::vector<std::optional<classlib::Variant>> pending_;
    bool noMatch_ = false;
    std::optional<int64_t> lastModifiedRowid_;
    // INSERT texts by the set of fields given ('1' for each set field).
    std::unordered_map<std::string, std::string> insertSql_;
    std::string insertKey_;
};

}  // namespace dao
