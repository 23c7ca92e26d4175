/*
 * Shows the communication settings held in Globals in a modal dialog and puts them back when the
 * user saves. The constructor builds the widgets first and then fills them, since filling works
 * through pointers that building sets. Leaving a time or count field passes through the event
 * filter to a check that tidies the text or asks again. Two members carry over what loading found:
 * modems_, whose order matches the modem list, and unlistedDestination_, which tells Save that the
 * chosen company is not in the company list. Save updates Globals before it writes the parameter
 * file, closes the window and reports the result.
 */
#include "session/ComSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/FormBehavior.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "core/QtText.h"
#include "core/WidgetGeometry.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbFormat.h"
#include "session/ModemPort.h"
#include "session/ParameterFile.h"
#include "session/SessionOutput.h"

namespace qv {

using classlib::Variant;

namespace {

constexpr int kHelpContext = 21;
constexpr const char* kCustom = "<< Custom >>";

// The caption shown and the code kept as the entry's item data. Code 5 stands twice, so a stored 5
// comes up as "Fingerprint", the first match of findData. A stored code with no entry, such as 10,
// selects nothing, and Save then leaves it as it was.
const std::vector<std::pair<const char*, int>> kTerminalTypes = {
    {"ZON / Tranz", 1}, {"Fingerprint", 5}, {"Proximity", 5},    {"HandPunch", 3},
    {"Pellium", 4},     {"D-Series", 11},   {"ATS E-Series", 2}, {"ATS CyberSeries", 6},
    {"ATS Prodigy", 7}, {"ATS Maximus", 8}, {"ATS Optimus", 9},
};
const char* const kVersions[] = {"Quorivel 3.0", "Velmora 1.5x", "Velmora 2.x", "Velmora 2000",
                                 "ASCII BR/PD Format"};

std::string Text(const QLineEdit& field) {
    return FromQString(field.text());
}

std::string Text(const QComboBox& list) {
    return FromQString(list.currentText());
}

// An exception that is not a RuntimeError has no number to show, so 5 stands in for it.
int ErrorNumber(const classlib::Exception& e) {
    auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&e);
    return runtime ? runtime->Number() : 5;
}

// A whole number of a field, or the value in force when the field holds none
// that fits.
int32_t WholeNumber(const QLineEdit& field, int32_t inForce) {
    const double value = classlib::Val(Text(field));
    // The empty text is tested by itself because a cleared field must keep the old value, not
    // become 0. The upper limit also keeps the cast below in range: "70000" returns inForce, while
    // "250" returns 250.
    if (Text(field).empty() || value < 0 || value > 32767) return inForce;
    return static_cast<int32_t>(value);
}

QGroupBox* Frame(QWidget* parent, const char* caption) {
    auto* frame = new QGroupBox(caption, parent);
    // A layout constructed with the frame as its parent installs itself there, so callers reach it
    // through frame->layout() and the frame deletes it.
    new QVBoxLayout(frame);
    return frame;
}

// A field's caption: its "&" letter moves to the field, so Qt shows it as a mnemonic, not as "&".
QLabel* Caption(const char* text, QWidget* field) {
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    return label;
}

template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A control array of option buttons in a frame, indexed from 1.
std::vector<QRadioButton*> Options(QGroupBox* frame, const char* name,
                                   std::initializer_list<const char*> captions) {
    // The null at index 0 makes each button's index equal the number stored in the settings, so
    // "Serial", the second caption, is options[2]. Loops over the result must start at 1. The
    // buttons share one parent, which is what makes Qt keep at most one of them checked.
    std::vector<QRadioButton*> options{nullptr};
    for (const char* caption : captions) {
        options.push_back(Named(new QRadioButton(caption, frame), name));
        frame->layout()->addWidget(options.back());
    }
    return options;
}

}  // namespace

std::filesystem::path ComSetup::ModemsFilePath() {
    // Without a configured program directory the folder of the executable is searched instead.
    const std::string folder = Globals::ProgramDirectory.empty() ? InstallInformation::ExecutableDirectory()
                                                                 : Globals::ProgramDirectory;
    return classlib::Paths::ResolveExisting(classlib::Paths::FromStored(folder), "modems.txt");
}

