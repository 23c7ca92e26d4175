/*
 * Builds a form with three groups of settings and sends the ticked ones to the active clocks of
 * the poll list, one after another. Apply loads the list, goes through its refusals, then hands
 * each clock to ProgramClock, which connects, locks, sends, unlocks, disconnects and returns one
 * line of outcome text. The widgets are the only store of the choices: the check, the sending and
 * the outcome text each read them afresh, so their conditions must stay in step. Two flags tie a
 * run to Cancel and to closing, which can both arrive while a clock is being programmed.
 */
#include "ats/ATSConfiguration.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "ats/ATSCommunicatorFactory.h"
#include "ats/ATSProgrammerFactory.h"
#include "ats/AtsSessionSteps.h"
#include "ats/IATSProgrammer.h"
#include "core/ClockEntry.h"
#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/WidgetGeometry.h"
#include "core/status.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "records/TransferFiles.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// Hands back the pointer it was given, so that creating, naming and storing a widget fit in one
// statement. The object name makes the widget findable through Qt.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

bool Checked(const QCheckBox* box) { return box->isChecked(); }

// Latin-1 gives one byte per character. Characters outside it do not survive the conversion.
std::string Text(const QLineEdit* box) { return box->text().toLatin1().toStdString(); }

// RS, FS and the frame characters would break the record or its frame.
bool BreaksRecord(const std::string& text) {
    // The length 7 counts the bytes of the set. One of them anywhere is enough: "BAD\x1e" is
    // caught at index 3.
    return text.find_first_of(std::string("\x01\x02\x03\x04\x05\x1c\x1e", 7)) != std::string::npos;
}

// The first Sunday on or after the day of that month, at 00:00, after now; else next year's.
OleDate NextSunday(int month, int day) {
    // Read once, so that both passes of the loop compare against the same moment.
    const OleDate now = classlib::Now();
    OleDate sunday;
    for (int year = classlib::Year(now); year <= classlib::Year(now) + 1; ++year) {
        // Weekday 1 is Sunday, so the inner loop takes at most six steps. From 8 March 2026, a
        // Sunday, it takes none; from 8 March 2027, a Monday, it takes six and ends on the 14th.
        sunday = classlib::DateSerial(year, month, day);
        while (classlib::Weekday(sunday) != 1) sunday = classlib::DateAdd("d", 1, sunday);
        // The comparison is with midnight, not with 02:00. At 01:00 on 8 March 2026 that day's
        // Sunday no longer counts as ahead, and the loop moves on to 14 March 2027.
        if (sunday > now) break;
    }
    // Dates are day counts with the time as a fraction, so adding two hours' worth of a day puts
    // the result at 02:00.
    return OleDate(sunday.value + classlib::TimeSerial(2, 0, 0).value);
}

}  // namespace

