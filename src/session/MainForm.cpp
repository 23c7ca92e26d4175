#include "session/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <array>
#include <cstring>
#include <utility>

#include "core/ClockEntryCollection.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/EventLog.h"
#include "core/FormBehavior.h"
#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/LinePrinter.h"
#include "core/LogForm.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "core/UserLanguage.h"
#include "core/WidgetGeometry.h"
#include "core/frmAbout.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/StopSignals.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPort.h"
#include "records/TransferFiles.h"
#include "session/CommDisplay.h"
#include "session/ComSetup.h"
#include "session/ParameterFile.h"
#include "session/StatusLine.h"
#include "wand/OstrelLoad.h"

namespace qv {

using classlib::Variant;

namespace {

// Sizes in pixels of the bars and the labels the layout rules move.
constexpr int kPicture1Height = 44;
constexpr int kPicture2Height = 46;
constexpr int kStatusRowTop = 22;
constexpr int kStatusRowHeight = 20;
constexpr int kStatusLeft = 4;
constexpr int kVersionWidth = 80;
constexpr int kGaugeFrameWidth = 170;
// The first page of a printed communications window holds fewer lines: the header comes first.
constexpr int kFirstPageLines = 45;
constexpr int kPageLines = 55;

int ToPixels(int twips) {
    return twips / MainForm::kTwipsPerPixel;
}

int ToTwips(int pixels) {
    return pixels * MainForm::kTwipsPerPixel;
}

int32_t ErrorNumber(const std::exception& e) {
    if (auto runtime = dynamic_cast<const classlib::RuntimeError*>(&e)) return runtime->Number();
    if (auto general = dynamic_cast<const classlib::Exception*>(&e)) return general->HResult();
    return 0;
}

// A step of the load or unload that may fail on its own; true when it ran through.
template <class Step>
bool TryStep(Step step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setMinimumWidth(72);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

// The sixteen QBColor colours.
QColor QbColor(int number) {
    static constexpr std::array<QRgb, 16> kColors = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return QColor::fromRgb(kColors[static_cast<size_t>(number) & 15]);
}

void Fill(QLabel& light, int qbColor) {
    const QColor color = QbColor(qbColor);
    if (light.palette().color(QPalette::Window) == color) return;
    QPalette palette = light.palette();
    palette.setColor(QPalette::Window, color);
    light.setPalette(palette);
}

// A round light in the colour of its palette's window role: a colour change is a palette
// change and one paint, where a style sheet would polish the widget again each time.
class Light : public QLabel {
  public:
    using QLabel::QLabel;

    // The colour is taken at the next turn of the loop, when Qt paints: a light set and
    // set back before it (a send that leaves the port at once, twice per poll of a
    // host) was never to be seen, and costs neither a palette change nor a paint.
    void Show(int qbColor) {
        wanted_ = qbColor;
        if (pending_) return;
        pending_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QLabel::event(event);
        pending_ = false;
        Fill(*this, wanted_);
        return true;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x40, 0x40, 0x40));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

  private:
    int wanted_ = MainForm::kLightAtRest;
    bool pending_ = false;
};

QLabel* MakeLight(QWidget* parent, const char* name) {
    auto* light = new Light(parent);
    light->setObjectName(name);
    light->setFixedSize(12, 12);
    return light;
}

QAction* MakeAction(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QMenu* MakeMenu(QWidget* parent, const char* name, const char* caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(name);
    return menu;
}

// The status window is made as a StatusLine.
StatusLine& AsStatusLine(QLabel& label) {
    return static_cast<StatusLine&>(label);
}

std::string ExecutableName() {
    return FromQString(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

// Lines of a text cut at CR LF, CR or LF.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// Position of the count-th CR at or after from; npos when there are fewer.
size_t NthCarriageReturn(const std::string& text, size_t from, int count) {
    size_t at = from;
    for (int found = 0; found < count; ++found) {
        at = text.find('\r', found == 0 ? at : at + 1);
        if (at == std::string::npos) return at;
    }
    return at;
}

// A session runs inside its button's or menu's handler: what it throws is reported, never
// passed on through Qt, which would end the program.
template <class Sender, class Signal>
void ConnectGuarded(MainForm& form, Sender* sender, Signal signal, void (MainForm::*handler)()) {
    QObject::connect(sender, signal, &form, [&form, handler] { events::RunGuarded([&] { (form.*handler)(); }); });
}

// Runs a window modally until it is hidden or deleted.
class QuitOnHide : public QObject {
  public:
    explicit QuitOnHide(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) loop_.quit();
        return false;
    }

  private:
    QEventLoop& loop_;
};

// A window without a parent blocks no other (FormBehavior::ExecKeepingCloses):
// the main window's close still reaches the program and closes it as a stop.
void RunModal(QWidget& window) {
    const bool parentless = !window.parentWidget();
    const BoxOnScreen onScreen(FromQString(window.windowTitle()), FromQString(window.objectName()));
    if (auto* dialog = qobject_cast<QDialog*>(&window)) {
        if (parentless) {
            FormBehavior::ExecKeepingCloses(*dialog, QApplication::activeWindow());
        } else {
            dialog->exec();
        }
        return;
    }
    QPointer<QWidget> alive(&window);
    window.setWindowModality(parentless ? Qt::WindowModal : Qt::ApplicationModal);
    std::optional<InputOnlyTo> input;
    if (parentless) input.emplace(window);
    QEventLoop loop;
    QuitOnHide watcher(loop);
    window.installEventFilter(&watcher);
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window.show();
    if (window.isVisible()) loop.exec();
    if (alive) window.removeEventFilter(&watcher);
}

}  // namespace

MainForm& MainForm::Instance() {
    static QPointer<MainForm> instance;
    if (!instance) instance = new MainForm;
    return *instance;
}

MainForm::MainForm(std::unique_ptr<serial::ISerialPort> port) : port_(std::move(port)) {
    if (!port_) {
        port_ = std::make_unique<serial::SerialPort>(
            [](int number) { return registry::DevicePathForPort(number); });
    }
    setObjectName("MainForm");
    ParameterFilePath = ParameterFile::DefaultPath();
    BuildControls();
    BuildMenus();
    resize(820, 560);
}

MainForm::~MainForm() {
    if (MainWindow::Get() == this) MainWindow::Register(nullptr);
}

void MainForm::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("central");
    setCentralWidget(central);

    Picture1 = new QWidget(central);
    Picture1->setObjectName("Picture1");
    AutoDialButton = MakeButton(Picture1, "AutoDialButton", "&Auto");
    CallButton = MakeButton(Picture1, "CallButton", "&Call");
    HostBeginButton = MakeButton(Picture1, "HostBeginButton", "&Host");
    EndButton = MakeButton(Picture1, "EndButton", "&End");
    SetupButton = MakeButton(Picture1, "SetupButton", "&Setup");
    LogButton = MakeButton(Picture1, "LogButton", "&Log");
    ExitButton = MakeButton(Picture1, "ExitButton", "E&xit");
    // Exit stops whatever runs, a wand download or a box included.
    FormBehavior::TakesInputAlways(*ExitButton);
    SendLabel = MakeLabel(Picture1, "SendLabel", "SD");
    SendLight = MakeLight(Picture1, "SendLight");
    ReceiveLabel = MakeLabel(Picture1, "ReceiveLabel", "RD");
    ReceiveLight = MakeLight(Picture1, "ReceiveLight");
    auto* buttons = new QHBoxLayout(Picture1);
    buttons->setContentsMargins(6, 6, 10, 6);
    for (QPushButton* button : {AutoDialButton, CallButton, HostBeginButton, EndButton})
        buttons->addWidget(button);
    buttons->addSpacing(16);
    for (QPushButton* button : {SetupButton, LogButton, ExitButton}) buttons->addWidget(button);
    buttons->addStretch();
    for (QWidget* light : {static_cast<QWidget*>(SendLabel), static_cast<QWidget*>(SendLight),
                           static_cast<QWidget*>(ReceiveLabel), static_cast<QWidget*>(ReceiveLight)})
        buttons->addWidget(light);
    Fill(*SendLight, kLightAtRest);
    Fill(*ReceiveLight, kLightAtRest);
    // Nothing to end until a session runs.
    EndButton->setEnabled(false);

    Comm1Display = new CommDisplay(central);
    Comm1Display->setObjectName("Comm1");

    Picture2 = new QWidget(central);
    Picture2->setObjectName("Picture2");
    ErrorLabel = MakeLabel(Picture2, "ErrorLabel", kErrorText);
    ErrorLabel->setStyleSheet("color: #800000; font-weight: bold;");
    ErrorLabel->move(kStatusLeft, 2);
    ErrorLabel->adjustSize();
    ErrorLabel->hide();
    StatusWindow = new StatusLine(Picture2);
    StatusWindow->setObjectName("StatusWindow");
    StatusWindow->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusWindow->setGeometry(kStatusLeft, kStatusRowTop, 400, kStatusRowHeight);
    Version = MakeLabel(Picture2, "Version", "");
    Version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Version->setGeometry(600, kStatusRowTop, kVersionWidth, kStatusRowHeight);

    PctCompleteFrame = new QFrame(Picture2);
    PctCompleteFrame->setObjectName("PctCompleteFrame");
    PctCompleteFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // During an import the frame stands over the version label.
    PctCompleteFrame->setAutoFillBackground(true);
    PctCompleteFrame->setGeometry(420, kStatusRowTop - 1, kGaugeFrameWidth, kStatusRowHeight + 2);
    Gauge1 = new QProgressBar(PctCompleteFrame);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setTextVisible(false);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    PctComplete = MakeLabel(PctCompleteFrame, "PctComplete", "0%");
    PctComplete->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* gauge = new QHBoxLayout(PctCompleteFrame);
    gauge->setContentsMargins(3, 2, 3, 2);
    gauge->addWidget(Gauge1, 1);
    gauge->addWidget(PctComplete);
    PctCompleteFrame->hide();

    connect(Gauge1, &QProgressBar::valueChanged, this, [this] { Gauge1_Change(); });
    const auto on = [this](QPushButton* button, void (MainForm::*handler)()) {
        ConnectGuarded(*this, button, &QPushButton::clicked, handler);
    };
    on(AutoDialButton, &MainForm::AutoDialButton_Click);
    on(CallButton, &MainForm::CallButton_Click);
    on(HostBeginButton, &MainForm::HostBeginButton_Click);
    on(EndButton, &MainForm::EndButton_Pressed);
    on(SetupButton, &MainForm::SetupButton_Click);
    on(LogButton, &MainForm::LogButton_Click);
    on(ExitButton, &MainForm::ExitButton_Click);
}

void MainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MenuBar");