std::vector<ComSetup::Modem> ComSetup::ReadModems(const std::filesystem::path& path) {
    std::vector<Modem> modems;
    const int number = classlib::TextFile::FreeFile();
    // Opened outside the try block: when opening fails there is nothing to close and the error
    // goes straight to the caller.
    classlib::TextFile::Open(path, classlib::OpenMode::Input, number);
    try {
        // The end is tested between pairs only. A file that stops after a name therefore fails in
        // the second Input instead of yielding a modem without a string.
        while (!classlib::TextFile::Eof(number)) {
            Modem modem;
            modem.name = classlib::CStr(classlib::TextFile::Input(number));
            modem.initString = classlib::CStr(classlib::TextFile::Input(number));
            modems.push_back(std::move(modem));
        }
    } catch (...) {
        // The file number is released before the error travels on; otherwise the file would stay
        // open under it.
        classlib::TextFile::Close(number);
        throw;
    }
    classlib::TextFile::Close(number);
    return modems;
}

ComSetup::ComSetup(QWidget* parent) : QDialog(parent) {
    setObjectName("ComSetup");
    setWindowTitle("Communications - Setup");
    setModal(true);
    // Build must come first: the widget pointers have no value until it has run, and Load uses
    // nearly all of them.
    Build();
    Load();
}