// A window of its own even when the main window owns it: as a plain child it
// would lie unseen on the main window and take the clicks of its menu bar.
ATSConfiguration::ATSConfiguration(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("ATSConfiguration");
    setWindowTitle("ATS Configuration");
    auto* layout = new QGridLayout(this);

    // The widgets are created with a parent and Qt deletes them with it; the pointers kept in the
    // class own nothing.
    FramePrompt = Named(new QGroupBox("      Update Prompts", this), "FramePrompt");
    auto* prompts = new QGridLayout(FramePrompt);
    ChkPrompts = Named(new QCheckBox(FramePrompt), "ChkPrompts");
    Label1 = Named(new QLabel("Badge Prompt", FramePrompt), "Label1");
    BadgePrompt = Named(new QLineEdit("BADGE", FramePrompt), "BadgePrompt");
    ChkUseDept = Named(new QCheckBox(FramePrompt), "ChkUseDept");
    Label2 = Named(new QLabel("Department Prompt", FramePrompt), "Label2");
    DepartmentPrompt = Named(new QLineEdit("DEPARTMENT", FramePrompt), "DepartmentPrompt");
    ChkUseJob = Named(new QCheckBox(FramePrompt), "ChkUseJob");
    Label3 = Named(new QLabel("Job Prompt", FramePrompt), "Label3");
    JobPrompt = Named(new QLineEdit("JOB CODE", FramePrompt), "JobPrompt");
    Label14 = Named(new QLabel("Validate", FramePrompt), "Label14");
    chkValidate = Named(new QCheckBox(FramePrompt), "chkValidate");
    Label15 = Named(new QLabel("Keys", FramePrompt), "Label15");
    chkAllowKeys = Named(new QCheckBox(FramePrompt), "chkAllowKeys");
    // Keys, lunch and break start ticked, so a user who ticks only the prompt group sends them as
    // enabled.
    chkAllowKeys->setChecked(true);
    chkEnableSwitch = Named(new QCheckBox(FramePrompt), "chkEnableSwitch");
    lblEnableSwitch = Named(new QLabel("Enable Switch", FramePrompt), "lblEnableSwitch");
    ChkEnableLunch = Named(new QCheckBox(FramePrompt), "ChkEnableLunch");
    ChkEnableLunch->setChecked(true);
    lblEnableLunch = Named(new QLabel("Enable Lunch", FramePrompt), "lblEnableLunch");
    ChkEnableBreak = Named(new QCheckBox(FramePrompt), "ChkEnableBreak");
    ChkEnableBreak->setChecked(true);
    Label12 = Named(new QLabel("Enable Break", FramePrompt), "Label12");
    prompts->addWidget(ChkPrompts, 0, 0);
    prompts->addWidget(Label1, 1, 1);
    prompts->addWidget(BadgePrompt, 1, 2);
    prompts->addWidget(Label14, 0, 3);
    prompts->addWidget(chkValidate, 1, 3);
    prompts->addWidget(Label15, 0, 4);
    prompts->addWidget(chkAllowKeys, 1, 4);
    prompts->addWidget(ChkUseDept, 2, 0);
    prompts->addWidget(Label2, 2, 1);
    prompts->addWidget(DepartmentPrompt, 2, 2);
    prompts->addWidget(ChkUseJob, 3, 0);
    prompts->addWidget(Label3, 3, 1);
    prompts->addWidget(JobPrompt, 3, 2);
    prompts->addWidget(chkEnableSwitch, 4, 0);
    prompts->addWidget(lblEnableSwitch, 4, 1);
    prompts->addWidget(ChkEnableLunch, 4, 2);
    prompts->addWidget(lblEnableLunch, 4, 3);
    prompts->addWidget(ChkEnableBreak, 4, 4);
    prompts->addWidget(Label12, 4, 5);

    FrameDate = Named(new QGroupBox("      Update Date / Time", this), "FrameDate");
    auto* date = new QGridLayout(FrameDate);
    ChkDate = Named(new QCheckBox(FrameDate), "ChkDate");
    OptTimeSource0 = Named(new QRadioButton(FrameDate), "OptTimeSource0");
    // Both radio buttons share FrameDate as parent, which makes them exclude each other without a
    // button group.
    OptTimeSource0->setChecked(true);
    Label7 = Named(new QLabel("Use PC Time", FrameDate), "Label7");
    Label5 = Named(new QLabel("Offset ", FrameDate), "Label5");
    TimeOffset = Named(new QLineEdit(FrameDate), "TimeOffset");
    Label9 = Named(new QLabel("Hours (Use Positive or Negative)", FrameDate), "Label9");
    OptTimeSource1 = Named(new QRadioButton(FrameDate), "OptTimeSource1");
    Label8 = Named(new QLabel("Specify Date / Time", FrameDate), "Label8");
    TimeSet = Named(new QLineEdit(FrameDate), "TimeSet");
    Label6 = Named(new QLabel("Next Adjustment for DST", FrameDate), "Label6");
    DSTSet = Named(new QLineEdit(FrameDate), "DSTSet");
    Label10 = Named(new QLabel("(Clear to disable DST)", FrameDate), "Label10");
    date->addWidget(ChkDate, 0, 0);
    date->addWidget(OptTimeSource0, 1, 0);
    date->addWidget(Label7, 1, 1);
    date->addWidget(Label5, 1, 2);
    date->addWidget(TimeOffset, 1, 3);
    date->addWidget(Label9, 1, 4);
    date->addWidget(OptTimeSource1, 2, 0);
    date->addWidget(Label8, 2, 1);
    date->addWidget(TimeSet, 2, 2, 1, 2);
    date->addWidget(Label6, 3, 1);
    date->addWidget(DSTSet, 3, 2, 1, 2);
    date->addWidget(Label10, 3, 4);

    FrameProgram = Named(new QGroupBox("      Update Program", this), "FrameProgram");
    auto* program = new QGridLayout(FrameProgram);
    ChkProgram = Named(new QCheckBox(FrameProgram), "ChkProgram");
    ChkUpdtPrgm = Named(new QCheckBox(FrameProgram), "ChkUpdtPrgm");
    Label11 = Named(new QLabel("Update Clock Program", FrameProgram), "Label11");
    ChkPasscode = Named(new QCheckBox(FrameProgram), "ChkPasscode");
    Label4 = Named(new QLabel("Set Manager Passcode", FrameProgram), "Label4");
    // The default passcode is passed as the fallback of the registry read, so the box can be
    // filled without a stored value.
    const std::string passcode =
        registry::Registry().GetString(InstallInformation::kProductKey, kPasscodeValue, kDefaultPasscode);
    Passcode = Named(new QLineEdit(QString::fromLatin1(passcode.c_str()), FrameProgram), "Passcode");
    // Hides the characters on screen only; Text() still returns the real passcode for sending.
    Passcode->setEchoMode(QLineEdit::Password);
    program->addWidget(ChkProgram, 0, 0);
    program->addWidget(ChkUpdtPrgm, 1, 0);
    program->addWidget(Label11, 1, 1);
    program->addWidget(ChkPasscode, 2, 0);
    program->addWidget(Label4, 2, 1);
    program->addWidget(Passcode, 2, 2);

    BtnCancel = Named(new QPushButton("Cancel", this), "BtnCancel");
    BtnApply = Named(new QPushButton("Apply", this), "BtnApply");
    layout->addWidget(FramePrompt, 0, 0, 1, 2);
    layout->addWidget(FrameDate, 1, 0, 1, 2);
    layout->addWidget(FrameProgram, 2, 0, 1, 2);
    layout->addWidget(BtnCancel, 3, 0);
    layout->addWidget(BtnApply, 3, 1);

    // A handler on the stack: a stop during the run leaves what it uses until it has returned.
    connect(BtnApply, &QPushButton::clicked, this, [this] { events::RunGuarded([this] { BtnApply_Click(); }); });
    // Needs no guard like Apply's: it either sets a flag or closes the window.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancel_Click(); });
    // clicked is emitted for a user's click or click(), not for setChecked(). UpdateSwitchAndLunch
    // can therefore change ticks without calling itself again.
    connect(ChkPrompts, &QCheckBox::clicked, this, [this] { ChkPrompts_Click(); });
    connect(ChkProgram, &QCheckBox::clicked, this, [this] { ChkProgram_Click(); });
    connect(ChkDate, &QCheckBox::clicked, this, [this] { ChkDate_Click(); });
    // These are the boxes the switch and lunch rule reads.
    for (QCheckBox* box : {ChkUseDept, ChkUseJob, chkEnableSwitch, ChkEnableLunch})
        connect(box, &QCheckBox::clicked, this, [this] { UpdateSwitchAndLunch(); });
    connect(OptTimeSource0, &QRadioButton::clicked, this, [this] { OptTimeSource_Click(0); });
    connect(OptTimeSource1, &QRadioButton::clicked, this, [this] { OptTimeSource_Click(1); });

    // Load.
    TimeOffset->setText("0");
    // The moment of opening as text. It does not advance while the window stands open, so the
    // specified time is sent as the box reads at Apply.
    TimeSet->setText(QString::fromLatin1(classlib::CStr(Variant(classlib::Now())).c_str()));
    DSTSet->setText(QString::fromLatin1(NextDSTChange().c_str()));
    // The handlers are called by hand because nothing has been clicked yet. The three group boxes
    // start unticked, so the handlers grey out their fields.
    ChkPrompts_Click();
    ChkProgram_Click();
    ChkDate_Click();
    // Sized as it will be shown, so that it stands centred over its owner.
    ensurePolished();
    layout->activate();
    WidgetGeometry::Center(*this);
}