    MenuFile = MakeMenu(bar, "MenuFile", "&File");
    MenuPrint = MakeAction(MenuFile, "MenuPrint", "&Print Comm Window");
    MenuExit = MakeAction(MenuFile, "MenuExit", "E&xit");

    MenuSetup = MakeMenu(bar, "MenuSetup", "&Setup");
    MenuSession = MakeAction(MenuSetup, "MenuSession", "Sessio&n...");
    mnuPellium = MakeMenu(MenuSetup, "mnuPellium", "Pellium");
    MenuSetup->addMenu(mnuPellium);
    mnuSetPrompts = MakeAction(mnuPellium, "mnuSetPrompts", "Prompts...");
    mnuClkUpdt = MakeAction(mnuPellium, "mnuClkUpdt", "Update Clock");
    mnuDatRecv = MakeAction(mnuPellium, "mnuDatRecv", "Recover Data");
    mnuRemModem = MakeAction(mnuPellium, "mnuRemModem", "Remote Modem");
    mnuATS = MakeAction(MenuSetup, "mnuATS", "&ATS Configuration");
    mnuFP = MakeAction(MenuSetup, "mnuFP", "Fingerprint &Configuration");

    MenuHelp = MakeMenu(bar, "MenuHelp", "&Help");
    MenuContents = MakeAction(MenuHelp, "MenuContents", "&Contents");
    MenuAbout = MakeAction(MenuHelp, "MenuAbout", "&About");

