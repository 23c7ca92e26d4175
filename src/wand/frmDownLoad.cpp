/*
 * Shows the wand settings for editing and starts the download to the wands. The constructor builds
 * the widgets; the first show then runs Form_Load, which creates the clsClockMgr in manager_ and
 * fills the window from it. Edits go straight back to the manager, which asks about saving when it
 * is released, while a download reads the widgets themselves. During a download, download_ points
 * to the running OstrelLoad so that closeEvent can cancel it, and closeWhenDone_ makes
 * cmdAction_Click close the window afterwards.
 */
#include "wand/frmDownLoad.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>
#include <vector>

#include "core/FormBehavior.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/frmAbout.h"
#include "core/frmSelectFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "wand/ClsPrompt.h"
#include "wand/OstrelDischarge.h"
#include "wand/OstrelLoad.h"
#include "wand/StepRunner.h"
#include "wand/WandEngineLibrary.h"
#include "wand/clsClockMgr.h"

namespace qv {

namespace {


// Window rows count from 0 and the manager's keys from 1: row 0 is "L1" and row 5 is "L6".
std::string LevelKey(int index) {
    return "L" + std::to_string(index + 1);
}

constexpr const char* kRowLabels[] = {"Level 1:", "Level 2:", "Level 3:", "Level 4:", "Level 5:", "Count:"};

}  // namespace

frmDownLoad::frmDownLoad(QWidget* parent, std::filesystem::path folder)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)) {
    setObjectName("frmDownLoad");
    setWindowTitle("Pellium Prompts");
    if (folder_.empty()) {
        folder_ = classlib::Paths::FromStored(Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory()
                                                                                : Globals::ProgramDirectory);
    }
    SelectFile = [this](const std::string& pattern) { return frmSelectFile::Display(pattern, folder_); };

    auto* levels = new QGridLayout;
    levels->addWidget(new QLabel("Prompt Text", this), 0, 1);
    levels->addWidget(new QLabel("Default Value", this), 0, 2);
    for (int i = 0; i < 6; ++i) {
        levels->addWidget(new QLabel(kRowLabels[i], this), i + 1, 0);
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QString("Text1_%1").arg(i));
        levels->addWidget(Text1[i], i + 1, 1);
        // textChanged also fires when the program sets a text, so Form_Load's filling runs through
        // Text1_Change as well.
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
        // The sixth row, "Count:", has no default value, so Text2 is filled for indexes 0 to 4 and
        // other loops over the rows have to leave out index 5.
        if (i < 5) {
            Text2[i] = new QLineEdit(this);
            Text2[i]->setObjectName(QString("Text2_%1").arg(i));
            levels->addWidget(Text2[i], i + 1, 2);
            connect(Text2[i], &QLineEdit::textChanged, this, [this, i] { Text2_Change(i); });
        }
        Check3D1[i] = new QCheckBox(this);
        Check3D1[i]->setObjectName(QString("Check3D1_%1").arg(i));
        levels->addWidget(Check3D1[i], i + 1, 3);
        // clicked comes from the user and not from setChecked, so loading the boxes in Form_Load
        // does not write back to the manager. The same holds for the option boxes and radio
        // buttons below.
        connect(Check3D1[i], &QCheckBox::clicked, this,
                [this, i](bool on) { StepRunner::Quietly([&] { manager_->Item(LevelKey(i)).SetEnabled(on); }); });
    }

    CheckPgm = new QCheckBox("Update Program:", this);
    CheckPgm->setObjectName("CheckPgm");
    CheckPmpt = new QCheckBox("Update Prompts:", this);
    CheckPmpt->setObjectName("CheckPmpt");
    CheckTime = new QCheckBox("Update Date/Time:", this);
    CheckTime->setObjectName("CheckTime");
    // Puts the caption to the left of its box.
    for (QCheckBox* box : {CheckPgm, CheckPmpt, CheckTime}) box->setLayoutDirection(Qt::RightToLeft);
    connect(CheckPgm, &QCheckBox::clicked, this, [this](bool on) { manager_->SetUpdtPrgm(on); });
    connect(CheckPmpt, &QCheckBox::clicked, this, [this](bool on) { manager_->SetUpdtPrmpt(on); });
    connect(CheckTime, &QCheckBox::clicked, this, [this](bool on) { manager_->SetUpdtClock(on); });

    // The doubled ampersand shows as a single one; one alone would mark a shortcut key.
    auto* swipe = new QGroupBox("Swipe && Go Setup", this);
    swipe->setObjectName("Frame1");
    auto* swipeLayout = new QVBoxLayout(swipe);
    static constexpr const char* kOptions[] = {"Off", "\"IN\" Punches", "\"OUT\" Punches", "\"Switch\" Punches"};
    for (int i = 0; i < 4; ++i) {
        Option1[i] = new QRadioButton(kOptions[i], swipe);
        Option1[i]->setObjectName(QString("Option1_%1").arg(i));
        // Qt does not let the checked button of an exclusive group be unchecked by code, but a
        // mode outside 0 to 3 in the settings file must show as no choice. Option1_Click keeps the
        // choice single instead.
        Option1[i]->setAutoExclusive(false);
        swipeLayout->addWidget(Option1[i]);
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(i); });
    }

    auto* options = new QVBoxLayout;
    options->addWidget(CheckPgm);
    options->addWidget(CheckPmpt);
    options->addWidget(CheckTime);
    options->addWidget(swipe);

    auto* buttons = new QHBoxLayout;
    static constexpr QStyle::StandardPixmap kPictures[] = {QStyle::SP_FileIcon, QStyle::SP_DirIcon,
                                                           QStyle::SP_FileDialogDetailedView, QStyle::SP_MediaPlay,
                                                           QStyle::SP_DialogCloseButton};
    // Picture buttons without captions: the tip says what each does.
    static constexpr const char* kTips[] = {"No action", "No action", "No action",
                                            "Load the wands in the download stations with the checked updates",
                                            "Close this window"};
    for (int i = 0; i < 5; ++i) {
        cmdAction[i] = new QPushButton(this);
        cmdAction[i]->setObjectName(QString("cmdAction_%1").arg(i));
        cmdAction[i]->setIcon(style()->standardIcon(kPictures[i]));
        cmdAction[i]->setToolTip(kTips[i]);
        // The buttons have no caption, so this gives screen readers a text to read.
        cmdAction[i]->setAccessibleName(kTips[i]);
        buttons->addWidget(cmdAction[i]);
        connect(cmdAction[i], &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    }
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    buttons->addStretch();
    buttons->addWidget(lblVersion);

    auto* body = new QHBoxLayout;
    body->addLayout(levels);
    body->addLayout(options);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);
    // Has to follow the creation of the layout, because BuildMenus hangs the menu bar into
    // layout().
    BuildMenus();
    FormBehavior::CenterOnFirstShow(*this);
}