ATSConfiguration::~ATSConfiguration() = default;

// Both candidates already lie after now, so the smaller is the next change. On 15 March 2024 they
// are 9 March 2025 and 3 November 2024, and November wins.
std::string ATSConfiguration::NextDSTChange() {
    // The second Sunday of a month falls on the 8th to the 14th, so the search from the 8th finds
    // it; the first falls on the 1st to the 7th, hence the 1 for November.
    const OleDate start = NextSunday(3, 8);
    const OleDate end = NextSunday(11, 1);
    return classlib::CStr(Variant(start < end ? start : end));
}

// Disabling does not clear a tick. ChkUpdtPrgm and ChkPasscode may stay ticked under an unticked
// group, which is why code that reads them tests ChkProgram as well.
void ATSConfiguration::ChkProgram_Click() {
    const bool on = Checked(ChkProgram);
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Label11, ChkUpdtPrgm, ChkPasscode, Passcode})
        w->setEnabled(on);
}

void ATSConfiguration::ChkPrompts_Click() {
    // Runs before the loop because on type 7 it may enable ChkEnableLunch, which the loop must
    // disable again while the group is off. chkEnableSwitch and its label are missing from the
    // loop's list since this call decides their state.
    UpdateSwitchAndLunch();
    const bool on = Checked(ChkPrompts);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, Label3, Label12, lblEnableLunch, BadgePrompt,
                                                      DepartmentPrompt, JobPrompt, ChkUseDept, ChkUseJob,
                                                      ChkEnableBreak, ChkEnableLunch, chkValidate, chkAllowKeys})
        w->setEnabled(on);
}