    for (QMenu* menu : {MenuFile, MenuSetup, MenuHelp}) bar->addMenu(menu);

    // The wand download reads the two check marks; they start unchecked and are not stored.
    // A click flips a checkable action by itself.
    mnuClkUpdt->setCheckable(true);
    mnuDatRecv->setCheckable(true);

    const auto on = [this](QAction* action, void (MainForm::*handler)()) {
        ConnectGuarded(*this, action, &QAction::triggered, handler);
    };
    on(MenuPrint, &MainForm::MenuPrint_Click);
    on(MenuExit, &MainForm::MenuExit_Click);
    on(MenuSession, &MainForm::MenuSession_Click);
    on(mnuSetPrompts, &MainForm::mnuSetPrompts_Click);
    on(mnuRemModem, &MainForm::mnuRemModem_Click);
    on(mnuATS, &MainForm::mnuATS_Click);
    on(mnuFP, &MainForm::mnuFP_Click);
    on(MenuContents, &MainForm::MenuContents_Click);
    on(MenuAbout, &MainForm::MenuAbout_Click);
}

void MainForm::SetWindowFactory(const std::string& formName, WindowFactory factory) {
    factories_[formName] = std::move(factory);
}

QWidget* MainForm::OpenedWindow(const std::string& formName) const {
    const auto found = opened_.find(formName);
    if (found == opened_.end() || !found->second || !found->second->isVisible()) return nullptr;
    return found->second;
}

// --- life cycle ---

void MainForm::BeginStartUp() {
    startUpStop_ = 0;
    MessageBox::Resume();
    // Made afresh for each start: a handler another window of this process
    // installed meanwhile (tests) may have taken the signals from the old one.
    stopSignals_.reset();
    ServeStopSignals();
}

void MainForm::TakeWaitingStop() {
    if (stopSignals_) stopSignals_->DeliverPending();
}

void MainForm::ServeStopSignals() {
    if (stopSignals_) return;
    stopSignals_ = std::make_unique<events::StopSignals>();
    stopSignals_->Received.Connect([this](int signal) { StopSignal_Received(signal); });
}

void MainForm::Show() {
    // The load shows the window, unless a stop during it closed the window again.
    if (!loaded_) {
        Form_Load();
        return;
    }
    show();
}

void MainForm::Form_Load() {
    // Before the checks below, whose boxes wait for a click.
    TryStep([&] { ServeStopSignals(); });
    loaded_ = true;
    loading_ = true;
    // A window loaded again (after an unload in this process) is no longer closing.
    SessionState::mUnloading = false;
    if (!startUpStop_) MessageBox::Resume();
    if (stopSignals_) stopSignals_->EndOnNextSignal(false);
    MainWindow::Register(this);
    events::SetFailureSink([this](const std::exception& failure) { HandlerFailed(failure); });
    TryStep([&] { SetTitle(); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TryStep([&] { WidgetGeometry::Center(*this); });
    TryStep([&] {
        Comm1Display->SetText("");
        AsStatusLine(*StatusWindow).SetCaption("");
    });
    std::string companyName;
    TryStep([&] { companyName = ParameterFile::Read(ParameterFilePath); });
    // The setup window offers the parameter file's destination, not the last caller's company.
    ComSetup::DestinationCompany = companyName;
    TryStep([&] {
        if (companyName.empty()) return;
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany(companyName);
        Globals::CompanyClockName = Globals::CurrentCompany->ClockName();
    });
    // "BADPUNCH.TXT" cannot be opened: nothing is said; the writes to it fail later.
    // The number is kept only once open, or a punch file given it later would take bad punches.
    Globals::BadPunchFileNumber = 0;
    TryStep([&] { Globals::BadPunchFileNumber = Transfer::OpenBadPunchFile(); });
    OpenLogDatabase();
    TryStep([&] { Globals::WriteEventLog("Open: " + FromQString(Version->text()), "tclog.mdb"); });
    TryStep([&] {
        const std::string damage = ParameterFile::Damage();
        if (damage.empty()) return;
        LogLine(damage);
        Globals::WriteEventLog("System Error", damage);
    });
    QApplication::restoreOverrideCursor();
    TryStep([&] { UserLanguage::Instance().LoadMainForm(*this); });
    show();
    repaint();
    mClocksToPoll = Globals::ClocksToPoll;
    TakeWaitingStop();
    loading_ = false;
    // A stop during the load closes the window now, with its row and "Close".
    if (const int signal = std::exchange(startUpStop_, 0)) StopSignal_Received(signal);
}

void MainForm::OpenLogDatabase() {
    try {
        const auto folder = classlib::Paths::FromStored(Globals::ProgramDirectory);
        auto db = EventLog::OpenDatabase(classlib::Paths::Combine(folder, "TCLOG.MDB"));
        Globals::LogRecordset = db->OpenRecordset("LogTable", dao::RecordsetType::Table);
        Globals::LogDatabase = std::move(db);
    } catch (const std::exception& e) {
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        MessageBox::Show(" Error " + std::to_string(ErrorNumber(e)) + " " + e.what(), MessageBox::Critical,
                         " Could Not Access TCLOG.MDB Log File.");
    }
}

void MainForm::Form_Resize() {
    // The rules take 700 twips down and 100 across for what surrounds a form's inside: title bar,
    // menu bar and borders. The central area has none of them, so they are added back; otherwise
    // an empty band would stand between the display and the status bar.
    const QWidget* area = centralWidget();
    Form_Resize(ToTwips(area->width()) + 100, ToTwips(area->height()) + 700);
}

void MainForm::Form_Resize(int widthTwips, int heightTwips) {
    if (heightTwips <= 1000) return;
    const int top = ToTwips(Picture1->height());
    const int height = heightTwips - top - ToTwips(Picture2->height()) - 700;
    Comm1Display->setGeometry(0, ToPixels(top), std::max(0, ToPixels(widthTwips - 100)),
                              std::max(0, ToPixels(height)));
    const int versionWidth = ToTwips(Version->width());
    Version->move(ToPixels(widthTwips - versionWidth - 300), Version->y());
    const int statusWidth = widthTwips - ToTwips(StatusWindow->x()) - versionWidth - 400;
    StatusWindow->resize(std::max(0, ToPixels(statusWidth)), StatusWindow->height());
}

void MainForm::PlaceBars() {
    QWidget* area = centralWidget();
    Picture1->setGeometry(0, 0, area->width(), kPicture1Height);
    Picture2->setGeometry(0, std::max(0, area->height() - kPicture2Height), area->width(), kPicture2Height);
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The bars keep to the top and the bottom whatever the size, as aligned picture boxes do.
    PlaceBars();
    Form_Resize();
}

void MainForm::Form_QueryUnload() {
    // The fingerprint family's hidden control window goes with the main window; it has none yet.
}

void MainForm::RaiseStopFlags() {
    SessionState::mAutoEnd = false;
    SessionState::mAutoStartActive = false;
    SessionState::mStopSession = true;
    SessionState::mAbortCall = true;
    SessionState::mUnloading = true;
}

void MainForm::CloseOtherWindows() {
    MessageBox::StopAll();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->reject();
        } else {
            window->close();
        }
    }
}

void MainForm::Form_Unload() {
    // A second close while the first waits for the session to return: the stop stands.
    if (unloading_) {
        RaiseStopFlags();
        return;
    }
    unloading_ = true;
    // Nothing is left to serve a further stop signal: it ends the process at once.
    if (stopSignals_) stopSignals_->EndOnNextSignal(true);
    bool running = port_->PortOpen() || SessionState::mAutoStartActive || EndButton->isEnabled();
    TryStep([&] { running = running || (hooks_.SessionRunning && hooks_.SessionRunning()); });
    // A wand download of the Prompts window is a session too; its row names
    // who stopped it, so it hears that before the program's stop.
    const std::string by = !stopSignal_.empty() ? stopSignal_ : exitClicked_ ? "Exit" : "the close of the main window";
    SessionState::mStopBy = by;
    bool downloading = false;
    TryStep([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* download = dynamic_cast<OstrelLoad*>(window);
            if (!download || !download->Running()) continue;
            download->Cancel(by);
            downloading = true;
        }
    });
    // The window's close box stops a session as a stop signal does, and says so as it does.
    if ((running || downloading) && !exitClicked_)
        TryStep([&] { Globals::WriteEventLog("Window closed", "the running session was stopped"); });
    // Every wait returns from here on, whatever family runs, port open or not;
    // a box or a modal window the session waits on is closed.
    RaiseStopFlags();
    TryStep([&] { CloseOtherWindows(); });
    TryStep([&] {
        if (running) EndButton_Click();
    });
    // A close comes inside a session's wait, and that session still holds its
    // poll list, host manager, event log and files: they go once it has returned.
    events::WhenUnwound([this] { FinishUnload(); });
}

