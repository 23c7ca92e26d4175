/*
 * Presents one database table as an editable Qt grid without copying its values: it keeps a
 * bookmark per record and fetches a cell through the open recordset when asked. Reads and writes
 * share that recordset's single current record, so each access first moves it to the row's
 * bookmark. An edit passes from setData through the check and conversion in Stored to the record,
 * then to the AfterUpdate callback. Failures end in OnError, held back while an edit is being
 * committed. Open has to come before cells are read or changed.
 */
#include "session/TableGridModel.h"

#include <QTimer>

#include "core/MessageBox.h"
#include "core/QtText.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

TableGridModel::TableGridModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
    // Headings are kept as a copy of their own, since setHeaderData can rename them later without
    // touching columns_.
    for (const auto& column : columns_) headings_.push_back(ToQString(column.heading));
}

TableGridModel::~TableGridModel() {
    Close();
}

// Loads the bookmarks in the order the table yields them; that position is the grid's row number
// from then on. Errors go on to the caller, not to OnError.
void TableGridModel::Open(const std::string& databasePath, const std::string& table) {
    beginResetModel();
    rows_.clear();
    recordset_.reset();
    try {
        database_ = dao::Database::Open(databasePath);
        recordset_ = database_->OpenRecordset(table, dao::RecordsetType::Table);
        // DAO refuses MoveFirst on a recordset without records, so an empty table skips the loop
        // and shows no rows.
        if (!recordset_->Eof()) {
            for (recordset_->MoveFirst(); !recordset_->Eof(); recordset_->MoveNext())
                rows_.push_back(recordset_->GetBookmark());
        }
    } catch (...) {
        // The reset is ended on failure too; otherwise attached views would wait for it forever.
        endResetModel();
        throw;
    }
    endResetModel();
}

// The recordset goes before the database it belongs to. Both pointers are checked, so a second
// call, such as the destructor's after an explicit Close, does nothing. The bookmarks stay, and
// data() answers blank for them.
void TableGridModel::Close() {
    if (recordset_) recordset_->Close();
    recordset_.reset();
    if (database_) database_->Close();
    database_.reset();
}

// Moves the shared current record, so a caller must not rely on the recordset's earlier position
// afterwards.
Variant TableGridModel::Value(int row, int column) {
    recordset_->SetBookmark(RowBookmark(row));
    return recordset_->Field(columns_.at(static_cast<size_t>(column)).field);
}

std::string TableGridModel::Text(int row, int column) {
    return DisplayText(Value(row, column), columns_.at(static_cast<size_t>(column)).kind);
}

std::string TableGridModel::DisplayText(const Variant& value, Kind kind) {
    if (value.IsNull() || value.IsEmpty()) return {};
    if (kind == Kind::Boolean) return classlib::CBool(value) ? "True" : "False";
    // Other programs store a time as a bare number, the date's serial: it reads as that time.
    if (kind == Kind::Time && (value.IsDate() || value.IsNumberKind()))
        return classlib::CStr(Variant(classlib::TimeValue(classlib::CDate(value))));
    return classlib::CStr(value);
}

namespace {

// The text a column of that many characters wants, required or not.
std::string TextWanted(const TableGridModel::Column& c) {
    const std::string most = std::to_string(c.maxLength);
    if (c.maxLength == 0) return "a text, not empty";
    return c.required ? "a text of 1 to " + most + " characters" : "a text of at most " + most + " characters";
}

// A fraction is found by cutting it off and comparing: 12.0 stays 12 and passes, 12.5 becomes 12
// and fails. The upper bound is the largest 32-bit Long, so CLng in Stored cannot overflow.
bool IsCount(const Variant& value) {
    if (!classlib::IsNumeric(value)) return false;
    const double number = classlib::CDbl(value);
    return number >= 0 && number == static_cast<double>(static_cast<long long>(number)) && number <= 2147483647.0;
}

}  // namespace

// Turns what was typed into what the field takes, or throws. Empty text becomes Null unless the
// column is required, whatever its kind. A non-empty `wanted` marks a refusal: "abc" in a count
// column headed Days gives `Days: a whole number of 0 or more such as 12 ("abc" is not one)`.
Variant TableGridModel::Stored(const Variant& value, int column) const {
    const Column& c = columns_.at(static_cast<size_t>(column));
    const Kind kind = c.kind;
    const bool empty = value.IsText() && value.AsString().empty();
    std::string wanted;
    std::string seen = "\"" + classlib::CStr(value) + "\" is not one";
    if (empty) {
        if (!c.required) return Variant::Null();
        wanted = TextWanted(c);
        seen = "an empty one is not";
    } else if (kind == Kind::Time && !classlib::IsDate(value) && !classlib::IsNumeric(value)) {
        wanted = "a time of day such as 8:00 AM";
    } else if (kind == Kind::Number && !classlib::IsNumeric(value)) {
        wanted = "a number such as 12";
    } else if (kind == Kind::Count && !IsCount(value)) {
        wanted = "a whole number of 0 or more such as 12";
    } else if (kind == Kind::Text && c.maxLength > 0 && classlib::CStr(value).size() > c.maxLength) {
        wanted = TextWanted(c);
        seen = std::to_string(classlib::CStr(value).size()) + " are too many";
    }
    if (!wanted.empty()) {
        // Named by the heading the grid shows, so the person knows which cell and what it wants.
        throw classlib::RuntimeError(13, FromQString(headings_.at(static_cast<size_t>(column))) + ": " + wanted +
                                             " (" + seen + ")");
    }
    switch (kind) {
        case Kind::Boolean:
            // True is -1 in Visual Basic and DAO, not 1.
            return Variant(classlib::CBool(value) ? -1 : 0);
        case Kind::Time:
            return Variant(classlib::TimeValue(classlib::CDate(value)));
        case Kind::Count:
            return Variant(classlib::CLng(value));
        default:
            return value;
    }
}