void ATSConfiguration::ChkDate_Click() {
    const bool on = Checked(ChkDate);
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, Label6, Label7, Label8, Label9, Label10, OptTimeSource0,
                                                      OptTimeSource1, DSTSet})
        w->setEnabled(on);
    // An entry box needs both the group's tick and its own radio button; at most one of the two is
    // open for typing.
    TimeOffset->setEnabled(on && OptTimeSource0->isChecked());
    TimeSet->setEnabled(on && OptTimeSource1->isChecked());
}

// Looks at the index alone: the radio buttons are disabled while ChkDate is unticked, so a user's
// click comes only with the group on.
void ATSConfiguration::OptTimeSource_Click(int index) {
    TimeOffset->setEnabled(index == 0);
    TimeSet->setEnabled(index == 1);
}

// Keeps the switch in step with the department and job prompts and, on type 7, keeps switch and
// lunch from being ticked together. It may change ticks as well as enabled states.
void ATSConfiguration::UpdateSwitchAndLunch() {
    const bool prompted = Checked(ChkUseDept) || Checked(ChkUseJob);
    // On the other types the switch is no choice of the user: it is ticked exactly when department
    // or job is prompted, and locked.
    if (Globals::TerminalType != 7) {
        chkEnableSwitch->setChecked(prompted);
        chkEnableSwitch->setEnabled(false);
        lblEnableSwitch->setEnabled(true);
        return;
    }
    // Without either prompt type 7 has no switch to offer. Lunch keeps its tick here.
    if (!prompted) {
        chkEnableSwitch->setChecked(false);
        chkEnableSwitch->setEnabled(false);
        lblEnableSwitch->setEnabled(false);
        return;
    }
    // The switch is tested first, so if both were ticked lunch would give way.
    if (Checked(chkEnableSwitch)) {
        ChkEnableLunch->setChecked(false);
        ChkEnableLunch->setEnabled(false);
        lblEnableLunch->setEnabled(false);
    } else {
        ChkEnableLunch->setEnabled(true);
        lblEnableLunch->setEnabled(true);
    }
    // Read after the branch above, which may have cleared it. Traced with the job prompt ticked:
    // lunch on keeps the switch off and locked; unticking lunch frees the switch; ticking the
    // switch then clears and locks lunch.
    const bool lunch = Checked(ChkEnableLunch);
    if (lunch) chkEnableSwitch->setChecked(false);
    chkEnableSwitch->setEnabled(!lunch);
    lblEnableSwitch->setEnabled(!lunch);
}