// A manager still held is destroyed here, and its own destructor then asks about unsaved changes.
frmDownLoad::~frmDownLoad() = default;

void frmDownLoad::BuildMenus() {
    auto* bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    QMenu* file = bar->addMenu("&File");
    file->addAction("&Run Communications")->setEnabled(false);
    connect(file->addAction("E&xit"), &QAction::triggered, this, [this] { mnuExit_Click(); });

    QMenu* settings = bar->addMenu("&Settings");
    mnuSerial = settings->addAction("&Serial/LAN");
    mnuModem = settings->addAction("&Modem");
    mnuTCP = settings->addAction("&TCP/IP Ethernet");
    // Hidden but still created, since the handlers of the other two connections clear its tick.
    mnuTCP->setVisible(false);
    settings->addSeparator();
    for (QAction* item : {mnuSerial, mnuModem, mnuTCP}) item->setCheckable(true);
    connect(mnuSerial, &QAction::triggered, this, [this] { mnuSerial_Click(); });
    connect(mnuModem, &QAction::triggered, this, [this] { mnuModem_Click(); });
    // The index is the port number itself, 1 to 4, so that it can be compared with
    // Globals::CommPort directly; mnuCOM[0] is not set.
    for (int i = 1; i <= 4; ++i) {
        mnuCOM[i] = settings->addAction(QString("COM&%1").arg(i));
        mnuCOM[i]->setCheckable(true);
        connect(mnuCOM[i], &QAction::triggered, this, [this, i] { mnuCOM_Click(i); });
    }

    QMenu* pellium = bar->addMenu("&Pellium");
    connect(pellium->addAction("&Discharge Batteries"), &QAction::triggered, this, [this] { mnuDischarge_Click(); });
    pellium->addAction("&Set up Remote Modem")->setEnabled(false);
    bar->addMenu("&Company")->setEnabled(false);
    bar->addMenu("&About")->setEnabled(false);
}

void frmDownLoad::showEvent(QShowEvent* event) {
    // Loads on the first show, after the close button, which clears loaded_, and after the Exit
    // menu, which sets exited_. A window closed by its frame and shown again keeps its manager and
    // its unsaved edits.
    if (!loaded_ || exited_) Form_Load();
    QWidget::showEvent(event);
}

