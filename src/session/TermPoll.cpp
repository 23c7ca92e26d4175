/*
 * Lets the user edit the poll list and records in Globals::SelectionMade whether the list was
 * confirmed. Construction builds the grid and loads the table; ShowModal then either runs the
 * dialog or, when AutoConfirmSelection is set, confirms without displaying it. Activate takes a
 * snapshot of the clock identifiers, and the later exits through PollSelections, closeEvent or
 * Unload compare the rows with it to queue or drop clock tasks. Callers learn the outcome from the
 * global flag, not from a dialog result.
 */
#include "session/TermPoll.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/ClockEntryCollection.h"
#include "core/FormBehavior.h"
#include "core/Globals.h"
#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/SessionFamilies.h"
#include "core/UserLanguage.h"
#include "core/WidgetGeometry.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "session/CodeListDelegate.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

namespace {

// A function-local static is built on first use, so a handler can be installed before any window
// exists.
TermPoll::ModalHandler& Handler() {
    static TermPoll::ModalHandler handler;
    return handler;
}

// -10000 twips: off every screen.
constexpr int kOffScreen = -667;

}  // namespace

TermPoll::ModalHandler TermPoll::SetModalHandler(ModalHandler handler) {
    // After the swap the parameter holds the previous handler, so a caller can put it back later.
    std::swap(Handler(), handler);
    return handler;
}

TermPoll::TermPoll(QWidget* parent) : QDialog(parent) {
    setObjectName("TermPoll");
    setWindowTitle("Terminal Polling Selections");
    // Modal, yet the main window's close still reaches the program (ExecKeepingCloses).
    setWindowModality(Qt::WindowModal);

    using Kind = TableGridModel::Kind;
    // IPollList constants such as kLocationId and kDialType address these columns by position, so
    // the order here must agree with them.
    model_ = std::make_unique<TableGridModel>(std::vector<TableGridModel::Column>{
        {"#", "LocationID", Kind::Count},
        // The entry's name keys the poll list and names its clock: never empty.
        {"Location Name", "LocationName", Kind::Text, true, kLocationNameSize},
        {"Phone Number", "LocationPhone", Kind::Text},
        {"Select", "SelectToDial", Kind::Boolean},
        {"Dial Time", "DialTime", Kind::Time},
        {"Poll Type", "DialType", Kind::Text},
    });
    // The grid works on this same model, so the model has to exist first; the members' declaration
    // order also destroys the grid before it.
    grid_ = std::make_unique<PollListGrid>(*model_);

    DataGrid1 = new QTableView(this);
    DataGrid1->setObjectName("DataGrid1");
    DataGrid1->setModel(model_.get());
    DropDown2 =
        new CodeListDelegate(CodeListDelegate::FromRows({"!F!,!Full DownLoad!", "!P!,!Partial Download!",
                                                         "!W!,!Who's In Download!"}),
                             this);
    DropDown2->setObjectName("DropDown2");
    DataGrid1->setItemDelegateForColumn(IPollList::kDialType, DropDown2);
    FormBehavior::EnterMovesFocus(*DataGrid1);

    HData1 = new QLabel(this);
    HData1->setObjectName("HData1");
    BeginButton = new QPushButton("&Poll Selections", this);
    BeginButton->setObjectName("BeginButton");
    CancelButton = new QPushButton("Close", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(HData1, 1);
    buttons->addWidget(BeginButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DataGrid1, 1);
    layout->addLayout(buttons);
    resize(640, 360);

    connect(BeginButton, &QPushButton::clicked, this, [this] { PollSelections(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelSelections(); });
    connect(DataGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An invalid index means the view has no current cell; the grid then keeps its
                // last row.
                if (current.isValid()) grid_->SetRow(current.row());
                UpdateNavigator();
            });
    model_->OnError = [this](int number, const std::string& description) { ShowError(number, description); };
    // The timed polls follow the edited list.
    model_->AfterUpdate = [](int, int) {
        try {
            if (Globals::ClocksToPoll) Globals::ClocksToPoll->Refresh();
        } catch (const classlib::Exception&) {
        }
    };
    Load();
}

TermPoll::~TermPoll() = default;

void TermPoll::Load() {
    try {
        model_->Open(classlib::Paths::Combine(Globals::GetWorkingDirectory(), "COMPANY3.MDB").string(),
                     "PollT");
    } catch (const classlib::Exception& e) {
        // Only a RuntimeError carries a number; other failures are reported with 0. Either way
        // loading goes on, so the window still gets its position and captions.
        const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e);
        ShowError(runtime ? runtime->Number() : 0, e.Message());
    }
    // The flag is read here but not cleared; Activate consumes it.
    if (Globals::AutoConfirmSelection)
        move(kOffScreen, kOffScreen);
    else
        WidgetGeometry::Center(*this);
    model_->setHeaderData(IPollList::kLocationPhone, Qt::Horizontal,
                          Globals::ConnectionType == 4 ? "IP Address" : "Phone Number");
    try {
        UserLanguage::Instance().LoadTermPoll(*this);
    } catch (const classlib::Exception&) {
        // The window keeps its own captions.
    }
    if (Globals::SessionMode == 2 || Globals::SessionMode == 4)
        model_->SetColumnBackground(IPollList::kSelectToDial, QColor(0xC0, 0xC0, 0xC0));
    UpdateNavigator();
}