void MainForm::FinishUnload() {
    try {
        // End's clean-up, or a loop on its way out, may have cleared some.
        RaiseStopFlags();
        // Session objects go now, not from a static destructor after the window.
        if (hooks_.DisposeSessions) hooks_.DisposeSessions();
        // The sessions are over: what is left is the close of the program's
        // own files (the log's last rows and checkpoint), bounded by the
        // stop's time as a whole.
        const classlib::WaitScope teardown("MainForm::FinishUnload (the program's files)", true);
        Globals::ClockName.clear();
        // The start-up import stops at its next record, after the log is closed: its row is written here.
        if (BatchImport::RecoveryRunning)
            Globals::WriteEventLog("Unfinished import stopped by the close",
                                   "the punch files not yet imported are imported at the next start");
        Globals::WriteEventLog("Close", "tclog.mdb");
        EventLog::Flush();
        if (Globals::LogRecordset) Globals::LogRecordset->Close();
        Globals::LogRecordset.reset();
        if (Globals::LogDatabase) Globals::LogDatabase->Close();
        Globals::LogDatabase.reset();
        if (hooks_.UnloadTermPoll) hooks_.UnloadTermPoll();
        CompanyFactory::Instance().Dispose();
    } catch (const std::exception& e) {
        // The first failure ends the sequence; the files are closed in any case.
        StepErrors::Trace("Close", e);
    }
    classlib::TextFile::CloseAll();
    events::SetFailureSink(nullptr);
    loaded_ = false;
    unloading_ = false;
    stopSignal_.clear();
    if (MainWindow::Get() == this) MainWindow::Register(nullptr);
    if (closeWhenUnloaded_) {
        closeWhenUnloaded_ = false;
        close();
    }
    if (Unloaded) Unloaded();
}

