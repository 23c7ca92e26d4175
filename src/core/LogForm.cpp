/*
 * Builds the log window and carries out its three actions on a range of dates. View, Print and
 * Purge each start with CheckDates, which reads both fields and gives nothing after telling the
 * user about a bad one, so an action stops there. Print runs the range query and lays the rows out
 * through LinePrinter, while Purge asks first and then deletes by the same bounds. The event
 * filter rewrites a date when its field loses the focus, so the texts quoted in the printout and
 * the question are usually in standard form.
 */
#include "core/LogForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/EventLog.h"
#include "core/FormBehavior.h"
#include "core/Globals.h"
#include "core/LinePrinter.h"
#include "core/LogView.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// The QPointer turns null when the window is deleted, so Instance can tell a closed window from a
// live one.
QPointer<LogForm>& TheInstance() {
    static QPointer<LogForm> instance;
    return instance;
}

std::string TextOf(const QLineEdit& field) {
    return FromQString(field.text());
}

// The caption of the main window for the printed header; empty without one.
std::string MainCaption() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "MainForm") return FromQString(window->windowTitle());
    return {};
}

std::string PrintText(const Variant& value) {
    // A field without a value prints as nothing and never reaches CStr.
    if (value.IsNull() || value.IsEmpty()) return {};
    return classlib::CStr(value);
}

// A number prints with a blank in place of a plus sign.
std::string PrintNumber(const Variant& value) {
    if (!value.IsNumberKind()) return PrintText(value);
    const std::string text = classlib::CStr(value);
    // 5 becomes " 5" and -5 stays "-5", so the digits of both start in the same column.
    return text.starts_with('-') ? text : " " + text;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

LogForm& LogForm::Instance() {
    auto& instance = TheInstance();
    if (!instance) {
        instance = new LogForm;
        // Closing deletes the window, which clears the pointer, and the next call builds a new
        // one. The attribute is set here and not in the constructor, so a form made directly keeps
        // the lifetime its owner gives it.
        instance->setAttribute(Qt::WA_DeleteOnClose);
    }
    return *instance;
}

LogForm::LogForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("LogForm");
    setWindowTitle("Communications Log");

    // Qt's default tab order follows the order of creation, so the date fields are made before the
    // buttons.
    Frame1 = new QGroupBox("Enter Date Range For View/Print/Purge", this);
    Frame1->setObjectName("Frame1");
    Label1 = new QLabel("From:", Frame1);
    Label1->setObjectName("Label1");
    Date1 = new QLineEdit(Frame1);
    Date1->setObjectName("Date1");
    Label2 = new QLabel("To:", Frame1);
    Label2->setObjectName("Label2");
    Date2 = new QLineEdit(Frame1);
    Date2->setObjectName("Date2");
    auto* fields = new QGridLayout(Frame1);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Date1, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(Date2, 1, 1);
    for (QLineEdit* field : {Date1, Date2}) {
        field->setPlaceholderText("mm/dd/yyyy");
        // Without the filter the form would not see the fields' focus changes, and eventFilter
        // could not rewrite the dates.
        field->installEventFilter(this);
        FormBehavior::EnterMovesFocus(*field);
    }

    ViewButton = MakeButton(this, "ViewButton", "&View");
    PrintButton = MakeButton(this, "PrintButton", "&Print");
    PurgeButton = MakeButton(this, "PurgeButton", "P&urge");
    CloseButton = MakeButton(this, "CloseButton", "Close");
    connect(ViewButton, &QPushButton::clicked, this, [this] { View(); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { Print(); });
    connect(PurgeButton, &QPushButton::clicked, this, [this] { Purge(); });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {ViewButton, PrintButton, PurgeButton, CloseButton})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    resize(380, 170);
    FormBehavior::CenterOnFirstShow(*this);
}

std::filesystem::path LogForm::LogDatabasePath() {
    return classlib::Paths::FromStored(Globals::ProgramDirectory) / "TCLOG.MDB";
}

std::optional<LogForm::Range> LogForm::CheckDates() {
    // The fields are parsed afresh at every action, so the range follows what is in them now,
    // whether or not the filter has rewritten them.
    const auto first = classlib::TryParseDate(TextOf(*Date1));
    if (!first) {
        MessageBox::Show("Invalid Starting Date", MessageBox::Exclamation, "Data Format Error");
        Date1->setFocus();
        return std::nullopt;
    }
    const auto last = classlib::TryParseDate(TextOf(*Date2));
    if (!last) {
        MessageBox::Show("Invalid Ending Date", MessageBox::Exclamation, "Data Format Error");
        Date2->setFocus();
        return std::nullopt;
    }
    // Any time typed with the last date is dropped before 23:59:59 is set: "3/5/2024 8:00" still
    // covers all of March 5, because the query includes its upper bound.
    const OleDate lastDay = classlib::DateValue(*last);
    return Range{classlib::DateValue(*first),
                 classlib::DateTimeSerial(classlib::Year(lastDay), classlib::Month(lastDay),
                                          classlib::Day(lastDay), 23, 59, 59)};
}