void frmDownLoad::Form_Load() {
    loaded_ = true;
    exited_ = false;
    StepRunner::Quietly([&] {
        const std::string version = frmAbout::VersionText();
        // "Version " is 8 characters long, so "Version 3.4" would show as "3.4".
        lblVersion->setText(ToQString(version.starts_with("Version ") ? version.substr(8) : version));
    });
    // The manager held since Exit asks its question before the file is read again.
    if (manager_) {
        manager_->Release();
        // Dropped before the new manager is made: a plain assignment would build the new one, and
        // read the file, while the old one still existed. Changes saved in the Release above are
        // thus in the file when it is read.
        manager_.reset();
    }
    // This may itself bring up boxes, for an unreadable file or a refused text, before the fields
    // are filled.
    manager_ = std::make_unique<clsClockMgr>(folder_);
    for (int i = 0; i < 6; ++i) {
        StepRunner::Quietly([&] {
            ClsPrompt& level = manager_->Item(LevelKey(i));
            Text1[i]->setText(ToQString(level.PromptText()));
            if (i < 5) Text2[i]->setText(ToQString(level.DefaultValue()));
            Check3D1[i]->setChecked(level.Enabled());
        });
    }
    // A mode such as 7 from the file matches no button and leaves the four unchecked.
    for (int i = 0; i < 4; ++i) Option1[i]->setChecked(i == manager_->SwipeGo());
    CheckPgm->setChecked(manager_->UpdtPrgm());
    CheckPmpt->setChecked(manager_->UpdtPrmpt());
    CheckTime->setChecked(manager_->UpdtClock());
    // USB is neither of the two.
    const bool serial = Globals::ConnectionType == 2 || Globals::ConnectionType == 3;
    mnuSerial->setChecked(serial);
    // Types 2 and 3 tick Serial and 5 ticks neither; any other value, such as 1, ticks Modem.
    mnuModem->setChecked(!serial && Globals::ConnectionType != 5);
    for (int i = 1; i <= 4; ++i) mnuCOM[i]->setChecked(Globals::CommPort == i);
}

void frmDownLoad::Text1_Change(int index) {
    // There is no manager before the first load or after the close button, and then there is
    // nothing to write to.
    if (!manager_) return;
    const std::string text = FromQString(Text1[index]->text());
    ClsPrompt& level = manager_->Item(LevelKey(index));
    // The level may refuse the text with a message and keep its old one; the comparison below
    // finds that out by reading the text back.
    level.SetPromptText(text);
    // A text the files cannot hold is not kept on the window either.
    if (!text.empty() && level.PromptText() != text) {
        // Without the blocker, putting the old text back would call this handler again.
        const QSignalBlocker block(Text1[index]);
        Text1[index]->setText(ToQString(level.PromptText()));
    }
}

void frmDownLoad::Text2_Change(int index) {
    if (!manager_) return;
    const std::string text = FromQString(Text2[index]->text());
    ClsPrompt& level = manager_->Item(LevelKey(index));
    level.SetDefaultValue(text);
    // Unlike a prompt text, an empty default value is valid, so no exception for empty text is
    // needed here.
    if (level.DefaultValue() != text) {
        const QSignalBlocker block(Text2[index]);
        Text2[index]->setText(ToQString(level.DefaultValue()));
    }
}

void frmDownLoad::Option1_Click(int index) {
    // Does the work of an exclusive group. It also ticks the clicked button again when it was
    // already on, since a click on it would otherwise switch it off.
    for (int i = 0; i < 4; ++i) Option1[i]->setChecked(i == index);
    manager_->SetSwipeGo(static_cast<int16_t>(index));
}

// Takes what the window shows, not what the manager holds. The two can differ: a prompt text that
// was cleared is blank here, while the manager has kept its last accepted text.
PromptFiles::Inputs frmDownLoad::PromptInputs() const {
    PromptFiles::Inputs inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.levels[i].enabled = Check3D1[i]->isChecked();
        inputs.levels[i].promptText = FromQString(Text1[i]->text());
        if (i < 5) inputs.levels[i].defaultValue = FromQString(Text2[i]->text());
    }
    // -1 stands for no button checked, which happens when the file held a mode outside 0 to 3 and
    // the user has not chosen since.
    inputs.swipeGo = -1;
    for (int i = 0; i < 4; ++i) {
        if (Option1[i]->isChecked()) inputs.swipeGo = i;
    }
    return inputs;
}

void frmDownLoad::ShowFailure(const std::exception& failure) {
    const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&failure);
    // Error 524 gets a list of likely causes; every other failure gets the general box, with the
    // runtime error's description or, for other exceptions, what().
    if (runtime && runtime->Number() == 524) {
        MessageBox::Show(runtime->Description() +
                             "\n\nPlease check your most recent changes for the following problems:\n"
                             "a) A field you entered is too long for the database,\n"
                             "b) You have entered text into a numeric field, or\n"
                             "c) You have entered a duplicate clock number",
                         MessageBox::Critical);
        return;
    }
    MessageBox::Show(std::string("Error: ") + (runtime ? runtime->Description() : failure.what()),
                     MessageBox::Exclamation, "Unexpected Error - Call the Help Desk");
}

