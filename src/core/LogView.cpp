/*
 * Shows the log rows of a date range read-only in a grid, with buttons that step through the
 * records. The constructor builds the model, grid and navigator, and calls Load last, because Load
 * fills the model, fits the columns and selects the first row. Clicks, keys and navigator buttons
 * alike change the grid's current index, and the selection model's signal then rewrites the
 * caption. The current row is therefore kept in the grid alone.
 */
#include "core/LogView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/FormBehavior.h"
#include "core/LogForm.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/RecordsetTableModel.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"

namespace qv {

LogView::LogView(classlib::OleDate from, classlib::OleDate to, QWidget* parent) : QDialog(parent) {
    setObjectName("LogView");
    setWindowTitle("View Communications Log");
    resize(900, 460);

    Data1 = new RecordsetTableModel({{"Date & Time", "DateTime"},
                                     {"Clock Name", "ClockName"},
                                     {"CLK#", "ClockNumber"},
                                     {"Type", "EventType"},
                                     {"Description", "EventDes"}},
                                    this);
    Data1->setObjectName("Data1");

    DataGrid1 = new QTableView(this);
    DataGrid1->setObjectName("DataGrid1");
    DataGrid1->setModel(Data1);
    DataGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DataGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataGrid1->verticalHeader()->setDefaultSectionSize(20);
    DataGrid1->horizontalHeader()->setStretchLastSection(true);
    // A long description is cut at the column's edge, not at its first blank.
    DataGrid1->setWordWrap(false);
    FormBehavior::EnterMovesFocus(*DataGrid1);

    HData1 = new QWidget(this);
    HData1->setObjectName("HData1");
    auto* navigator = new QHBoxLayout(HData1);
    navigator->setContentsMargins(0, 0, 0, 0);
    navigatorCaption_ = new QLabel(HData1);
    navigatorCaption_->setFrameShape(QFrame::Panel);
    navigatorCaption_->setFrameShadow(QFrame::Sunken);
    // The target is worked out at the click, from the row count at that moment. It is captured by
    // value, since the connection outlives this constructor.
    const auto addMove = [&](const char* text, auto target) {
        auto* button = new QToolButton(HData1);
        button->setText(text);
        connect(button, &QToolButton::clicked, this, [this, target] { MoveTo(target(Data1->rowCount())); });
        navigator->addWidget(button);
    };
    // Gives -1 without a current row: "<" then asks for -2, which MoveTo ignores, and ">" asks for
    // 0, the first row.
    const auto current = [this] {
        return DataGrid1->currentIndex().isValid() ? DataGrid1->currentIndex().row() : -1;
    };
    addMove("|<", [](int) { return 0; });
    addMove("<", [current](int) { return current() - 1; });
    navigator->addWidget(navigatorCaption_, 1);
    addMove(">", [current](int) { return current() + 1; });
    addMove(">|", [](int rows) { return rows - 1; });

    Command1 = new QPushButton("Close", this);
    Command1->setObjectName("Command1");
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(HData1, 1);
    bottom->addWidget(Command1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DataGrid1, 1);
    layout->addLayout(bottom);

    // Must follow setModel, which gives the grid a new selection model, and precede Load, whose
    // MoveTo(0) writes the first caption. With no rows the signal does not come and the label
    // stays blank.
    connect(DataGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (now.row() == before.row()) return;
                navigatorCaption_->setText(ToQString(NavigatorCaption()));
            });

    FormBehavior::CenterOnFirstShow(*this);
    Load(from, to);
}

// Runs inside the constructor, so a failure is caught here and the dialog still opens.
void LogView::Load(classlib::OleDate from, classlib::OleDate to) {
    try {
        auto db = dao::Database::Open(LogForm::LogDatabasePath().string(), true);
        auto rs = db->OpenRecordset(LogForm::kRangeQuery, dao::RecordsetType::Dynaset, {from, to});
        Data1->Load(*rs);
        // Every column but the description as wide as its widest text, so a
        // date keeps its AM/PM and a type is read whole.
        for (int column = 0; column + 1 < Data1->columnCount(); ++column) DataGrid1->resizeColumnToContents(column);
    } catch (const classlib::Exception& e) {
        MessageBox::Beep();
        MessageBox::Show(e.Message());
        return;
    }
    // An empty result is not an error and simply leaves no current row.
    if (Data1->rowCount() > 0) MoveTo(0);
}

// Rows outside the grid are ignored, so the buttons need no checks of their own: with three rows,
// ">" on row 2 asks for 3 and nothing moves.
void LogView::MoveTo(int row) {
    if (row < 0 || row >= Data1->rowCount()) return;
    DataGrid1->setCurrentIndex(Data1->index(row, 0));
}

// Without a current row the number is 1, the same as for the first row.
std::string LogView::NavigatorCaption() const {
    const QModelIndex current = DataGrid1->currentIndex();
    return "      Record # " + std::to_string((current.isValid() ? current.row() : 0) + 1);
}

}  // namespace qv