void MainForm::HandlerFailed(const std::exception& failure) {
    const std::string clock = Globals::ClockName.empty() ? std::string("no clock") : Globals::ClockName;
    const std::string text =
        classlib::CompositeFormat("System error ({0}): {1} {2}", clock, ErrorNumber(failure), failure.what());
    TryStep([&] { LogLine("{0} " + text, classlib::Now()); });
    TryStep([&] { ShowError(); });
    TryStep([&] { Globals::WriteEventLog("System Error", text); });
    // End is enabled while a session or an automatic start runs: that session ends here.
    if (EndButton->isEnabled()) TryStep([&] { EndButton_Click(); });
}

void MainForm::closeEvent(QCloseEvent* event) {
    if (loaded_ && !unloading_) {
        TryStep([&] { Form_QueryUnload(); });
        Form_Unload();
    }
    // The window stays while a session on its way out still writes to it; the unload closes it.
    if (unloading_) {
        closeWhenUnloaded_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void MainForm::ExitButton_Click() {
    const bool outer = std::exchange(exitClicked_, true);
    close();
    exitClicked_ = outer;
}

void MainForm::StopSignal_Received(int signal) {
    // Before the window has loaded, or while it loads: the start-up ends at
    // its next step, and a box that waits for a click closes.
    if (!loaded_ || loading_) {
        if (!startUpStop_) startUpStop_ = signal;
        MessageBox::StopAll();
        return;
    }
    const char* name = sigabbrev_np(signal);
    classlib::NoteStopHeard(EventLog::RowsAdded());
    stopSignal_ = std::string("SIG") + (name ? name : "?");
    TryStep([&] { Globals::WriteEventLog("Stop signal", stopSignal_); });
    ExitButton_Click();
}

void MainForm::Gauge1_Change() {
    if (Gauge1->maximum() == 0) return;
    const double percent = classlib::RoundHalfEven(Gauge1->value() * 100.0 / Gauge1->maximum());
    PctComplete->setText(QString::number(static_cast<long long>(percent)) + "%");
    events::DoEvents();
}

// --- status output ---

void MainForm::LogLine(const std::string& format, const std::vector<Variant>& values) {
    if (values.empty()) {
        WriteScreen(format + "\r\n", {});
        return;
    }
    std::vector<Variant> args{Variant(format)};
    args.insert(args.end(), values.begin(), values.end());
    WriteFormattedLine(args);
}

void MainForm::WriteFormattedLine(const std::vector<Variant>& args) {
    if (args.empty()) {
        WriteScreen("\r\n", {});
        return;
    }
    const std::vector<Variant> values(args.begin() + 1, args.end());
    WriteScreen(classlib::CompositeFormatList(classlib::CStr(args.front()), values) + "\r\n", {});
}

void MainForm::WriteScreen(const std::string& text, const std::vector<Variant>& values) {
    const std::string shown = values.empty() ? text : classlib::CompositeFormatList(text, values);
    AppendDisplay(shown);
    Globals::WriteScreenLog(shown);
}

void MainForm::ShowError() {
    ErrorLabel->show();
}

void MainForm::ClearError() {
    ErrorLabel->hide();
}

void MainForm::SetTitle() {
    helpFile_ = kHelpFile;
    setWindowTitle(ToQString(Caption(ExecutableName())));
    Version->setText(ToQString(VersionText()));
}

std::string MainForm::VersionText() {
    // The about box shows the same numbers after "Version ".
    const std::string text = frmAbout::VersionText();
    const std::string prefix = "Version ";
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

std::string MainForm::Caption(const std::string& executableName) {
    const std::string caption = "Quorivel Communications v" + VersionText();
    if (QString::fromStdString(executableName).compare("QVComm", Qt::CaseInsensitive) == 0) return caption;
    return caption + "   (" + executableName + ")";
}

void MainForm::MenuPrint_Click() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        LinePrinter printer;
        printer.PrintLine("Page 1");
        printer.PrintLine();
        printer.PrintLine(FromQString(windowTitle()));
        printer.PrintLine("Connection Log: " + classlib::CStr(Variant(classlib::Now())));
        printer.PrintLine();
        printer.PrintLine("Com port: " + std::to_string(Globals::CommPort));
        // The line's own settings, also on RS-485: that line runs at 9600, not 19200.
        printer.PrintLine("Com Settings: " + port_->Settings());
        const char* type = Globals::ConnectionType == 1   ? "Modem"
                           : Globals::ConnectionType == 2 ? "Serial"
                                                          : "LAN";
        printer.PrintLine(std::string("Com Type: ") + type);
        printer.PrintLine(std::string("Data Clock Type: ") + (Globals::TerminalType == 1 ? "ZON" : "ATS"));
        printer.PrintLine("Version Control: " + Globals::VersionControl);
        if (Globals::ConnectionType == 1) printer.PrintLine("Initialization String: " + Globals::InitString);
        printer.PrintLine();
        printer.PrintLine();

        // Pages are cut at carriage returns; a later page begins with the line end where the
        // previous one stopped.
        const std::string text = Comm1Display->HistoryText() + Comm1Display->Text();
        size_t start = 0;
        size_t end = NthCarriageReturn(text, 0, kFirstPageLines);
        for (int page = 1;; ++page) {
            if (page > 1) {
                printer.NewPage();
                printer.PrintLine("Page " + std::to_string(page));
                printer.PrintLine();
            }
            const std::string piece =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (const std::string& line : SplitLines(piece)) printer.PrintLine(line);
            if (end == std::string::npos) break;
            // What is left after the last cut may be only the last line end: no page for it.
            if (text.find_first_not_of("\r\n", end) == std::string::npos) break;
            start = end;
            end = NthCarriageReturn(text, start + 1, kPageLines);
        }
        printer.EndDoc();
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        MessageBox::Show(std::string("There was a problem printing to your printer.") + "\r\n" + e.what());
    }
}

void MainForm::MenuContents_Click() {
    ShowHelp(kHelpContents);
}

void MainForm::ShowHelp(int helpContext) {
    // A Windows help file has no viewer here and no topics: the desktop opens the file, if it can.
    const auto folder = classlib::Paths::FromStored(Globals::ProgramDirectory);
    const auto file = classlib::Paths::FindExisting(folder, helpFile_);
    if (!file || !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string()))))
        MessageBox::Show("The help file " + helpFile_ + " is not available.", MessageBox::Information);
}