void frmDownLoad::cmdAction_Click(int index) {
    try {
        // Changes the working directory of the whole process, for each of the five buttons. If it
        // fails, the exception skips the action and is shown.
        std::filesystem::current_path(folder_);
        if (index == 3) {
            StartDownload();
        } else if (index == 4) {
            // The question comes first, while the window is still open. With the manager gone and
            // loaded_ cleared, the next show reads the settings file afresh.
            if (manager_) manager_->Release();
            manager_.reset();
            loaded_ = false;
            close();
        }
    } catch (const std::exception& failure) {
        ShowFailure(failure);
    }
    // Makes up for a close that closeEvent put off during the download, also when the download
    // ended in an exception. The flag is cleared in the same step, or the next button click would
    // close the window too.
    if (std::exchange(closeWhenDone_, false)) close();
}

void frmDownLoad::StartDownload() {
    if (!CheckPgm->isChecked() && !CheckPmpt->isChecked() && !CheckTime->isChecked()) {
        MessageBox::Show("Please check one of the Update Options", MessageBox::Information);
        return;
    }
    if (CheckPgm->isChecked()) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            std::string extension = entry.path().extension().string();
            // Compared in upper case, so "a.hex" and "B.Hex" both count. The cast to unsigned char
            // is needed because toupper is undefined for negative values.
            for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (entry.is_regular_file() && extension == ".HEX") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            MessageBox::Show("Could find no files to download in " + folder_.string(), MessageBox::Exclamation,
                             "No Files matching '*.HEX'");
            return;
        }
        // A single file is taken without asking; with two or more the user chooses, and an empty
        // answer ends the download before it starts. Without Update Program the name is left as it
        // was.
        WandLoadSession::HexFileName = names.size() == 1 ? names.front() : SelectFile("*.HEX");
        if (WandLoadSession::HexFileName.empty()) return;
    }
    WandLoadSession::View view;
    // The callbacks read the widgets at the moment they are called, so the download sees their
    // state at that time and not a copy made at the start.
    view.promptInputs = [this] { return PromptInputs(); };
    view.checkPgm = [this] { return CheckPgm->isChecked(); };
    view.checkPmpt = [this] { return CheckPmpt->isChecked(); };
    view.checkTime = [this] { return CheckTime->isChecked(); };
    OstrelLoad load(Engine ? *Engine : WandEngineLibrary::Instance(), std::move(view), folder_, this);
    // load is a local object, so this pointer is good just until the function ends.
    download_ = &load;
    // Clears download_ however Run ends, an exception included. Declared after load, it is
    // destroyed before it, so closeEvent cannot meet a pointer to a destroyed download.
    struct Ended {
        OstrelLoad*& download;
        ~Ended() { download = nullptr; }
    } ended{download_};
    load.Run();
}

void frmDownLoad::closeEvent(QCloseEvent* event) {
    // The close during a download stops it; the window goes once it has returned.
    if (download_ && download_->Running()) {
        download_->Cancel("the close of Pellium Prompts");
        closeWhenDone_ = true;
        // The download is still on the call stack and uses this window. Once Run has returned,
        // cmdAction_Click closes again, and with download_ null the event passes through.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmDownLoad::mnuExit_Click() {
    // The manager is kept, unlike with the close button: its save question waits until the next
    // show, when Form_Load releases it, or until the window is destroyed.
    exited_ = true;
    close();
}

void frmDownLoad::mnuSerial_Click() {
    // A click on a checkable item flips its tick, so choosing the current connection again would
    // clear it without this line.
    mnuSerial->setChecked(true);
    mnuModem->setChecked(false);
    mnuTCP->setChecked(false);
    // Type 3 also shows as Serial after loading, but choosing the item sets 2.
    Globals::ConnectionType = 2;
}

void frmDownLoad::mnuModem_Click() {
    mnuModem->setChecked(true);
    mnuSerial->setChecked(false);
    mnuTCP->setChecked(false);
    Globals::ConnectionType = 1;
}

void frmDownLoad::mnuCOM_Click(int index) {
    Globals::CommPort = index;
    // Also restores the tick when the current port is chosen again.
    for (int i = 1; i <= 4; ++i) mnuCOM[i]->setChecked(i == index);
}

void frmDownLoad::mnuDischarge_Click() {
    OstrelDischarge discharge(this);
    // A named object, so it lasts until the dialog below has ended.
    const BoxOnScreen onScreen(FromQString(discharge.windowTitle()), "the wands' discharge");
    // Blocks this window only: the main window's close still ends the program.
    FormBehavior::ExecKeepingCloses(discharge, this);
}

}  // namespace qv
