#pragma once
// The drop-down list of a grid column: each entry a code and its
// description; choosing one puts the code into the cell.
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class CodeListDelegate : public QStyledItemDelegate {
  public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // The entries may be given now or read each time the list opens.
    CodeListDelegate(std::function<Entries()> entries, QObject* parent);
    CodeListDelegate(Entries entries, QObject* parent);
    // Rows in the "!code!,!description!" form of the grid's drop-downs.
    static Entries FromRows(const std::vector<std::string>& rows);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  private:
    std::function<Entries()> entries_;
};

}  // namespace qv
