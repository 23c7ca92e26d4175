/*
 * Builds a window with three switchable option groups and, on Apply, sends the ticked groups'
 * settings to each active clock in the poll list. The click handlers only enable and disable
 * widgets; nothing reaches a clock before BtnApply_Click, which loads the list and hands each
 * entry to ApplyToEntry. That connects, lets ApplyToClock run the ticked groups, and disconnects.
 * The widgets themselves hold the options, so the Apply methods read them afresh for each clock
 * and no separate settings object has to be kept in step.
 */
#include "fingerprint/ZKConfiguration.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include "core/ClockEntry.h"
#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/FormBehavior.h"
#include "core/status.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7ConnectionFactory.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

using classlib::Variant;

namespace {

// The two values of Globals::ConnectionType that BtnApply_Click lets through; any other is refused
// before the poll list is loaded.
constexpr int kSerial = 2;
constexpr int kEthernet = 4;

// Returns the pointer with its own type, so a SwitchedFrame can be created and named in one
// expression and still offer SetSwitch.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QCheckBox* Box(const char* name, const char* caption, QWidget* parent, bool enabled = true) {
    auto* box = Named(new QCheckBox(caption, parent), name);
    box->setEnabled(enabled);
    return box;
}

// A group whose switch stands on its caption line, over the blanks the caption begins with.
class SwitchedFrame : public QGroupBox {
  public:
    SwitchedFrame(const char* caption, QWidget* parent) : QGroupBox(caption, parent) {}
    // The box must be a child of this frame, because Place sets its geometry in the frame's
    // coordinates. Only the pointer is kept; Qt's parent link owns the box.
    void SetSwitch(QCheckBox* box) {
        switch_ = box;
        Place();
    }

  protected:
    // The caption's rectangle comes from the current size, so the switch is placed again after
    // each resize.
    void resizeEvent(QResizeEvent* event) override {
        QGroupBox::resizeEvent(event);
        Place();
    }

  private:
    void Place() {
        // A resize can arrive before SetSwitch has been called.
        if (!switch_) return;
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect label = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        const QSize size = switch_->sizeHint();
        // Centres the box on the caption's line: a label centred at y 10 and a box 16 high give a
        // top of 2.
        switch_->setGeometry(label.left(), label.center().y() - size.height() / 2, size.width(), size.height());
        switch_->raise();
    }

    QCheckBox* switch_ = nullptr;
};

// The number a text begins with (0 when none).
double LeadingNumber(const QLineEdit* box) { return classlib::Val(FromQString(box->text())); }

}  // namespace