void MainForm::DownloadWands() {
    if (const auto& download = SessionFamilies::Instance().DownloadWands) download();
}

bool MainForm::RecoverDataChecked() const {
    return mnuDatRecv->isChecked();
}

void MainForm::SetRecoverDataChecked(bool checked) {
    mnuDatRecv->setChecked(checked);
}

bool MainForm::UpdateClockChecked() const {
    return mnuClkUpdt->isChecked();
}

void MainForm::MenuAbout_Click() {
    frmAbout about;
    const BoxOnScreen onScreen(FromQString(about.windowTitle()), "the about box");
    FormBehavior::ExecKeepingCloses(about, this);
}

// --- control states ---

void MainForm::SetSendLight(int qbColor) {
    sendLight_ = qbColor;
    static_cast<Light*>(SendLight)->Show(qbColor);
}

void MainForm::SetSessionControlsEnabled(bool enabled) {
    for (QPushButton* button :
         {HostBeginButton, AutoDialButton, CallButton, SetupButton, ExitButton, LogButton})
        button->setEnabled(enabled);
    MenuSession->setEnabled(enabled);
    MenuExit->setEnabled(enabled);
}

bool MainForm::SessionControlsEnabled() const {
    return HostBeginButton->isEnabled();
}

void MainForm::SetEndButtonEnabled(bool enabled) {
    EndButton->setEnabled(enabled);
}