void ATSConfiguration::BtnCancel_Click() {
    // During a run the clock in hand is finished first.
    if (running_) {
        // Only leaves a note. BtnApply_Click reads it before each further clock and closes the
        // window at the end of the run.
        closeAfterRun_ = true;
        return;
    }
    close();
}

// The title bar's close button and close() both arrive here. Ignoring the event keeps the window
// open while the run still reads its widgets.
void ATSConfiguration::closeEvent(QCloseEvent* event) {
    if (running_) {
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Looks only at what would be sent: a bad text in an unticked group refuses nothing.
std::string ATSConfiguration::CheckChoices() const {
    if (Checked(ChkPrompts)) {
        for (const auto& [box, name] : {std::pair{BadgePrompt, "Badge Prompt"}, std::pair{DepartmentPrompt, "Department Prompt"},
                                        std::pair{JobPrompt, "Job Prompt"}}) {
            // The three texts are checked whether or not their prompt is in use, since
            // SetPromptsAndKeys is given all of them.
            if (BreaksRecord(Text(box)))
                return std::string("The \"") + name + "\" text holds a control character that the clock cannot take.";
        }
    }
    // The message names the field and does not repeat its text, so the passcode is not shown.
    if (Checked(ChkProgram) && Checked(ChkPasscode) && BreaksRecord(Text(Passcode)))
        return "The \"Set Manager Passcode\" text holds a control character that the clock cannot take.";
    if (Checked(ChkDate)) {
        // Only the entry of the chosen time source counts; the other may hold anything.
        if (OptTimeSource0->isChecked() && !classlib::IsNumeric(Variant(Text(TimeOffset))))
            return "The offset \"" + Text(TimeOffset) + "\" is not a number of hours.";
        if (OptTimeSource1->isChecked() && !classlib::IsDate(Variant(Text(TimeSet))))
            return "\"" + Text(TimeSet) + "\" is not a date and time.";
    }
    return "";
}

// The refusals come in a fixed order, and the first that applies ends the call: unreadable list,
// terminal type, no group ticked, port in use, texts. None of them sends anything or sets
// running_.
void ATSConfiguration::BtnApply_Click() {
    if (running_) return;
    // Loaded anew at each Apply, so changes to the poll list between two runs take effect.
    clocks_ = std::make_shared<ClockEntryCollection>();
    try {
        clocks_->Load(CompanyFactory::Instance().DatabaseName());
    } catch (const std::exception& error) {
        MessageBox::Show(std::string("The poll list could not be read: ") + error.what(), MessageBox::OKOnly);
        return;
    }
    const int32_t type = Globals::TerminalType;
    // This refusal also closes the window; the others leave it open so that the entries can be
    // corrected.
    if (type != 2 && type != 6 && type != 7) {
        MessageBox::Show("Only Available for \"ATS\" type Time Clock terminals", MessageBox::OKOnly);
        close();
        return;
    }
    if (!Checked(ChkPrompts) && !Checked(ChkDate) && !Checked(ChkProgram)) {
        MessageBox::Show("No options selected...", MessageBox::OKOnly);
        return;
    }
    // Programming would re-apply the port's settings under a running session and close its port;
    // every ATS session holds the port open.
    IMainWindow* window = MainWindow::Get();
    // Without a main window there is no port to ask and the run goes on.
    if (window && window->Comm1().PortOpen()) {
        MessageBox::Show("The clocks cannot be programmed while a session uses the serial port. End the session first.",
                         MessageBox::OKOnly);
        return;
    }
    // Checked before the first clock is reached, so a bad text cannot leave some clocks programmed
    // and others not.
    if (const std::string refusal = CheckChoices(); !refusal.empty()) {
        MessageBox::Show(refusal, MessageBox::OKOnly);
        return;
    }
    running_ = true;
    BtnApply->setEnabled(false);
    // The status window stays up for the run and after it: a line per clock with its outcome.
    std::string outcomes;
    // The text is added before the logging step, so the list in the status window does not depend
    // on the log or the main window.
    const auto report = [&outcomes](const std::string& outcome) {
        outcomes += outcome + "\n";
        StepErrors::Quietly("ATS configuration report", [&] {
            Globals::WriteEventLog("ATS Configuration", outcome);
            if (IMainWindow* main = MainWindow::Get())
                main->LogLine("{0} ATS Configuration - {1}", {Variant(classlib::Now()), Variant(outcome)});
        });
    };
    // A stop or a close ends the run after the clock in hand; each clock not
    // reached is named.
    for (int32_t i = 1; i <= clocks_->Count(); ++i) {
        const auto entry = clocks_->Item(i);
        // An inactive clock is passed over without an outcome line.
        if (!entry->Active()) continue;
        if (closeAfterRun_ || SessionState::mUnloading) {
            // If the program is stopping and the window was closed too, the stop is given as the
            // reason.
            report(entry->Name() + ": not done: " +
                   (SessionState::mUnloading ? "the program stopped" : "the window was closed") +
                   " before its settings were sent");
            continue;
        }
        StepErrors::Quietly("ATS configuration progress", [&] {
            status::Instance().show();
            status::Instance().DisplayString(outcomes + "Connecting to " + entry->Name());
        });
        // ProgramClock turns a failure into text, so one clock that fails does not keep the next
        // from its turn.
        report(entry->Name() + ": " + ProgramClock(entry));
    }
    // No window opens once the program is stopping.
    if (!SessionState::mUnloading) {
        StepErrors::Quietly("ATS configuration progress", [&] {
            status::Instance().show();
            // Each active clock adds one line, so empty text here means that the list has no
            // active clock.
            status::Instance().DisplayString(outcomes.empty() ? "No active clock in the poll list." : outcomes + "Done.");
        });
    }
    // Must be cleared before close(), or closeEvent would take the run as still going, ignore the
    // event and set closeAfterRun_ again.
    running_ = false;
    BtnApply->setEnabled(true);
    if (closeAfterRun_) {
        // Reset so that a later run of the same window does not end before its first clock.
        closeAfterRun_ = false;
        close();
    }
}

// Repeats the conditions under which ProgramClock sends, so a change to one needs the same change
// in the other. It is used only when no stop came and no command was refused.
std::string ATSConfiguration::WhatWasSent() const {
    std::vector<std::string> parts;
    if (Checked(ChkProgram) && Checked(ChkUpdtPrgm)) parts.push_back("program sent");
    if (Checked(ChkProgram) && Checked(ChkPasscode)) parts.push_back("manager passcode set");
    if (Checked(ChkPrompts)) parts.push_back("prompts and keys set");
    if (Checked(ChkDate)) {
        std::string time = "date and time set to ";
        if (!OptTimeSource0->isChecked()) {
            time += Text(TimeSet);
        } else {
            const std::string offset = classlib::Strings::Trim(Text(TimeOffset));
            // An offset of zero is left out: "0" gives "the PC's time", and "2" gives "the PC's
            // time 2 h".
            time += "the PC's time" + (classlib::Val(offset) == 0 ? "" : " " + offset + " h");
        }
        parts.push_back(time);
        if (!Text(DSTSet).empty()) parts.push_back("next DST change " + Text(DSTSet));
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    // Reached when ChkProgram is ticked with neither of its two boxes: Apply accepts that choice,
    // and the clock is only locked and unlocked.
    return text.empty() ? "nothing to send" : text;
}

std::string ATSConfiguration::ProgramClock(const std::shared_ptr<const ClockEntry>& entry) {
    // Declared outside the try so that the handler can still unlock and disconnect with whatever
    // was created before the failure.
    std::shared_ptr<ATSCommunicator> communicator;
    std::shared_ptr<IATSProgrammer> programmer;
    bool locked = false;
    std::string outcome;
    try {
        communicator = ATSCommunicatorFactory::Create(entry);
        communicator->SetUserPresent(true);
        // A connection can fail in two ways: false leads to the reason from ConnectFailure, an
        // exception to the handler below.
        if (!communicator->Connect()) {
            outcome = AtsSessionSteps::NoConnection(communicator->ConnectFailure());
            // A clock that did not answer leaves the port as the connection
            // left it; closed, the next Apply is not refused as if a session held it.
            communicator->Disconnect();
        } else {
            programmer = ATSProgrammerFactory::GetProgrammer(entry->ClockType(), communicator);
            status::Instance().DisplayString("Connected to " + entry->Name());
            programmer->LockDevice();
            // Set only once LockDevice has returned, so the handler does not unlock a clock whose
            // lock failed.
            locked = true;
            // A stop skips the groups not yet sent; the clock is still unlocked.
            bool stopped = false;
            // Latches: a stop seen once holds for the rest of this clock.
            const auto going = [&stopped] { return !(stopped = stopped || SessionState::mUnloading); };
            // The tick is tested before going(), so a stop counts here only if a ticked group is
            // still to be sent. One that comes after the last ticked group does not turn a
            // finished clock into "not done".
            if (Checked(ChkProgram) && going()) {
                if (Checked(ChkUpdtPrgm)) programmer->SendProgram();
                if (Checked(ChkPasscode)) programmer->SendPasscode(Text(Passcode));
            }
            if (Checked(ChkPrompts) && going()) {
                programmer->SetPromptsAndKeys(Checked(chkValidate), Text(BadgePrompt), Checked(ChkUseDept),
                                              Text(DepartmentPrompt), Checked(ChkUseJob), Text(JobPrompt),
                                              Checked(chkEnableSwitch), Checked(ChkEnableLunch),
                                              Checked(ChkEnableBreak), Checked(chkAllowKeys));
            }
            if (Checked(ChkDate) && going()) {
                // Sent whenever the group is ticked, even with an empty text, which is how the
                // form's "Clear to disable DST" reaches the programmer.
                programmer->SetDSTPoint(Text(DSTSet));
                if (OptTimeSource0->isChecked()) {
                    programmer->SetCurrentTime(classlib::CLng(Variant(classlib::Val(Text(TimeOffset)))));
                } else {
                    programmer->SetTime(classlib::CDate(Variant(Text(TimeSet))));
                }
            }
            // Commands a stop came before were not taken: those settings were not sent.
            stopped = stopped || programmer->Stopped() ||
                      (SessionState::mUnloading && programmer->CommandsRefused() > 0);
            // Cleared before the call: if UnlockDevice throws, the handler does not try it a
            // second time.
            locked = false;
            programmer->UnlockDevice();
            AtsSessionSteps::WaitOnClock(1);
            communicator->Disconnect();
            // Read after the unlock, so the counts include lock and unlock. A clock that takes the
            // lock and then falls silent during a date run gives 3 refused of 4: DST, time and
            // unlock.
            const int32_t refused = programmer->CommandsRefused();
            // A stop outranks refusals, because commands refused by a stop say nothing about the
            // clock.
            outcome = stopped        ? "not done: the program stopped before all settings were sent"
                      : refused == 0 ? WhatWasSent()
                                   : "not done: the clock did not take " + std::to_string(refused) + " of " +
                                         std::to_string(programmer->CommandsSent()) +
                                         " commands (terminal not ready)";
        }
    } catch (const std::exception& error) {
        // The event log entry carries the clock's name itself; the returned outcome does not, as
        // the caller puts the name in front.
        const std::string message = "Programming " + entry->Name() + " failed: " + error.what();
        Globals::WriteEventLog("ATS Configuration Error", message);
        outcome = std::string("failed: ") + error.what();
        // The line that failed may fail the unlock too.
        StepErrors::Quietly("ATS configuration unlock", [&] {
            if (locked && programmer) programmer->UnlockDevice();
        });
        // A step of its own, so that a failed unlock does not keep the line from being closed. A
        // port left open would make the next Apply refuse.
        StepErrors::Quietly("ATS configuration disconnect", [&] {
            if (communicator) communicator->Disconnect();
        });
    }
    return outcome;
}

}  // namespace qv
