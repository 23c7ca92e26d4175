/*
 * Builds a dialog that edits table ScheduleTransactionsT of the company database in a grid. The
 * constructor sets up the model, puts a drop-down on the first two columns, hooks up the callbacks
 * and only then opens the table. After a cell changes, the model calls AfterColUpdate, which
 * writes derived values back through the same model: the clock name in capitals, or the day number
 * that belongs to the day code. Failures end in a message box, and the window stays usable even
 * when the table cannot be opened.
 */
#include "session/TranSched.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/FormBehavior.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"
#include "session/CodeListDelegate.h"

namespace qv {

using classlib::Variant;

namespace {

std::string CompanyDatabasePath() {
    return classlib::Paths::Combine(Globals::GetWorkingDirectory(), "COMPANY3.MDB").string();
}

// Data2: the clock names of table "Company", each with its company.
CodeListDelegate::Entries ClockNames() {
    // Declared outside the try block, so a failure midway still returns the pairs read up to then.
    CodeListDelegate::Entries entries;
    try {
        auto db = dao::Database::Open(CompanyDatabasePath(), true);
        auto companies = db->OpenRecordset("Company");
        // An empty table skips MoveFirst as well as the loop.
        if (!companies->Eof()) {
            for (companies->MoveFirst(); !companies->Eof(); companies->MoveNext()) {
                const Variant clock = companies->Field("Clock Name");
                const Variant name = companies->Field("Company");
                // A Null in either field becomes empty text, so the row still gives an entry.
                entries.emplace_back(clock.IsNull() ? "" : classlib::CStr(clock),
                                     name.IsNull() ? "" : classlib::CStr(name));
            }
        }
    } catch (const classlib::Exception&) {
        // An empty list; the cell can still be typed.
    }
    return entries;
}

}  // namespace

TranSched::TranSched(QWidget* parent) : QDialog(parent) {
    setObjectName("TranSched");
    setWindowTitle("Transaction Scheduler");
    setModal(true);

    using Kind = TableGridModel::Kind;
    // The order is a contract: the delegates below and AfterColUpdate address these columns by
    // number, 0 for the clock, 1 for the day code and 3 for DayCounter.
    model_ = std::make_unique<TableGridModel>(std::vector<TableGridModel::Column>{
        {"Clock Name", "ClockName", Kind::Text},
        {"Day of Week", "DayofWeek", Kind::Text},
        {"Time", "Time", Kind::Time},
        {"DayCounter", "DayCounter", Kind::Number},
    });
    DataGrid1 = new QTableView(this);
    DataGrid1->setObjectName("DataGrid1");
    DataGrid1->setModel(model_.get());
    FormBehavior::EnterMovesFocus(*DataGrid1);
    // Passes the function itself, not a list, unlike the fixed weekdays of DropDown2.
    DropDown1 = new CodeListDelegate(&ClockNames, this);
    DropDown1->setObjectName("DropDown1");
    DropDown2 = new CodeListDelegate(
        CodeListDelegate::FromRows({"!SUN!,!  SUNDAY!", "!MON!,!  MONDAY!", "!TUE!,!  TUESDAY!",
                                    "!WED!,!  WEDNESDAY!", "!THU!,!  THURSDAY!", "!FRI!,!  FRIDAY!",
                                    "!SAT!,!  SATURDAY!"}),
        this);
    DropDown2->setObjectName("DropDown2");
    DataGrid1->setItemDelegateForColumn(0, DropDown1);
    DataGrid1->setItemDelegateForColumn(1, DropDown2);

    HData1 = new QLabel(this);
    HData1->setObjectName("HData1");
    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(HData1, 1);
    bottom->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DataGrid1, 1);
    layout->addLayout(bottom);
    resize(520, 320);

    connect(cmdClose, &QPushButton::clicked, this, [this] { reject(); });
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would watch the old one.
    connect(DataGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Rows count from 0 and the label from 1. With no current cell the row is -1,
                // which shows as record 0.
                HData1->setText(ToQString("      Record # " + std::to_string(current.row() + 1)));
            });
    // Both callbacks are set before Open, so they are in place for whatever the model reports
    // while loading.
    model_->OnError = &ShowDataError;
    model_->AfterUpdate = [this](int row, int column) { AfterColUpdate(row, column); };

    try {
        model_->Open(CompanyDatabasePath(), "ScheduleTransactionsT");
    } catch (const std::exception& e) {
        // The exception ends here, so the constructor completes and the caller gets a window.
        ShowProcedureError("Form_Load", e);
    }
}

TranSched::~TranSched() = default;

int32_t TranSched::DayNumber(const std::string& code) {
    const std::string days = kDays;
    // InStr: the empty text is found at the first position.
    const size_t found = code.empty() ? 0 : days.find(code);
    // Positions count from 1, with 0 for not found. FRI is at 16, giving 15 / 3 = 5. A miss gives
    // -1 / 3, which rounds to 0, the same as SUN. A match across two days rounds too: NMO at 3
    // gives 2 / 3, so 1.
    const double position = found == std::string::npos ? 0 : static_cast<double>(found + 1);
    return classlib::CLng(Variant((position - 1) / 3));
}

void TranSched::AfterColUpdate(int row, int column) {
    try {
        if (column == 0) {
            const std::string text = model_->Text(row, 0);
            const std::string upper = classlib::Strings::UCase(text);
            // Writes only on a difference, so a repeated call for the same cell finds nothing left
            // to change.
            if (upper != text) model_->SetValue(row, 0, Variant(upper));
        } else if (column == 1) {
            // Column 3 matches neither branch, so this write leads to no further one.
            model_->SetValue(row, 3, Variant(DayNumber(model_->Text(row, 1))));
        }
    } catch (const std::exception& e) {
        const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e);
        // Copies number and text into an object the lambda holds by value, so the message does not
        // depend on the caught exception's lifetime. Exceptions other than RuntimeError get number
        // 5.
        const classlib::RuntimeError error(runtime ? runtime->Number() : 5, e.what());
        model_->Tell([error] { ShowProcedureError("DataGrid1_AfterColUpdate", error); });
    }
}

void TranSched::ShowProcedureError(const std::string& procedure, const std::exception& e) {
    const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e);
    MessageBox::Show("TranSched->" + procedure +
                     " Error: " + std::to_string(runtime ? runtime->Number() : 5) + " - " + e.what());
}

void TranSched::ShowDataError(int number, const std::string& description) {
    // This one number gives a beep without a message; the others go to the model's own handler.
    if (number == 30308) {
        MessageBox::Beep();
        return;
    }
    TableGridModel::ShowDataError(number, description);
}

}  // namespace qv