void MainForm::SetLogButtonEnabled(bool enabled) {
    LogButton->setEnabled(enabled);
}

void MainForm::SetBusyPointer(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void MainForm::BeginBatchProgress(int maximum) {
    Gauge1->setValue(0);
    Gauge1->setMaximum(std::max(0, maximum));
    statusWidth_ = StatusWindow->width();
    const int inner = ToTwips(width());
    const int frame = ToTwips(PctCompleteFrame->width());
    PctCompleteFrame->move(ToPixels(inner - frame - 300), PctCompleteFrame->y());
    const int status = inner - ToTwips(StatusWindow->x()) - frame - 400;
    StatusWindow->resize(std::max(0, ToPixels(status)), StatusWindow->height());
    PctCompleteFrame->raise();
    PctCompleteFrame->show();
}

void MainForm::EndBatchProgress() {
    Gauge1->setValue(Gauge1->maximum());
    PctCompleteFrame->hide();
    StatusWindow->resize(statusWidth_, StatusWindow->height());
}

// --- buttons and menus ---

// A session's import could meet the punch file the start-up recovery is
// importing, and store its punches twice: no session starts until it is over.
bool MainForm::RecoveryRefuses() {
    if (!BatchImport::RecoveryRunning) return false;
    const std::string text = "The recovery of unfinished imports is still running; try again when it is over.";
    SetStatusCaption(text);
    TryStep([&] { Globals::WriteEventLog("Not Available", text); });
    return true;
}

void MainForm::AutoDialButton_Click() {
    if (RecoveryRefuses()) return;
    if (hooks_.AutoDialButton_Click) hooks_.AutoDialButton_Click();
}

void MainForm::CallButton_Click() {
    if (RecoveryRefuses()) return;
    if (hooks_.CallButton_Click) hooks_.CallButton_Click();
}

void MainForm::HostBeginButton_Click() {
    if (RecoveryRefuses()) return;
    if (hooks_.HostBeginButton_Click) hooks_.HostBeginButton_Click();
}

void MainForm::EndButton_Click() {
    if (hooks_.EndButton_Click) {
        hooks_.EndButton_Click();
        return;
    }
    TryStep([&] {
        if (port_->PortOpen()) port_->SetPortOpen(false);
    });
}

void MainForm::EndButton_Pressed() {
    SessionState::mEndPressed = true;
    EndButton_Click();
}

void MainForm::Automate() {
    if (hooks_.Automate) {
        hooks_.Automate();
    } else if (!SessionState::mUnloading) {
        SetStatusCaption(kIdlePrompt);
    }
}

void MainForm::SetupButton_Click() {
    ShowForm("ComSetup", true, true);
}

void MainForm::LogButton_Click() {
    RunModal(LogForm::Instance());
}

void MainForm::mnuSetPrompts_Click() {
    ShowForm("frmDownLoad", false, false);
}

void MainForm::mnuClkUpdt_Click() {
    mnuClkUpdt->trigger();
}

void MainForm::mnuDatRecv_Click() {
    mnuDatRecv->trigger();
}

void MainForm::mnuRemModem_Click() {
    ShowForm("ModemSetup", false, false);
}

void MainForm::mnuATS_Click() {
    ShowForm("ATSConfiguration", false, true);
}

void MainForm::mnuFP_Click() {
    ShowForm(Globals::TerminalType == 5 ? "ZKConfiguration" : "frmAnvizUtilities", false, true);
}

void MainForm::ShowForm(const std::string& formName, bool modal, bool owned) {
    const auto factory = factories_.find(formName);
    if (factory == factories_.end() || !factory->second) return;
    QPointer<QWidget>& window = opened_[formName];
    if (window && !modal) {
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    // A modal window is nobody's child: it blocks no window (RunModal).
    owned = owned && !modal;
    window = factory->second(owned ? this : nullptr);
    if (!window) return;
    if (owned && window->parent() != this) window->setParent(this, window->windowFlags() | Qt::Window);
    if (!modal) {
        window->show();
        return;
    }
    RunModal(*window);
    if (window) window->deleteLater();
}

// --- IMainWindow ---

void MainForm::AppendDisplay(const std::string& text) {
    Comm1Display->Append(text);
}

bool MainForm::IsShown() const {
    return isVisible();
}

std::string MainForm::StatusCaption() const {
    return AsStatusLine(*StatusWindow).Caption();
}

void MainForm::SetStatusCaption(const std::string& caption) {
    AsStatusLine(*StatusWindow).SetCaption(caption);
}

void MainForm::RepaintStatus() {
    // SetStatusCaption has painted it, or will within StatusLine::kPaintMs.
}

void MainForm::OpenFile() {
    if (hooks_.OpenFile) hooks_.OpenFile();
}

void MainForm::ClearDisplay() {
    Comm1Display->SetText("");
}

void MainForm::EndCall() {
    if (hooks_.EndCall) hooks_.EndCall();
}

void MainForm::CommPut(const std::string& text) {
    if (hooks_.CommPut) {
        hooks_.CommPut(text);
    } else {
        port_->Output(text);
    }
}

std::string MainForm::CommGet() {
    return hooks_.CommGet ? hooks_.CommGet() : port_->Input();
}

std::string MainForm::CommGetText(int waitMs, int count) {
    if (hooks_.CommGetText) return hooks_.CommGetText(waitMs, count);
    if (count > 0) port_->SetInputLen(count);
    return port_->ReadText();
}

void MainForm::InitModem() {
    if (hooks_.InitModem) hooks_.InitModem();
}

void MainForm::ResetModem() {
    if (hooks_.ResetModem) hooks_.ResetModem();
}

void MainForm::SendBatchToDatabase() {
    if (hooks_.SendBatchToDatabase) hooks_.SendBatchToDatabase();
}

void MainForm::DeleteHistoryFiles(const std::string& folder) {
    if (hooks_.DeleteHistoryFiles) hooks_.DeleteHistoryFiles(folder);
}

IPollList* MainForm::PollListGrid() {
    return hooks_.PollListGrid ? hooks_.PollListGrid() : nullptr;
}

EventSchedule* MainForm::Schedule() {
    return hooks_.Schedule ? hooks_.Schedule() : nullptr;
}

// --- IMainView ---

void MainForm::WriteLine(const std::vector<Variant>& values) {
    WriteFormattedLine(values);
}

void MainForm::WriteText(const std::string& text, const std::vector<Variant>& values) {
    WriteScreen(classlib::CompositeFormatList(text, values), {});
}

void MainForm::UpdateProgress(int32_t value) {
    // A value the gauge refuses leaves it as it was.
    if (value < Gauge1->minimum() || value > Gauge1->maximum()) return;
    // A step forward that changes no percent shown is passed over: every change repaints the
    // gauge and yields, which cost a batch of thousands of records more than the records did.
    const auto percent = [&](int v) { return classlib::RoundHalfEven(v * 100.0 / Gauge1->maximum()); };
    if (Gauge1->value() >= Gauge1->minimum() && value > Gauge1->value() && value < Gauge1->maximum() &&
        percent(value) == percent(Gauge1->value()))
        return;
    Gauge1->setValue(value);
}

}  // namespace qv
