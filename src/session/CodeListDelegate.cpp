/*
 * Edits a grid cell through a combo box whose visible text is code plus description but whose item
 * data is the code alone, the part that is matched against the model and written to it.
 */
#include "session/CodeListDelegate.h"

#include <QComboBox>

#include "core/QtText.h"

namespace qv {

CodeListDelegate::CodeListDelegate(std::function<Entries()> entries, QObject* parent)
    : QStyledItemDelegate(parent), entries_(std::move(entries)) {}

CodeListDelegate::CodeListDelegate(Entries entries, QObject* parent)
    : CodeListDelegate([entries] { return entries; }, parent) {}

CodeListDelegate::Entries CodeListDelegate::FromRows(const std::vector<std::string>& rows) {
    Entries entries;
    for (const std::string& row : rows) {
        // Fields enclosed in "!" and separated by ",".
        std::vector<std::string> fields;
        size_t pos = 0;
        // For the row "!A!,!Apple!" the first pass takes "A" and moves past its closing mark, and
        // the second takes "Apple"; a mark without a partner ends the row.
        while ((pos = row.find('!', pos)) != std::string::npos) {
            const size_t end = row.find('!', pos + 1);
            if (end == std::string::npos) break;
            fields.push_back(row.substr(pos + 1, end - pos - 1));
            pos = end + 1;
        }
        // Pads a short row with empty strings and drops further fields, so both indexes below
        // exist.
        fields.resize(2);
        entries.emplace_back(fields[0], fields[1]);
    }
    return entries;
}

QWidget* CodeListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    for (const auto& [code, description] : entries_())
        combo->addItem(ToQString(code + "  " + description), ToQString(code));
    return combo;
}

void CodeListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    // A code that is not listed gives index -1 and a blank editor, which setModelData then
    // ignores, so the cell keeps its value.
    combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole).toString()));
}

void CodeListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    if (combo->currentIndex() >= 0) model->setData(index, combo->currentData(), Qt::EditRole);
}

}  // namespace qv