// The widget pointers have no initial values, so each must be set here before the three group
// handlers run at the end. Every widget has a Qt parent, which deletes it.
ZKConfiguration::ZKConfiguration(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("ZKConfiguration");
    setWindowTitle("Fingerprint Configuration");
    auto* layout = new QVBoxLayout(this);

    // The local keeps the SwitchedFrame type; the member is a plain QGroupBox pointer and has no
    // SetSwitch.
    auto* frameDate = Named(new SwitchedFrame("      Update Date / Time", this), "FrameDate");
    FrameDate = frameDate;
    // The switch is left out of the grid, as are the other two groups' switches: SwitchedFrame
    // places it, and a layout would move it off the caption line.
    ChkDate = Box("ChkDate", "", FrameDate);
    frameDate->SetSwitch(ChkDate);
    auto* date = new QGridLayout(FrameDate);
    // Makes the two choices exclusive and gives one signal for both, with the array index as the
    // button's id.
    auto* sources = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        OptTimeSource[i] = Named(new QRadioButton(FrameDate), "OptTimeSource");
        OptTimeSource[i]->setProperty("index", i);
        sources->addButton(OptTimeSource[i], i);
    }
    // Index 0 takes the PC time plus the offset, index 1 the typed date; ApplyDateTime relies on
    // one of them being checked.
    OptTimeSource[0]->setChecked(true);
    Label7 = Named(new QLabel("Use PC Time", FrameDate), "Label7");
    Label5 = Named(new QLabel("Offset ", FrameDate), "Label5");
    TimeOffset = Named(new QLineEdit(FrameDate), "TimeOffset");
    Label9 = Named(new QLabel("Hours (Use Positive or Negative)", FrameDate), "Label9");
    Label8 = Named(new QLabel("Specify Date / Time", FrameDate), "Label8");
    TimeSet = Named(new QLineEdit(FrameDate), "TimeSet");
    date->addWidget(OptTimeSource[0], 0, 0);
    date->addWidget(Label7, 0, 1);
    date->addWidget(Label5, 0, 2);
    date->addWidget(TimeOffset, 0, 3);
    date->addWidget(Label9, 0, 4);
    date->addWidget(OptTimeSource[1], 1, 0);
    date->addWidget(Label8, 1, 1);
    date->addWidget(TimeSet, 1, 2, 1, 3);
    layout->addWidget(FrameDate);

    auto* frame1 = Named(new SwitchedFrame("      Manage Templates", this), "Frame1");
    Frame1 = frame1;
    auto* templates = new QGridLayout(Frame1);
    chkTemplate = Box("chkTemplate", "", Frame1);
    frame1->SetSwitch(chkTemplate);
    chkAssignNames = Box("chkAssignNames", "Assign Employee Names", Frame1);
    chkClearAdmin = Box("chkClearAdmin", "Clear Administrator Priveleges", Frame1);
    chkImportAll = Box("chkImportAll", "Import All Templates", Frame1);
    chkBackup = Box("chkBackup", "Backup Templates", Frame1, false);
    chkRestore = Box("chkRestore", "Restore Templates", Frame1, false);
    chkRemove = Box("chkRemove", "Remove All Templates", Frame1);
    int row = 0;
    for (QCheckBox* box : {chkAssignNames, chkClearAdmin, chkImportAll, chkBackup, chkRestore, chkRemove})
        templates->addWidget(box, row++, 0);
    layout->addWidget(Frame1);

    auto* frame2 = Named(new SwitchedFrame("       Miscellaneous", this), "Frame2");
    Frame2 = frame2;
    auto* misc = new QGridLayout(Frame2);
    chkMisc = Box("chkMisc", "", Frame2);
    frame2->SetSwitch(chkMisc);
    Label1 = Named(new QLabel("Duplicate Lockout", Frame2), "Label1");
    txtDupLockout = Named(new QLineEdit(Frame2), "txtDupLockout");
    Label2 = Named(new QLabel("minutes", Frame2), "Label2");
    chkUseLongID = Box("chkUseLongID", "Use Long ID", Frame2);
    Label3 = Named(new QLabel("Max Digits", Frame2), "Label3");
    // This value counts only while chkUseLongID is ticked; otherwise ApplyLongID sends 5.
    txtIDMaxDigits = Named(new QLineEdit("6", Frame2), "txtIDMaxDigits");
    chkRequirePunchType = Box("chkRequirePunchType", "Require Punch Types", Frame2);
    chkReset = Box("chkReset", "Reset All Options", Frame2, false);
    chkDefaults = Box("chkDefaults", "Restore Tarnwik Defaults", Frame2, false);
    chkClearData = Box("chkClearData", "Clear All Data", Frame2, false);
    misc->addWidget(Label1, 0, 0);
    misc->addWidget(txtDupLockout, 0, 1);
    misc->addWidget(Label2, 0, 2);
    misc->addWidget(chkUseLongID, 1, 0);
    misc->addWidget(Label3, 1, 1);
    misc->addWidget(txtIDMaxDigits, 1, 2);
    misc->addWidget(chkRequirePunchType, 2, 0);
    misc->addWidget(chkReset, 3, 0);
    misc->addWidget(chkDefaults, 4, 0);
    misc->addWidget(chkClearData, 5, 0);
    layout->addWidget(Frame2);

    auto* buttons = new QHBoxLayout;
    BtnApply = Named(new QPushButton("Apply", this), "BtnApply");
    BtnCancel = Named(new QPushButton("Cancel", this), "BtnCancel");
    buttons->addWidget(BtnApply);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    // A handler on the stack: a stop during the run leaves what it uses until it has returned.
    connect(BtnApply, &QPushButton::clicked, this, [this] { events::RunGuarded([this] { BtnApply_Click(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancel_Click(); });
    // The clicked signal comes from a click, not from setChecked, so code that sets a switch
    // itself must also call its handler.
    connect(ChkDate, &QCheckBox::clicked, this, [this] { ChkDate_Click(); });
    connect(chkTemplate, &QCheckBox::clicked, this, [this] { chkTemplate_Click(); });
    connect(chkMisc, &QCheckBox::clicked, this, [this] { chkMisc_Click(); });
    connect(sources, &QButtonGroup::idClicked, this, [this](int) { ChkDate_Click(); });

    // Load.
    TimeOffset->setText("0");
    // Filled once, when the window is built; it does not follow the clock afterwards.
    TimeSet->setText(ToQString(classlib::CStr(Variant(classlib::Now()))));
    // No click has happened yet, so the handlers are called directly to grey out the options under
    // the unticked switches.
    chkMisc_Click();
    chkTemplate_Click();
    ChkDate_Click();
    // Over the main window it belongs to, not in the screen's corner.
    FormBehavior::CenterOnFirstShow(*this);
}

ZKConfiguration::~ZKConfiguration() = default;

// Serves the switch and both radio buttons. The labels and radios follow the switch alone, while
// each text field also needs its own radio: with the switch on and the second radio chosen,
// TimeSet is open and TimeOffset is not.
void ZKConfiguration::ChkDate_Click() {
    const bool on = ChkDate->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label7), static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label9),
                       static_cast<QWidget*>(Label8), static_cast<QWidget*>(OptTimeSource[0]),
                       static_cast<QWidget*>(OptTimeSource[1])})
        w->setEnabled(on);
    TimeOffset->setEnabled(on && OptTimeSource[0]->isChecked());
    TimeSet->setEnabled(on && OptTimeSource[1]->isChecked());
}

