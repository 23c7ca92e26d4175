#pragma once
// A read-only table model over the rows of a record set, for grids that show a
// table or a query. Each column shows one field; dates show in the general
// date form, Null as empty text. Column headings can be changed
// (setHeaderData), so captions by language reach them.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace dao {
class Recordset;
}

namespace qv {

class RecordsetTableModel : public QAbstractTableModel {
  public:
    struct Column {
        std::string heading;
        std::string field;
    };

    explicit RecordsetTableModel(std::vector<Column> columns, QObject* parent = nullptr);

    // Replaces the rows by every row of the record set, read from its first.
    void Load(dao::Recordset& recordset);
    void Clear();
    const classlib::Variant& Value(int row, int column) const;
    // The text a cell shows: control characters by their names (<STX>).
    static std::string DisplayText(const classlib::Variant& value);
    static std::string ReadableText(const std::string& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

  private:
    std::vector<Column> columns_;
    std::vector<QString> headings_;
    std::vector<std::vector<classlib::Variant>> rows_;
};

}  // namespace qv