void LogForm::View() {
    const auto range = CheckDates();
    if (!range) return;
    LogView view(range->from, range->to, this);
    const BoxOnScreen onScreen(FromQString(view.windowTitle()), "the event log's rows");
    FormBehavior::ExecKeepingCloses(view, this);
}

void LogForm::Print() {
    const auto range = CheckDates();
    if (!range) return;
    // Qt stacks override cursors, so this one needs exactly one restore on either way out of the
    // block.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto db = dao::Database::Open(LogDatabasePath().string(), true);
        // The dates bind to the query's two marks in order, the lower bound first.
        auto rs = db->OpenRecordset(kRangeQuery, dao::RecordsetType::Dynaset, {range->from, range->to});
        LinePrinter printer;
        int page = 0;
        int lines = 0;
        // Without rows not even a heading is written, so EndDoc finds no pages and nothing comes
        // out.
        if (!rs->Eof()) {
            printer.PrintLine("Page 1");
            printer.PrintLine();
            printer.PrintLine(MainCaption() + " Log " + classlib::Format(classlib::Now(), "General Date"));
            printer.PrintLine("For Period " + TextOf(*Date1) + " to " + TextOf(*Date2));
            printer.PrintLine();
            printer.PrintLine("Date & Time          Clock Name  CLK#  Event Type");
            printer.PrintLine(" Description");
            page = 1;
            lines = 5;
        }
        for (; !rs->Eof(); rs->MoveNext()) {
            printer.Write(classlib::Format(rs->Field("DateTime"), "General Date"));
            // When the date text is longer than 21 characters, Tab ends the line and the name goes
            // to column 22 of the next one.
            printer.Tab(22);
            printer.Write(PrintText(rs->Field("ClockName")));
            printer.Tab(34);
            printer.Write(PrintNumber(rs->Field("ClockNumber")));
            printer.Tab(40);
            printer.PrintLine(PrintText(rs->Field("EventType")));
            printer.PrintLine(" " + PrintText(rs->Field("EventDes")));
            lines += 2;
            // Each row adds two to a count that starts at 5 on the first page and at 2 on later
            // ones. The first page thus ends after 26 rows (5 + 52 = 57) and a later one after 27
            // (2 + 54 = 56).
            if (lines >= 56) {
                printer.NewPage();
                ++page;
                printer.PrintLine("Page " + std::to_string(page));
                printer.PrintLine();
                lines = 2;
            }
        }
        // Up to here the job exists only in memory, so an error while reading rows prints nothing
        // at all.
        printer.EndDoc();
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // The cursor is restored before the message, or the box would show under a wait cursor.
        // The cause of the failure appears as the box's title.
        QApplication::restoreOverrideCursor();
        MessageBox::Show("There was a problem printing to your printer.\r\n", MessageBox::Exclamation,
                         e.what());
    }
}

void LogForm::Purge() {
    const auto range = CheckDates();
    if (!range) return;
    // The question quotes the field texts, but the delete uses the range already parsed from them,
    // through the end of the last day.
    const std::string question = "Purge From " + TextOf(*Date1) + " to " + TextOf(*Date2) + ". Are you sure?";
    // Every answer other than OK leaves the log untouched.
    if (MessageBox::Show(question, MessageBox::Question | MessageBox::OKCancel, "Confirm Deletion") !=
        MessageBox::OK)
        return;
    try {
        EventLog::Flush();  // our own pending rows would hold the log's write lock
        auto db = dao::Database::Open(LogDatabasePath().string());
        // These are the bounds of kRangeQuery, so the rows deleted are the ones Print would list
        // for the same dates. Change both together.
        db->Execute("DELETE FROM LogTable WHERE DateTime >= ? AND DateTime <= ?", {range->from, range->to});
        // Closing inside the try block lets an error raised by it reach the user as well.
        db->Close();
    } catch (const std::exception& e) {
        // The window stays open, so the purge can be tried again.
        MessageBox::Show(e.what(), MessageBox::Exclamation, "Communications Log");
    }
}

bool LogForm::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::FocusOut && field && (field == Date1 || field == Date2)) {
        // A date typed in any form is shown in the standard form.
        if (const auto date = classlib::TryParseDate(TextOf(*field)))
            field->setText(ToQString(classlib::CStr(Variant(*date))));
    }
    // The event is passed on rather than consumed, because the field must still handle its own
    // loss of focus.
    return QWidget::eventFilter(watched, event);
}

}  // namespace qv