bool TableGridModel::SetValue(int row, int column, const Variant& value) {
    const Column& c = columns_.at(static_cast<size_t>(column));
    try {
        // Converted before the record is touched, so a refused value never opens an edit.
        const Variant stored = Stored(value, column);
        recordset_->SetBookmark(RowBookmark(row));
        recordset_->Edit();
        recordset_->SetField(c.field, stored);
        recordset_->Update();
    } catch (const std::exception& e) {
        // A failure between Edit and Update leaves the edit pending; it is dropped here so that
        // later moves and edits start from a clean record.
        if (recordset_ && recordset_->GetEditMode() != dao::EditMode::None) recordset_->CancelUpdate();
        Failed(e);
        return false;
    }
    // The whole row is announced, not just the edited cell.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    if (AfterUpdate) AfterUpdate(row, column);
    return true;
}

// Only a RuntimeError carries a number; any other exception is reported with 0. Number and text
// are copied because the telling may run after the exception is gone.
void TableGridModel::Failed(const std::exception& e) {
    int number = 0;
    std::string text = e.what();
    if (auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e)) number = runtime->Number();
    Tell([this, number, text] {
        if (OnError) OnError(number, text);
    });
}

void TableGridModel::Tell(std::function<void()> telling) {
    if (committing_ == 0) {
        telling();
        return;
    }
    // Posted: it runs once the commit and the editor's close have returned; gone with the model.
    QTimer::singleShot(0, this, std::move(telling));
}

void TableGridModel::ShowDataError(int number, const std::string& description) {
    MessageBox::Beep();
    MessageBox::Show(number == 3000 ? "COMPANY3 Database is already in use" : description);
}

void TableGridModel::SetColumnBackground(int column, const QColor& colour) {
    if (colour.isValid())
        backgrounds_[column] = colour;
    else
        backgrounds_.erase(column);
    // With no rows there is no valid index to announce.
    if (rowCount() > 0) emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

int TableGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TableGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TableGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !recordset_) return {};
    if (role == Qt::BackgroundRole) {
        auto it = backgrounds_.find(index.column());
        return it == backgrounds_.end() ? QVariant() : QVariant(it->second);
    }
    // Reading a cell moves the recordset's current record, which a const method could not do
    // otherwise.
    auto* self = const_cast<TableGridModel*>(this);
    const Kind kind = columns_.at(static_cast<size_t>(index.column())).kind;
    try {
        const Variant value = self->Value(index.row(), index.column());
        if (kind == Kind::Boolean) {
            if (role == Qt::CheckStateRole)
                return !value.IsNull() && classlib::CBool(value) ? Qt::Checked : Qt::Unchecked;
            // A Boolean cell shows its check box alone, without "True" or "False" beside it.
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole) return ToQString(DisplayText(value, kind));
    } catch (const classlib::Exception&) {
    }
    return {};
}

bool TableGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const Kind kind = columns_.at(static_cast<size_t>(index.column())).kind;
    ++committing_;
    // Lowers the count on every way out, exceptions included. A count rather than a flag keeps
    // nested commits deferred until the outermost one returns.
    struct Committed {
        int& depth;
        ~Committed() { --depth; }
    } committed{committing_};
    if (kind == Kind::Boolean && role == Qt::CheckStateRole)
        return SetValue(index.row(), index.column(), Variant(value.toInt() == Qt::Checked));
    if (role != Qt::EditRole) return false;
    return SetValue(index.row(), index.column(), Variant(FromQString(value.toString())));
}

Qt::ItemFlags TableGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Boolean cells get no text editor, so their changes reach setData under the check state role.
    if (columns_.at(static_cast<size_t>(index.column())).kind == Kind::Boolean)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= static_cast<int>(headings_.size())) return {};
    return headings_[static_cast<size_t>(section)];
}

bool TableGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(headings_.size()))
        return false;
    // The new heading also names the column in Stored's messages.
    headings_[static_cast<size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool TableGridModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || !recordset_ || count < 1) return false;
    // New rows go to the end of the table, as the grid's add row does.
    const int first = static_cast<int>(rows_.size());
    try {
        // `row` is not used: with 5 rows and a count of 2, the new ones become rows 5 and 6.
        beginInsertRows(QModelIndex(), first, first + count - 1);
        for (int i = 0; i < count; ++i) {
            recordset_->AddNew();
            recordset_->Update();
            // After Update the new record is not the current one; LastModified gives its bookmark.
            rows_.push_back(recordset_->LastModified());
        }
        endInsertRows();
    } catch (const std::exception& e) {
        endInsertRows();
        Failed(e);
        return false;
    }
    // Column -1 tells the callback that whole rows changed, not one cell.
    if (AfterUpdate) AfterUpdate(first, -1);
    return true;
}

bool TableGridModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || !recordset_ || row < 0 || count < 1 || row + count > rowCount()) return false;
    try {
        for (int i = 0; i < count; ++i) {
            // The index stays at `row` because later rows move up: removing 3 from row 2 deletes
            // whatever is row 2 three times.
            recordset_->SetBookmark(RowBookmark(row));
            recordset_->Delete();
            // Views are told only after the record is deleted, one row at a time, so a failure
            // midway leaves the grid matching the rows still in the table.
            beginRemoveRows(QModelIndex(), row, row);
            rows_.erase(rows_.begin() + row);
            endRemoveRows();
        }
    } catch (const std::exception& e) {
        Failed(e);
        return false;
    }
    if (AfterUpdate) AfterUpdate(row, -1);
    return true;
}

}  // namespace qv