void ZKConfiguration::chkTemplate_Click() {
    const bool on = chkTemplate->isChecked();
    // chkBackup and chkRestore are not in this list, so they stay disabled as built.
    for (QCheckBox* box : {chkAssignNames, chkClearAdmin, chkImportAll, chkRemove}) box->setEnabled(on);
}

// Follows the switch for the options that ApplyMiscellaneous reads; chkReset, chkDefaults and
// chkClearData are left as built.
void ZKConfiguration::chkMisc_Click() {
    const bool on = chkMisc->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(txtDupLockout),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(chkUseLongID),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(txtIDMaxDigits),
                       static_cast<QWidget*>(chkRequirePunchType)})
        w->setEnabled(on);
}

// Every refusal comes before the first connection, so a refused Apply leaves all clocks untouched.
// Only the wrong terminal type closes the window; the other refusals leave it open for another
// try.
void ZKConfiguration::BtnApply_Click() {
    if (Globals::TerminalType != 5) {
        MessageBox::Show("Only Available for \"Fingerprint\" type Time Clock terminals");
        close();
        return;
    }
    if (Globals::ConnectionType != kSerial && Globals::ConnectionType != kEthernet) {
        MessageBox::Show("Only Serial or Ethernet is supported.", MessageBox::Critical, "Invalid Connection Mode");
        return;
    }
    // The one SDK control serves one flow at a time.
    if (frmCZKEM::InUse()) {
        MessageBox::Show("The fingerprint clocks are in use by a session. End it before applying.",
                         MessageBox::Exclamation, "Fingerprint Configuration");
        return;
    }
    // Loaded anew for each Apply, so changes made to the poll list since the last run count.
    clocks_ = std::make_shared<ClockEntryCollection>();
    clocks_->Load(CompanyFactory::Instance().DatabaseName());
    // Only the group switches are tested. A ticked template group with none of its boxes ticked
    // still connects to each active clock.
    if (!ChkDate->isChecked() && !chkTemplate->isChecked() && !chkMisc->isChecked()) {
        MessageBox::Show("No options selected...");
        return;
    }
    // DoEvents in the loop delivers clicks, and a second Apply would start a run inside this one.
    BtnApply->setEnabled(false);
    // The status window stays up for the run and after it: a line per clock with its outcome.
    std::string outcomes;
    status::Instance().show();
    // The collection counts from 1. Inactive entries are passed over and get no outcome line.
    for (int32_t i = 1; i <= clocks_->Count(); ++i) {
        const auto entry = clocks_->Item(i);
        if (!entry->Active()) continue;
        // The connecting line is added to the displayed text only, not to outcomes, so the next
        // display replaces it with the clock's result.
        status::Instance().DisplayString(outcomes + "Connecting to " + entry->Name());
        // The clocks' calls block: this turn between clocks is the run's only yield.
        const classlib::WaitScope wait("ZKConfiguration Apply between clocks");
        // Lets the text just set be painted before the clock's calls block.
        events::DoEvents();
        // A stop ends the run here (the clock's calls block: it is heard in the turn above):
        // the clock in hand was finished, no other is begun.
        if (SessionState::mUnloading) break;
        // One text goes to the status window, the event log and the main window's log, so the
        // three agree.
        const std::string outcome = entry->Name() + ": " + ApplyToEntry(*entry);
        outcomes += outcome + "\n";
        Globals::WriteEventLog("Fingerprint Configuration", outcome);
        if (IMainWindow* main = MainWindow::Get())
            main->LogLine("{0} Fingerprint Configuration - {1}", {Variant(classlib::Now()), Variant(outcome)});
    }
    // Reached after a stop as well, since the loop is left by break and the return comes below.
    BtnApply->setEnabled(true);
    // No window opens once the program is stopping.
    if (SessionState::mUnloading) return;
    // Shown again because the status window may have been closed while events were handled between
    // clocks.
    status::Instance().show();
    status::Instance().DisplayString(outcomes.empty() ? "No active clock in the poll list." : outcomes + "Done.");
}