void TermPoll::ShowError(int number, const std::string& description) {
    TableGridModel::ShowDataError(number, description);
}

void TermPoll::UpdateNavigator() {
    // Rows count from zero, so row 0 is shown as record 1.
    HData1->setText(ToQString("      Record # " + std::to_string(grid_->Row() + 1)));
}

void TermPoll::ShowModal() {
    if (Globals::AutoConfirmSelection) {
        // No show event occurs on this path, so Activate has to be called directly.
        Activate();
        return;
    }
    const BoxOnScreen onScreen(FromQString(windowTitle()), "the poll list's selection");
    if (Handler()) {
        // The handler replaces the event loop: unless it shows the window or calls Activate
        // itself, no snapshot is taken and no automatic confirmation happens.
        Handler()(*this);
        return;
    }
    const classlib::WaitScope wait("TermPoll::ShowModal");
    FormBehavior::ExecKeepingCloses(*this, QApplication::activeWindow());
}

void TermPoll::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Activate();
}

void TermPoll::Activate() {
    // The snapshot must precede PollSelections: on an automatic confirmation the comparison then
    // finds no difference and queues nothing, instead of treating every listed clock as new.
    mListedClockIds = CollectClockIds();
    if (Globals::AutoConfirmSelection) {
        // Cleared before confirming, so one request confirms once and the next ShowModal waits for
        // the user.
        Globals::AutoConfirmSelection = false;
        PollSelections();
    }
}

void TermPoll::PollSelections() {
    SyncClockTasks();
    // Hiding ends a running QDialog::exec() yet keeps the object and its rows alive for later use.
    hide();
    Globals::SelectionMade = true;
}

void TermPoll::CancelSelections() {
    reject();
}

void TermPoll::reject() {
    // A choice left open is no choice: a stop must not confirm what an earlier run chose.
    Globals::SelectionMade = false;
    QDialog::reject();
}

void TermPoll::closeEvent(QCloseEvent* event) {
    SyncClockTasks();
    Globals::SelectionMade = false;
    // The base handler can itself call reject(), which merely clears the flag a second time.
    QDialog::closeEvent(event);
}

void TermPoll::Unload() {
    // A repeated unload does nothing. SelectionMade is left as it was, unlike on closing.
    if (unloaded_) return;
    unloaded_ = true;
    SyncClockTasks();
    hide();
}

std::set<std::string> TermPoll::CollectClockIds() {
    std::set<std::string> ids;
    for (int row = 0; row < model_->rowCount(); ++row) {
        try {
            const std::string id = model_->Text(row, IPollList::kLocationId) + "_" +
                                   model_->Text(row, IPollList::kLocationPhone);
            // A row with both fields blank yields just "_", of length 1, and is skipped; location
            // 3 without a phone yields "3_" and is kept.
            if (id.size() > 1) ids.insert(id);
        } catch (const classlib::Exception&) {
        }
    }
    // Collecting also moves the grid back to its first row, so callers lose their current
    // position.
    grid_->MoveFirst();
    return ids;
}

void TermPoll::SyncClockTasks() {
    if (Globals::TerminalType != 5) return;
    const auto& families = SessionFamilies::Instance();
    const std::set<std::string> current = CollectClockIds();
    // The task callbacks may be unset, and a failure for one clock must not stop the others or the
    // closing of the window.
    auto quietly = [](const auto& task, const std::string& id) {
        try {
            if (task) task(id);
        } catch (const std::exception&) {
        }
    };
    // With a snapshot of {1_A, 2_B} and rows now giving {2_B, 3_C}, 3_C gets its users queued, 1_A
    // loses its tasks and 2_B is untouched. Editing a clock's phone changes its identifier, so it
    // counts as one addition and one removal.
    for (const auto& id : current)
        if (!mListedClockIds.count(id)) quietly(families.CreateAddAllEmployees, id);
    for (const auto& id : mListedClockIds)
        if (!current.count(id)) quietly(families.DeleteAllTasks, id);
    // The current rows become the new baseline, so a second call without edits, such as Unload
    // after PollSelections, queues nothing twice.
    mListedClockIds = current;
}

}  // namespace qv
