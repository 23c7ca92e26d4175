/*
 * Builds the maintenance window in code and runs its checked actions on the active clocks of the
 * poll list. The constructor ties each group of inputs to a check box through a tag;
 * cmdApply_Click then loads the clocks, connects to one at a time and hands it to Serve, which
 * takes time, templates and options in that order. Going stands before the actions: it lets the
 * message loop turn and holds a stop in stopped_ until the next Apply. The inputs are read as each
 * action is reached, not copied when the run starts.
 */
#include "anviz_handpunch/frmAnvizUtilities.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <algorithm>
#include <optional>

#include "anviz_handpunch/ClockFactoryStatic.h"
#include "core/ClockEntryCollection.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/QtText.h"
#include "core/WidgetGeometry.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/BioTemplateRepository.h"

namespace qv {

using classlib::Variant;

namespace {

// Dynamic property that carries a widget's group name; EnableGroup finds the widgets of a group by
// it.
constexpr const char* kTag = "tag";

// The leading number of a text, limited to 0-254 and rounded.
int32_t Minutes(const QLineEdit* box) {
    // Text without a leading number counts as 0, which SetOptions reports as disabled.
    const double value = classlib::Val(FromQString(box->text()));
    // The limit comes before the conversion, so a huge entry cannot overflow the integer: "300"
    // becomes 254.
    return classlib::CLng(Variant(std::clamp(value, 0.0, 254.0)));
}

// The suffix is joined to the format string and not to its values, so it must hold no braces.
std::string Failed(bool ok) {
    return ok ? "" : " - failed";
}

}  // namespace

// The widgets are made as children of this window, which deletes them; the member pointers own
// nothing. Qt::Window keeps it a window of its own even when a parent is given.
frmAnvizUtilities::frmAnvizUtilities(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("frmAnvizUtilities");
    setWindowTitle("Form1");
    // Returns the pointer with its own type, so a widget can be made, named and assigned in one
    // expression. Without a group no tag is set, and EnableGroup never touches that widget.
    auto named = [this](auto* widget, const char* name, const char* group = nullptr) {
        widget->setObjectName(name);
        if (group) widget->setProperty(kTag, group);
        return widget;
    };
    // Labels need no name but do carry a group, so they grey out together with the inputs they
    // describe.
    auto label = [&](const char* text, const char* group) { return named(new QLabel(text, this), "", group); };

    chkChangeTime = named(new QCheckBox("Change Time", this), "chkChangeTime");
    // The two buttons exclude each other because they share a parent. They have no group and stay
    // enabled while Change Time is off.
    OptTimeSource[0] = named(new QRadioButton("Use PC Time", this), "OptTimeSource");
    OptTimeSource[1] = named(new QRadioButton("Specify Date / Time", this), "OptTimeSource");
    OptTimeSource[0]->setChecked(true);
    TimeOffset = named(new QLineEdit("0", this), "TimeOffset", "changetime");
    TimeSet = named(new QLineEdit(this), "TimeSet", "changetime");
    chkTemplate = named(new QCheckBox("Manage Templates", this), "chkTemplate");
    chkClearAdmin = named(new QCheckBox("Clear Administrator Privileges", this), "chkClearAdmin", "templates");
    chkImportAll = named(new QCheckBox("Download All Templates", this), "chkImportAll", "templates");
    chkRemove = named(new QCheckBox("Remove All Templates", this), "chkRemove", "templates");
    chkRestore = named(new QCheckBox("Upload All Templates", this), "chkRestore", "templates");
    chkOptions = named(new QCheckBox("Options", this), "chkOptions");
    // The doubled ampersand shows as one; a single one would be taken as a shortcut mark.
    chkSetDateTimeFormats = named(new QCheckBox("Set Date && Time Formats", this), "chkSetDateTimeFormats", "options");
    cboDateFormats = named(new QComboBox(this), "cboDateFormats", "options");
    cboTimeFormats = named(new QComboBox(this), "cboTimeFormats", "options");
    cboAllowWorkCodes = named(new QComboBox(this), "cboAllowWorkCodes", "options");
    cboAutoImproveFingerprints = named(new QComboBox(this), "cboAutoImproveFingerprints", "options");
    txtDuplicatePrevention = named(new QLineEdit(this), "txtDuplicatePrevention", "options");
    txtSleepTime = named(new QLineEdit(this), "txtSleepTime", "options");
    txtStatus = named(new QPlainTextEdit(this), "txtStatus");
    txtStatus->setReadOnly(true);
    cmdApply = named(new QPushButton("Apply", this), "cmdApply");
    cmdCancel = named(new QPushButton("Cancel", this), "cmdCancel");

    auto* layout = new QGridLayout(this);
    // The last widget placed in a row advances the counter, so a new widget belongs before the one
    // that uses row++.
    int row = 0;
    layout->addWidget(chkChangeTime, row++, 0, 1, 3);
    layout->addWidget(OptTimeSource[0], row, 0);
    layout->addWidget(label("Offset ", "changetime"), row, 1);
    layout->addWidget(TimeOffset, row, 2);
    layout->addWidget(label("Hours (Use Positive or Negative)", "changetime"), row++, 3);
    layout->addWidget(OptTimeSource[1], row, 0);
    layout->addWidget(TimeSet, row++, 1, 1, 3);
    layout->addWidget(chkTemplate, row++, 0, 1, 3);
    for (QCheckBox* box : {chkClearAdmin, chkImportAll, chkRemove, chkRestore}) layout->addWidget(box, row++, 1, 1, 3);
    layout->addWidget(chkOptions, row++, 0, 1, 3);
    layout->addWidget(chkSetDateTimeFormats, row++, 1, 1, 3);
    layout->addWidget(label("Date And Time Formats:", "options"), row, 1);
    layout->addWidget(cboDateFormats, row, 2);
    layout->addWidget(cboTimeFormats, row++, 3);
    layout->addWidget(label("Allow Work Codes:", "options"), row, 1);
    layout->addWidget(cboAllowWorkCodes, row++, 2);
    layout->addWidget(label("Auto-Improve Fingerprints:", "options"), row, 1);
    layout->addWidget(cboAutoImproveFingerprints, row++, 2);
    layout->addWidget(label("Duplicate Punch Prevention:", "options"), row, 1);
    layout->addWidget(txtDuplicatePrevention, row, 2);
    layout->addWidget(label("Minutes", "options"), row++, 3);
    layout->addWidget(label("Sleep Time:", "options"), row, 1);
    layout->addWidget(txtSleepTime, row, 2);
    layout->addWidget(label("Minutes", "options"), row++, 3);
    layout->addWidget(txtStatus, row++, 0, 1, 4);
    layout->addWidget(cmdApply, row, 2);
    layout->addWidget(cmdCancel, row, 3);

    FillCombos();
    // Matches the group boxes, which start unchecked.
    for (const char* group : {"options", "changetime", "templates"}) EnableGroup(false, group);
    // The clicked signal comes from a user's click or from click(), not from setChecked(), so code
    // that checks a box with setChecked() must enable the group itself.
    connect(chkChangeTime, &QCheckBox::clicked, this, [this](bool on) { EnableGroup(on, "changetime"); });
    connect(chkTemplate, &QCheckBox::clicked, this, [this](bool on) { EnableGroup(on, "templates"); });
    connect(chkOptions, &QCheckBox::clicked, this, [this](bool on) { EnableGroup(on, "options"); });
    // A handler on the stack: a stop during the run leaves what it uses until it has returned.
    connect(cmdApply, &QPushButton::clicked, this, [this] { events::RunGuarded([this] { cmdApply_Click(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });
    WidgetGeometry::Center(*this);
}

// The date and time entries carry the number sent to the clock as item data, because it differs
// from the list position: "YY/MM/DD" is the third entry and sends 0.
void frmAnvizUtilities::FillCombos() {
    const std::pair<const char*, int> dates[] = {{"MM/DD/YY", 1}, {"DD/MM/YY", 2}, {"YY/MM/DD", 0}};
    for (const auto& [text, number] : dates) cboDateFormats->addItem(text, number);
    cboTimeFormats->addItem("12 Hour", 1);
    cboTimeFormats->addItem("24 Hour", 0);
    // The order is fixed by SetOptions: index 0 leaves the clock's setting alone, 1 means yes and
    // 2 means no.
    for (QComboBox* list : {cboAllowWorkCodes, cboAutoImproveFingerprints})
        for (const char* text : {"N/A", "Yes", "No"}) list->addItem(text);
}

// Searches the children at every depth. Disabling a widget keeps its check or text, which is why
// Serve asks the group's own box before anything inside the group is read.
void frmAnvizUtilities::EnableGroup(bool enabled, const std::string& group) {
    for (QWidget* widget : findChildren<QWidget*>())
        if (widget->property(kTag).toString().toStdString() == group) widget->setEnabled(enabled);
}

void frmAnvizUtilities::AddStatus(const std::string& format, const std::vector<Variant>& values) {
    // Without values the text is used as it stands, so braces in it are not read as placeholders.
    std::string text = values.empty() ? format : classlib::CompositeFormatList(format, values);
    // The line break goes before each new line except the first, so the box never ends in an empty
    // line.
    if (!txtStatus->toPlainText().isEmpty()) text = "\r\n" + text;
    // Text is inserted at the cursor, which a click in the box may have moved; the second move
    // keeps the newest line in view.
    txtStatus->moveCursor(QTextCursor::End);
    txtStatus->insertPlainText(ToQString(text));
    txtStatus->moveCursor(QTextCursor::End);
}

bool frmAnvizUtilities::Going() {
    // The clock's calls block: a stop is heard in this turn, before the next clock or step.
    if (!stopped_) StepErrors::Quietly("Anviz utilities yield", events::DoEvents);
    // Once set, the stop holds: later calls return false without another turn of the loop, even if
    // mUnloading were cleared meanwhile.
    stopped_ = stopped_ || SessionState::mUnloading;
    return !stopped_;
}

void frmAnvizUtilities::cmdApply_Click() {
    txtStatus->clear();
    // Clears the stop held from an earlier run; without this a second Apply would skip all the
    // clocks.
    stopped_ = false;
    ClockEntryCollection clocks;
    try {
        // A failed load ends the run here, before any clock has been contacted.
        clocks.Load("");
    } catch (const std::exception& error) {
        AddStatus("Error: {0}", {Variant(std::string(error.what()))});
        return;
    }
    // The clocks a stop left without all that was asked, the one in hand first.
    std::vector<std::string> notDone;
    for (const auto& entry : clocks) {
        if (!entry->Active()) continue;
        // After a stop the loop still runs to its end, but only to collect the names of the active
        // clocks that were not begun.
        if (!Going()) {
            notDone.push_back(entry->Name());
            continue;
        }
        // Declared outside the try block so that the handler can disconnect it; it is still null
        // there if the creation itself threw.
        std::unique_ptr<AnvizClock> clock;
        try {
            clock = ClockFactoryStatic::CreateAnviz(*entry);
            AddStatus("Connecting to {0}", {Variant(entry->Name())});
            // A clock that cannot be reached is reported and passed over. It does not enter
            // notDone, which is kept for stops.
            if (!clock->Connect()) {
                AddStatus("Failed to connect: {0}", {Variant(clock->ConnectFailure())});
                continue;
            }
            AddStatus("Connected");
            Serve(*clock);
            // Reads stopped_ and does not call Going() again: another turn of the loop could hear
            // a stop after the last action and mark a fully served clock as partly done.
            if (stopped_) notDone.push_back(entry->Name() + " (in part)");
            clock->Disconnect();
            AddStatus("End Of Line");
        } catch (const std::exception& error) {
            AddStatus("Error: {0}", {Variant(std::string(error.what()))});
            if (clock) {
                // The disconnect may throw as well, for instance when the line itself caused the
                // first error. Uncaught, that would leave the loop and skip the remaining clocks.
                try {
                    clock->Disconnect();
                } catch (const std::exception& failure) {
                    StepErrors::Trace("Anviz utilities disconnect", failure);
                }
            }
        }
    }
    if (notDone.empty()) return;
    std::string names;
    for (const std::string& name : notDone) names += (names.empty() ? "" : ", ") + name;
    AddStatus("Stopped; not applied to {0}", {Variant(names)});
    StepErrors::Quietly("Anviz utilities event log",
                        [&] { Globals::WriteEventLog("Anviz Utilities stopped", "Not applied to " + names); });
}

// The group box is tested before Going(), so an unchecked group costs no turn of the message loop.
// The template and option steps ask Going() again before each of their own actions.
void frmAnvizUtilities::Serve(AnvizClock& clock) {
    if (chkChangeTime->isChecked() && Going()) ChangeTime(clock);
    if (chkTemplate->isChecked() && Going()) ManageTemplates(clock);
    if (chkOptions->isChecked() && Going()) SetOptions(clock);
}

void frmAnvizUtilities::ChangeTime(AnvizClock& clock) {
    std::optional<classlib::OleDate> when;
    if (OptTimeSource[0]->isChecked()) {
        const double hours = classlib::Val(FromQString(TimeOffset->text()));
        // The offset is added in minutes so that parts of an hour count: "-1.5" gives -90 minutes,
        // and 10:00 becomes 8:30.
        when = classlib::DateAdd("n", hours * 60, classlib::Now());
    } else {
        const Variant typed(FromQString(TimeSet->text()));
        // Text that is not a date leaves when empty, and nothing is sent to the clock.
        if (classlib::IsDate(typed)) when = classlib::CDate(typed);
    }
    if (!when) return;
    const bool ok = clock.SetDateTime(*when);
    AddStatus("Set date and time: {0}" + Failed(ok), {Variant(*when)});
}

// The order matters when several boxes are checked: the download stores the clock's templates
// before the removal deletes its users, and the upload comes last so that it refills the emptied
// clock from the database.
void frmAnvizUtilities::ManageTemplates(AnvizClock& clock) {
    if (chkClearAdmin->isChecked() && Going()) {
        clock.ClearAdminstrationPrivileges();
        AddStatus("Cleared adminstration privileges");
    }
    if (chkImportAll->isChecked() && Going()) {
        std::vector<BioTemplate> read = clock.DownloadAllTemplates();
        BioTemplateRepository store;
        // An entry without data never blanks a template the database holds.
        std::vector<BioTemplate> kept;
        for (BioTemplate& entry : read) {
            bool storedData = false;
            // Only an entry without data needs the lookup. It is dropped if the database has data
            // for the same badge and the same finger index; otherwise it is kept and stored, even
            // though it is empty.
            if (entry.Data().empty()) {
                for (const BioTemplate& stored : store.GetByBadgeId(entry.BadgeId()))
                    storedData = storedData || (stored.Index() == entry.Index() && !stored.Data().empty());
            }
            if (!storedData) kept.push_back(entry);
        }
        store.UpdateMany(kept);
        // Counts what the clock delivered, including entries that were held back from the
        // database.
        AddStatus("Downloaded {0} templates", {Variant(static_cast<int32_t>(read.size()))});
    }
    if (chkRemove->isChecked() && Going()) {
        clock.DeleteAllUsers();
        AddStatus("Deleted users from clock");
    }
    if (chkRestore->isChecked() && Going()) {
        BioTemplateRepository store;
        // Read only now, so the upload includes what the download above has just stored.
        const std::vector<BioTemplate> stored = store.GetAll();
        clock.UploadTemplates(stored);
        AddStatus("Uploaded {0} templates", {Variant(static_cast<int32_t>(stored.size()))});
    }
}

// Each option is sent only if it was filled in, and each one reports for itself, so a refused
// setting does not hold back those after it.
void frmAnvizUtilities::SetOptions(AnvizClock& clock) {
    if (chkSetDateTimeFormats->isChecked() && Going()) {
        const bool ok = clock.SetDateTimeFormats(cboDateFormats->currentData().toInt(), cboTimeFormats->currentData().toInt());
        AddStatus("Updated date and time format" + Failed(ok));
    }
    // Index 0 is "N/A" and sends nothing; of the other two, only index 1 turns the option on.
    if (cboAllowWorkCodes->currentIndex() > 0 && Going()) {
        clock.AllowWorkCodes(cboAllowWorkCodes->currentIndex() == 1);
        AddStatus("Allowing work codes: {0}", {Variant(FromQString(cboAllowWorkCodes->currentText()))});
    }
    if (cboAutoImproveFingerprints->currentIndex() > 0 && Going()) {
        const bool ok = clock.SetAutoImprove(cboAutoImproveFingerprints->currentIndex() == 1);
        AddStatus("Auto-improve fingerprints: {0}" + Failed(ok),
                  {Variant(FromQString(cboAutoImproveFingerprints->currentText()))});
    }
    // An empty box leaves the clock's setting alone, while "0" or text without a number sends 0
    // and is reported as disabled.
    if (!txtDuplicatePrevention->text().isEmpty() && Going()) {
        const int32_t minutes = Minutes(txtDuplicatePrevention);
        const bool ok = clock.SetDuplicatePunchPreventionDelay(minutes);
        if (minutes != 0) {
            AddStatus("No duplicates allow within {0} minutes" + Failed(ok), {Variant(minutes)});
        } else {
            AddStatus("Duplicate punch prevention disabled" + Failed(ok));
        }
    }
    // Follows the same rule as the duplicate delay: empty sends nothing, 0 is reported as
    // disabled.
    if (!txtSleepTime->text().isEmpty() && Going()) {
        const int32_t minutes = Minutes(txtSleepTime);
        const bool ok = clock.SetSleepTime(minutes);
        if (minutes != 0) {
            AddStatus("Enter sleep mode after {0} minutes" + Failed(ok), {Variant(minutes)});
        } else {
            AddStatus("Sleep mode disabled" + Failed(ok));
        }
    }
}

}  // namespace qv