// Runs one clock's whole turn and turns a standard exception into outcome text, so the caller's
// loop can go on. Disconnect is called on all three outcomes, a failed connection included.
std::string ZKConfiguration::ApplyToEntry(const ClockEntry& entry) {
    Kx7Clock clock;
    std::string outcome;
    try {
        // Inside the try, so a connection that cannot be created counts as this clock's failure
        // only.
        clock.Init(Kx7ConnectionFactory::Create(entry, false), entry.Name(), entry.UniqueID());
        if (clock.Connect()) {
            // An exception in here skips the remaining commands, but those already sent to the
            // clock stay in force.
            ApplyToClock(clock);
            outcome = "settings applied";
        } else {
            outcome = "no connection (" + clock.ConnectFailure() + ")";
        }
    } catch (const std::exception& error) {
        // This clock's turn ends; the others still get the settings.
        outcome = std::string("failed: ") + error.what();
    }
    StepErrors::Quietly("Disconnecting " + entry.Name(), [&] { clock.Disconnect(); });
    return outcome;
}

// Tests the group switches first, so boxes left ticked under a switch that is off are ignored. The
// order is fixed, and a group that throws keeps the later ones from running.
void ZKConfiguration::ApplyToClock(Kx7Clock& clock) {
    if (ChkDate->isChecked()) ApplyDateTime(clock);
    if (chkTemplate->isChecked()) ApplyTemplates(clock);
    if (chkMisc->isChecked()) ApplyMiscellaneous(clock);
}

void ZKConfiguration::ApplyDateTime(Kx7Clock& clock) {
    if (OptTimeSource[0]->isChecked()) {
        // Hours are turned into minutes so that fractions count: 1.5 gives 90 and -2 gives -120.
        // Now is read for each clock, so the time spent on earlier clocks does not make later ones
        // slow.
        clock.SetTime(classlib::DateAdd("n", LeadingNumber(TimeOffset) * 60, classlib::Now()));
        return;
    }
    const Variant text(FromQString(TimeSet->text()));
    // Text that is not a date sends no time; the other ticked groups still run.
    if (classlib::IsDate(text)) clock.SetTime(classlib::CDate(text));
}

// Removal comes last, so with both boxes ticked the import has finished before templates are
// removed, and an import that throws prevents the removal.
void ZKConfiguration::ApplyTemplates(Kx7Clock& clock) {
    if (chkAssignNames->isChecked()) {
        status::Instance().DisplayString("Setting Names");
        clock.AssignEmployeeNames();
    }
    if (chkClearAdmin->isChecked()) clock.ClearAdmin();
    if (chkImportAll->isChecked()) clock.ImportAllTemplates();
    if (chkRemove->isChecked()) clock.RemoveAllTemplates();
}

void ZKConfiguration::ApplyMiscellaneous(Kx7Clock& clock) {
    // An empty field sends nothing for the lockout; it does not mean 0.
    if (!txtDupLockout->text().isEmpty()) {
        double minutes = LeadingNumber(txtDupLockout);
        // Limits the value to 0 through 99 and writes the limit back to the field, so the user
        // sees what is sent: 150 becomes 99 and -5 becomes 0. This also keeps the cast to int16_t
        // in range.
        if (minutes < 0) {
            txtDupLockout->setText("0");
            minutes = 0;
        } else if (minutes > 99) {
            txtDupLockout->setText("99");
            minutes = 99;
        }
        // CLng rounds a half to the even number, so 2.5 is sent as 2 while the field still shows
        // 2.5.
        clock.SetDeviceInfo(8, static_cast<int16_t>(classlib::CLng(Variant(minutes))));
    }
    // These two are sent whenever the group is on. An unticked box sends its off value and does
    // not leave the clock's setting alone.
    ApplyLongID(clock);
    ApplyRequirePunchType(clock);
}

// The digits field is ignored while the box is off: with 9 typed, an unticked box sends 5 and a
// ticked one sends 9.
void ZKConfiguration::ApplyLongID(Kx7Clock& clock) {
    clock.UseLongID(chkUseLongID->isChecked() ? classlib::CLng(Variant(LeadingNumber(txtIDMaxDigits))) : 5);
}

void ZKConfiguration::ApplyRequirePunchType(Kx7Clock& clock) { clock.RequirePunchType(chkRequirePunchType->isChecked()); }

}  // namespace qv
