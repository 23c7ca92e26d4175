#pragma once
// An editable grid model over one table of a database, as the data-bound
// grids of the poll list and transfer schedule windows use it: each column
// shows one field, an edited cell is written to its row at once, rows can be
// added and deleted. Rows keep the table's own order. Failures of the
// database go to the error handler and the grid goes on; one that comes from a
// view's commit reaches the handler after the commit has returned.
#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"
#include "platform/dao/Recordset.h"

namespace dao {
class Database;
}

namespace qv {

class TableGridModel : public QAbstractTableModel {
  public:
    // Count: a whole number of 0 or more.
    enum class Kind { Text, Number, Count, Boolean, Time };
    struct Column {
        std::string heading;
        std::string field;
        Kind kind = Kind::Text;
        // A text the field cannot be without, and the most characters it holds (0: no limit).
        bool required = false;
        size_t maxLength = 0;
    };

    explicit TableGridModel(std::vector<Column> columns, QObject* parent = nullptr);
    ~TableGridModel() override;

    // Opens the table of the database and reads its rows; failures reach the caller.
    void Open(const std::string& databasePath, const std::string& table);
    void Close();
    // The record set over every row of the table (open after Open).
    dao::Recordset* Recordset() { return recordset_.get(); }

    // A cell's value and the text the grid shows for it (empty for Null).
    classlib::Variant Value(int row, int column);
    std::string Text(int row, int column);
    static std::string DisplayText(const classlib::Variant& value, Kind kind);
    // Writes a cell; false (after the error handler) when the value is not of
    // the column's kind or the database refused.
    bool SetValue(int row, int column, const classlib::Variant& value);
    dao::Recordset::Bookmark RowBookmark(int row) const { return rows_.at(static_cast<size_t>(row)); }
    // The 1-based position of a row in the table.
    int Position(int row) const { return row + 1; }

    // Runs what tells the person of a failure: at once, or, inside a view's
    // commit, once the commit has returned (a box opened inside it would leave
    // the view working on the editor it closed meanwhile).
    void Tell(std::function<void()> telling);

    // Shades a column (an invalid colour removes the shade).
    void SetColumnBackground(int column, const QColor& colour);

    // The data-bound windows' report of a database failure: a beep, then
    // "COMPANY3 Database is already in use" for error 3000, else the error's text.
    static void ShowDataError(int number, const std::string& description);

    // Called with each database failure (its error number and text).
    std::function<void(int number, const std::string& description)> OnError;
    // Called after a row has been written (edited, added or deleted).
    std::function<void(int row, int column)> AfterUpdate;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

  private:
    void Failed(const std::exception& e);
    classlib::Variant Stored(const classlib::Variant& value, int column) const;

    std::vector<Column> columns_;
    std::vector<QString> headings_;
    std::shared_ptr<dao::Database> database_;
    std::unique_ptr<dao::Recordset> recordset_;
    std::vector<dao::Recordset::Bookmark> rows_;
    std::map<int, QColor> backgrounds_;
    // setData on the stack: a view commits its editor.
    int committing_ = 0;
};

}  // namespace qv