void ComSetup::Build() {
    auto* typeFrame = Frame(this, "Terminal Type");
    cboClockTypes = Named(new QComboBox(typeFrame), "cboClockTypes");
    // Wide enough for its longest entry ("ATS CyberSeries"), not cut after a few letters.
    cboClockTypes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    typeFrame->layout()->addWidget(cboClockTypes);

    auto* methodFrame = Frame(this, "Transmission Method");
    CommOption = Options(methodFrame, "CommOption", {"Modem", "Serial", "RS485", "Ethernet", "USB"});
    methodFrame->layout()->addWidget(new QLabel("Terminals", methodFrame));
    TermCount = Named(new QLineEdit("1", methodFrame), "TermCount");
    methodFrame->layout()->addWidget(TermCount);

    auto* portFrame = Frame(this, "&Com Port");
    cboComPort = Named(new QComboBox(portFrame), "cboComPort");
    portFrame->layout()->addWidget(cboComPort);

    auto* startFrame = Frame(this, "AutoStart Method");
    AutoStartSelect = Options(startFrame, "AutoStartSelect", {"None", "Poll", "Host"});
    BeginTime = Named(new QLineEdit("NONE", startFrame), "BeginTime");
    startFrame->layout()->addWidget(Caption("&Begin Time", BeginTime));
    startFrame->layout()->addWidget(BeginTime);
    EndTime = Named(new QLineEdit("NONE", startFrame), "EndTime");
    startFrame->layout()->addWidget(Caption("&End Time", EndTime));
    startFrame->layout()->addWidget(EndTime);
    chkAutoShutdown = Named(new QCheckBox("Close program when done.", startFrame), "chkAutoShutdown");
    startFrame->layout()->addWidget(chkAutoShutdown);

    ModemCombo = Named(new QComboBox(this), "ModemCombo");
    InitializeStr = Named(new QLineEdit(this), "InitializeStr");
    auto* pauseFrame = Frame(this, "Modem Pause Time");
    // Both fields carry the same object name, so they are told apart by index: 0 is the
    // initialization pause, 1 the pause for modem commands.
    PauseSec = {Named(new QLineEdit(pauseFrame), "PauseSec"), Named(new QLineEdit(pauseFrame), "PauseSec")};
    pauseFrame->layout()->addWidget(new QLabel("Initialization:", pauseFrame));
    pauseFrame->layout()->addWidget(PauseSec[0]);
    pauseFrame->layout()->addWidget(new QLabel("Modem Commands:", pauseFrame));
    pauseFrame->layout()->addWidget(PauseSec[1]);
    auto* lanFrame = Frame(this, "LAN Pause Time");
    lanFrame->layout()->addWidget(new QLabel("MilliSeconds Per Character", lanFrame));
    txtLANmsDelay = Named(new QLineEdit(lanFrame), "txtLANmsDelay");
    lanFrame->layout()->addWidget(txtLANmsDelay);

    VersionControl = Named(new QComboBox(this), "VersionControl");
    ClockName = Named(new QComboBox(this), "ClockName");
    txtCompanyDatabase = Named(new QLineEdit(this), "txtCompanyDatabase");
    cmdCompanyDBbrowse = Named(new QPushButton("...", this), "cmdCompanyDBbrowse");
    Command1 = Named(new QPushButton("Batch &Processing", this), "Command1");
    Command1->setVisible(false);
    Command1->setEnabled(false);
    SaveButton = Named(new QPushButton("&Save", this), "SaveButton");
    CloseButton = Named(new QPushButton("Cancel", this), "CloseButton");
    HelpButton = Named(new QPushButton("&Help", this), "HelpButton");
    // Enter saves; the file dialog opens only from its own button, never as
    // the button Enter falls to.
    SaveButton->setDefault(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and such a button takes
    // over Enter while it has the focus.
    cmdCompanyDBbrowse->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Caption("Modem &Listing", ModemCombo), 0, 0);
    grid->addWidget(ModemCombo, 0, 1, 1, 2);
    grid->addWidget(Caption("&Initialization String", InitializeStr), 1, 0);
    grid->addWidget(InitializeStr, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Output Version", this), 2, 0);
    grid->addWidget(VersionControl, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Destination Company", this), 3, 0);
    grid->addWidget(ClockName, 3, 1, 1, 2);
    grid->addWidget(new QLabel("Data Root Folder", this), 4, 0);
    grid->addWidget(txtCompanyDatabase, 4, 1);
    grid->addWidget(cmdCompanyDBbrowse, 4, 2);

    auto* frames = new QHBoxLayout;
    for (QWidget* frame : {static_cast<QWidget*>(typeFrame), static_cast<QWidget*>(methodFrame),
                           static_cast<QWidget*>(portFrame), static_cast<QWidget*>(startFrame),
                           static_cast<QWidget*>(pauseFrame), static_cast<QWidget*>(lanFrame)})
        frames->addWidget(frame, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {Command1, SaveButton, CloseButton, HelpButton}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Enter moves on; the numeric fields take digits only.
    for (QWidget* field : {static_cast<QWidget*>(BeginTime), static_cast<QWidget*>(EndTime),
                           static_cast<QWidget*>(InitializeStr), static_cast<QWidget*>(PauseSec[0]),
                           static_cast<QWidget*>(PauseSec[1]), static_cast<QWidget*>(TermCount)})
        FormBehavior::EnterMovesFocus(*field);
    // The pattern also accepts an empty text, so a field can be cleared while typing; WholeNumber
    // deals with that on saving. The LAN pause is left out because it takes fractions such as 0.5.
    for (QLineEdit* field : {PauseSec[0], PauseSec[1], TermCount})
        field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
    // These three fields are checked when the focus leaves them; eventFilter picks the check by
    // comparing the watched object.
    for (QLineEdit* field : {BeginTime, EndTime, TermCount}) field->installEventFilter(this);

    // The activated signal comes from a choice by the user, not from setCurrentIndex, so selecting
    // an entry while loading does not run the handler.
    connect(ModemCombo, &QComboBox::activated, this, [this] { ModemCombo_Click(); });
    connect(cmdCompanyDBbrowse, &QPushButton::clicked, this, [this] { CompanyDatabaseBrowse(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { Save(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(HelpButton, &QPushButton::clicked, this, [this] { Help(); });
}

void ComSetup::Load() {
    for (const char* version : kVersions) VersionControl->addItem(version);
    for (int port = 1; port <= 16; ++port) cboComPort->addItem(ToQString("Com " + std::to_string(port)));
    // Ports count from 1 and entries from 0: port 3 is entry 2. A port outside 1 to 16 selects
    // nothing, which Save turns into port 0 because it adds 1 to the index -1.
    cboComPort->setCurrentIndex(Globals::CommPort >= 1 && Globals::CommPort <= 16 ? Globals::CommPort - 1
                                                                                  : -1);

    for (const auto& [name, code] : kTerminalTypes) cboClockTypes->addItem(name, code);
    cboClockTypes->setCurrentIndex(cboClockTypes->findData(Globals::TerminalType));

    // A number outside the range checks no button. Save then finds none checked and leaves the
    // setting as it was, unless the user picks one.
    if (Globals::ConnectionType >= 1 && Globals::ConnectionType <= 5)
        CommOption[static_cast<size_t>(Globals::ConnectionType)]->setChecked(true);
    if (Globals::AutoStartMode >= 1 && Globals::AutoStartMode <= 3)
        AutoStartSelect[static_cast<size_t>(Globals::AutoStartMode)]->setChecked(true);

    // A stored time containing "#" counts as no time. The loop goes over pointers, so the
    // replacement lands in Globals itself and the two lines below already read it.
    for (auto* setting : {&Globals::BeginTime, &Globals::EndTime})
        if (classlib::CStr(*setting).find('#') != std::string::npos) *setting = Variant("NONE");
    BeginTime->setText(ToQString(classlib::CStr(Globals::BeginTime)));
    EndTime->setText(ToQString(classlib::CStr(Globals::EndTime)));

    InitializeStr->setText(ToQString(Globals::InitString));
    int version = VersionControl->findText(ToQString(Globals::VersionControl), Qt::MatchExactly);
    // A version that is not among the fixed ones is added at the end and selected, so saving
    // without touching the list writes back the same text.
    if (version < 0) {
        VersionControl->addItem(ToQString(Globals::VersionControl));
        version = VersionControl->count() - 1;
    }
    VersionControl->setCurrentIndex(version);

    chkAutoShutdown->setChecked(Globals::AutoShutdown);
    PauseSec[0]->setText(QString::number(Globals::PauseSec[0]));
    PauseSec[1]->setText(QString::number(Globals::PauseSec[1]));
    txtLANmsDelay->setText(ToQString(classlib::CStr(Variant(Globals::LANmsDelay))));
    // If the installation data cannot be read the folder field stays blank and the rest of the
    // window is still filled.
    try {
        txtCompanyDatabase->setText(ToQString(MyStatic::InstallInformation().WorkingDirectory()));
    } catch (const classlib::Exception&) {
    }

    // Every field is filled whatever the modem file and the company list hold.
    LoadModems();
    LoadCompanies();
    TermCount->setText(QString::number(Globals::TerminalCount));
    // Centred once filled: the lists' entries decide the window's width.
    WidgetGeometry::Center(*this);
}

void ComSetup::LoadModems() {
    ModemCombo->clear();
    modems_.clear();
    try {
        // The result is assigned only when the whole file was read, so an error halfway does not
        // leave a partial list.
        modems_ = ReadModems(ModemsFilePath());
    } catch (const classlib::Exception& e) {
        modems_.clear();
        ModemCombo->setEnabled(false);
        MessageBox::Show("Cannot load MODEMS.TXT file with modem initialization strings. System Error " +
                         std::to_string(ErrorNumber(e)) + ", " + e.Message());
        return;
    }
    for (const auto& modem : modems_) ModemCombo->addItem(ToQString(modem.name));
    // The custom entry comes after the modems, so its index equals modems_.size() and every
    // smaller index is valid in modems_. ModemCombo_Click relies on this order; sorting the list
    // or inserting an entry before the modems would pick wrong strings.
    ModemCombo->addItem(kCustom);
    if (modems_.empty()) {
        ModemCombo->setEnabled(false);
        return;
    }
    // Starts at the custom entry and moves to the first modem whose string is the one in force.
    // With three modems, a string that none of them has leaves index 3 selected; of two modems
    // with the same string the earlier one is shown.
    int selected = static_cast<int>(modems_.size());
    for (size_t i = 0; i < modems_.size(); ++i) {
        if (modems_[i].initString == Globals::InitString) {
            selected = static_cast<int>(i);
            break;
        }
    }
    ModemCombo->setCurrentIndex(selected);
}

void ComSetup::LoadCompanies() {
    ClockName->clear();
    bool listed = false;
    try {
        auto& companies = CompanyFactory::Instance();
        // The list is read anew for each window, so companies added since the last one appear.
        companies.Refresh();
        for (const auto& company : companies.GetCompanyList()) ClockName->addItem(ToQString(company->Name()));
        listed = true;
    } catch (const classlib::Exception&) {
    }
    // Entry 0 is "Error" when no company was added before it. When the list was read and only the
    // destination name is empty, entry 0 is the first company and "Error" stands last.
    if (!listed || DestinationCompany.empty()) {
        ClockName->addItem("Error");
        ClockName->setCurrentIndex(0);
        return;
    }
    // MatchFixedString ignores case, so a destination stored as "alpha" finds the company "Alpha",
    // and Save then stores the name as the company has it.
    int index = ClockName->findText(ToQString(DestinationCompany), Qt::MatchFixedString);
    if (index < 0) {
        // Remembered so that Save can recognise this entry and keep its name instead of looking it
        // up. The member stays empty when the destination was found.
        unlistedDestination_ = DestinationCompany;
        ClockName->addItem(ToQString(DestinationCompany));
        index = ClockName->count() - 1;
    }
    ClockName->setCurrentIndex(index);
}

bool ComSetup::eventFilter(QObject* watched, QEvent* event) {
    // The checks run before the field itself sees the event. The event is then passed on, so the
    // field still completes its own handling of the lost focus.
    if (event->type() == QEvent::FocusOut) {
        if (watched == BeginTime) BeginTime_LostFocus();
        if (watched == EndTime) EndTime_LostFocus();
        if (watched == TermCount) TermCount_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void ComSetup::TimeField_LostFocus(QLineEdit& field) {
    // Upper case first, so that "none" typed in any case is accepted, and the message below shows
    // the text as it now stands in the field.
    const std::string text = classlib::Strings::UCase(Text(field));
    field.setText(ToQString(text));
    if (text == "NONE") return;
    classlib::OleDate time;
    // A time of day only: a date, or a time of 24 hours or more, is refused.
    if (classlib::TryParseDate(text, time) && time.value >= 0 && time.value < 1) {
        field.setText(ToQString(classlib::Format(Variant(time), "Long Time")));
        return;
    }
    const auto answer = MessageBox::Show(text +
                                             " is not a valid time. Please reenter (using 24 hour format "
                                             "HH:MM:SS) or press Cancel to default to NONE.",
                                         MessageBox::OKCancel | MessageBox::Information);
    // Cancel gives up the entry. With OK the refused text stays in the field and the focus returns
    // there for a correction.
    if (answer == MessageBox::Cancel)
        field.setText("NONE");
    else
        field.setFocus();
}

bool ComSetup::TermCount_LostFocus() {
    // An empty field counts as 0 and is refused like any other number below 1. The text is not
    // changed; the result serves callers that run the check directly, as the event filter ignores
    // it.
    const double count = classlib::Val(Text(*TermCount));
    if (count >= 1 && count <= 96) return true;
    MessageBox::Show("Please enter a value between 1 and 96 for Terminal Count", MessageBox::Exclamation);
    TermCount->setFocus();
    return false;
}

void ComSetup::ModemCombo_Click() {
    const int index = ModemCombo->currentIndex();
    // The custom entry lies just past the end of modems_, so choosing it leaves the string field
    // as it is for the user to edit.
    if (index >= 0 && index < static_cast<int>(modems_.size()))
        InitializeStr->setText(ToQString(modems_[static_cast<size_t>(index)].initString));
}

std::string ComSetup::ProposedCompanyDatabase() const {
    // The folder field may or may not end in a separator.
    return classlib::Paths::Combine(classlib::Paths::FromStored(Text(*txtCompanyDatabase)), "company3.mdb")
        .string();
}

void ComSetup::CompanyDatabaseBrowse() {
    const QString chosen = QFileDialog::getOpenFileName(this, "Company Database Location",
                                                        ToQString(ProposedCompanyDatabase()),
                                                        "Company Database (company3.mdb)");
    // An empty name means the dialog was cancelled; the folder field keeps its text.
    if (chosen.isEmpty()) return;
    const std::string path = FromQString(chosen);
    const size_t slash = path.find_last_of("/\\");
    // Keeps the folder with its last separator and drops the file name: "/srv/work/company3.mdb"
    // has its last slash at 9, so the first 10 characters, "/srv/work/", go into the field. The
    // setting itself changes only in Save.
    if (slash != std::string::npos) txtCompanyDatabase->setText(ToQString(path.substr(0, slash + 1)));
}

void ComSetup::Save() {
    Globals::CommPort = cboComPort->currentIndex() + 1;
    // With no button checked the loop assigns nothing, so a stored number that has no button
    // survives.
    for (int i = 1; i <= 5; ++i)
        if (CommOption[static_cast<size_t>(i)]->isChecked()) Globals::ConnectionType = i;
    for (int i = 1; i <= 3; ++i)
        if (AutoStartSelect[static_cast<size_t>(i)]->isChecked()) Globals::AutoStartMode = i;
    // The modem string is never stored empty: a cleared field falls back to the default string.
    Globals::InitString = Text(*InitializeStr).empty() ? ModemPort::kDefaultInitString : Text(*InitializeStr);
    Globals::BeginTime = Variant(Text(*BeginTime));
    Globals::EndTime = Variant(Text(*EndTime));
    Globals::VersionControl = Text(*VersionControl);
    Globals::PauseSec[0] = WholeNumber(*PauseSec[0], Globals::PauseSec[0]);
    Globals::PauseSec[1] = WholeNumber(*PauseSec[1], Globals::PauseSec[1]);
    Globals::AutoShutdown = chkAutoShutdown->isChecked();

    const std::string destination = Text(*ClockName);
    // Only the entry that LoadCompanies added takes this branch. If the user has picked a listed
    // company instead, the names differ and the factory supplies the record.
    if (!unlistedDestination_.empty() && destination == unlistedDestination_) {
        // Not in the company list: kept by name, so the file keeps what the window shows.
        auto company = std::make_shared<Company>();
        // Only the name is known, so the other values are blank, default dates or zero.
        company->Initialize(Variant(destination), Variant(classlib::OleDate()), Variant(""), Variant(""),
                            Variant(classlib::OleDate()), Variant(""), Variant(classlib::OleDate()),
                            Variant(0));
        Globals::CurrentCompany = company;
    } else {
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany(destination);
    }
    // Both names come from the company object just set, not from the list text, so they agree with
    // Globals::CurrentCompany.
    Globals::CompanyClockName = Globals::CurrentCompany->ClockName();
    DestinationCompany = Globals::CurrentCompany->Name();

    Globals::TerminalCount = WholeNumber(*TermCount, Globals::TerminalCount);
    double lan = 0;
    // Parsed into a local first, so text that is not a number leaves the pause in force.
    if (classlib::TryParseNumber(Text(*txtLANmsDelay), lan)) Globals::LANmsDelay = lan;
    // With nothing selected there is no code to read, and the stored terminal type is kept.
    if (cboClockTypes->currentIndex() >= 0) Globals::TerminalType = cboClockTypes->currentData().toInt();

    try {
        auto& install = MyStatic::InstallInformation();
        install.SetDataDirectory(Text(*txtCompanyDatabase));
        install.Save();
    } catch (const classlib::Exception&) {
        // The folder stays in force for this run.
    }
    // Write is handed only a path, so the settings it stores must already be in place; assignments
    // to Globals that belong in the file have to stay above this call.
    ParameterFile::Write(ParameterFilePath.empty() ? ParameterFile::DefaultPath() : ParameterFilePath);
    accept();

    const int method = Globals::ConnectionType;
    // Methods 3 to 5 (RS485, Ethernet and USB) are all reported as "LAN". With port 3, method 1
    // and no times the line reads "Communications set for: Comm Port 3, Modem, starting at NONE,
    // ending at NONE."
    const std::string word = method == 1 ? "Modem" : method == 2 ? "Serial" : "LAN";
    SessionOutput::Status("Communications set for: Comm Port " + std::to_string(Globals::CommPort) + ", " +
                          word + ", starting at " + classlib::CStr(Globals::BeginTime) + ", ending at " +
                          classlib::CStr(Globals::EndTime) + ".");
}

void ComSetup::Help() {
    // Without a session window there is nowhere to show the help, and the button does nothing.
    if (auto* window = SessionOutput::Window()) window->ShowHelp(kHelpContext);
}

}  // namespace qv
