/*
 * Holds the chosen fields of a record set in memory and serves them to Qt views. Load reads the
 * fields in column order, so one column number fits columns_, headings_ and the cells of a row
 * alike; data turns a cell into text only when a view asks for it. Only Load fills rows_, so rows
 * added to the record set later show after the next Load.
 */
#include "core/RecordsetTableModel.h"

#include "core/QtText.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Recordset.h"

namespace qv {

using classlib::Variant;

RecordsetTableModel::RecordsetTableModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
    // Converted once; setHeaderData later changes these texts and leaves columns_ as given.
    for (const auto& column : columns_) headings_.push_back(ToQString(column.heading));
}

void RecordsetTableModel::Load(dao::Recordset& recordset) {
    // The reset pair tells attached views that the indexes they hold are void; rows_ must change
    // only between the two calls.
    beginResetModel();
    rows_.clear();
    // Eof and Bof both true is DAO's sign of an empty record set, where MoveFirst has no row to go
    // to.
    if (!recordset.Eof() || !recordset.Bof()) {
        recordset.MoveFirst();
        for (; !recordset.Eof(); recordset.MoveNext()) {
            std::vector<Variant> row;
            for (const auto& column : columns_) row.push_back(recordset.Field(column.field));
            rows_.push_back(std::move(row));
        }
    }
    endResetModel();
}

void RecordsetTableModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

const Variant& RecordsetTableModel::Value(int row, int column) const {
    // A negative number becomes a huge size_t in the cast, so at() throws std::out_of_range for it
    // just as for one past the end.
    return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

namespace {

// The ASCII names of the control characters, by code.
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

}  // namespace

std::string RecordsetTableModel::DisplayText(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return {};
    // Dates are taken out before CStr so that they get the general form.
    if (value.IsDate()) return classlib::Format(value, "General Date");
    return ReadableText(classlib::CStr(value));
}

std::string RecordsetTableModel::ReadableText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up do not count as codes below 32 and index the table
        // with a negative number. Code 2 followed by A shows as <STX>A.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32)
            shown += std::string("<") + kControlNames[code] + ">";
        else if (code == 127)
            shown += "<DEL>";
        else
            shown += c;
    }
    return shown;
}

int RecordsetTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows; Qt expects this of a table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordsetTableModel::data(const QModelIndex& index, int role) const {
    // The tip shows a text too long for its column whole.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return ToQString(DisplayText(Value(index.row(), index.column())));
}

QVariant RecordsetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are numbered from 1 for the reader: section 0 shows 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= static_cast<int>(headings_.size())) return {};
    return headings_[static_cast<size_t>(section)];
}

bool RecordsetTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                        int role) {
    // Both roles write the one text that headerData shows.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole)) return false;
    if (section < 0 || section >= static_cast<int>(headings_.size())) return false;
    headings_[static_cast<size_t>(section)] = value.toString();
    // Without this signal attached views would go on showing the old heading.
    emit headerDataChanged(orientation, section, section);
    return true;
}

}  // namespace qv
