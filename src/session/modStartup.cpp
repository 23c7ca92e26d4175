#include "session/modStartup.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QTimer>
#include <signal.h>
#include <chrono>
#include <optional>
#include <memory>

#include "core/BatchImport.h"
#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/DebugLog.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "core/StepErrors.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/StopSignals.h"
#include "platform/events/Timer.h"
#include "platform/registry/Registry.h"
#include "core/SessionState.h"
#include "session/MainForm.h"
#include "session/SessionWiring.h"
#include "records/TransferCallGroup.h"

namespace qv {

namespace {

struct Workgroup {
    std::string systemDb;
    std::string user;
    std::string password;
};

// Fusion draws a scroll bar's handle lighter than its groove: at the bottom of
// a long text the bare groove above reads as the thumb at the top. The handle
// is drawn darker than the groove, with an outline; the rest stays Fusion's.
class ScrollBarStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarSlider)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider rest = *bar;
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (handle.isEmpty()) return;
        const bool active =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_Sunken | State_MouseOver));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(bar->palette.color(QPalette::Dark).darker(120));
        painter->setBrush(bar->palette.color(active ? QPalette::Dark : QPalette::Mid));
        painter->drawRoundedRect(QRectF(handle).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        painter->restore();
    }
};

Workgroup& TheWorkgroup() {
    static Workgroup workgroup;
    return workgroup;
}

void MaskStopSignals(int how) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : events::StopSignals::kSignals) sigaddset(&stops, signal);
    pthread_sigmask(how, &stops, nullptr);
}

// The stop sweep's End and close (see WaitCount.h), posted: they come from
// the loop as a click does, never inside the wait that raised them. After End
// the program stays open a while before Exit (ExitOnceQuiet).
void ServeWaitStops(MainForm& form) {
    classlib::SetWaitStopper([&form](classlib::StopHow how) {
        QTimer::singleShot(0, &form, [&form, how] {
            classlib::NoteStopHeard(EventLog::RowsAdded());
            if (how == classlib::StopHow::Close) {
                form.close();
                return;
            }
            form.EndButton_Pressed();
            modStartup::ExitOnceQuiet(form);
        });
    });
}

// The program's exit: the sessions' objects are freed (a window's grid closes
// its database), a stop's teardown, bounded by the stop's time as a whole.
void Detach() {
    const classlib::WaitScope exiting("modStartup::Detach (the program's exit)", true);
    SessionWiring::Detach();
}

}  // namespace

void modStartup::ExitOnceQuiet(MainForm& form) {
    // Each turn of the loop in the quiet time moves the clock this far: ten
    // seconds of the program's time pass in some twenty turns.
    static constexpr auto kStep = std::chrono::milliseconds(500);
    auto quietUntil = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    auto* idle = new QTimer(&form);
    QObject::connect(idle, &QTimer::timeout, &form, [&form, idle, quietUntil] {
        // A modal window keeps End out of reach, and the session from its end: Exit closes it.
        if (QApplication::activeModalWidget()) {
            idle->deleteLater();
            form.ExitButton_Click();
            return;
        }
        if (QThread::currentThread()->loopLevel() < 1 || events::HandlerDepth() > 0) return;
        auto& clock = classlib::TheClock();
        if (!*quietUntil) {
            classlib::NoteQuietAfterEnd();
            *quietUntil = clock.SteadyNow() + std::chrono::seconds(kQuietAfterEndSeconds);
        }
        if (clock.SteadyNow() < **quietUntil) {
            classlib::RunClockAhead(kStep);
            // What falls due in the time the clock moved on comes now.
            events::Timer::FireDue();
            return;
        }
        idle->deleteLater();
        form.ExitButton_Click();
    });
    idle->start(10);
}

void modStartup::SetUpApplication(const char* version) {
    QCoreApplication::setApplicationName("QVComm");
    QCoreApplication::setApplicationVersion(version);
    // The main window's unload ends the program, also while other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window's scroll bars: the style chosen so far, its handle drawn darker.
    if (!dynamic_cast<ScrollBarStyle*>(QApplication::style()))
        QApplication::setStyle(new ScrollBarStyle(QApplication::style()->name()));
}

void modStartup::HoldStopSignals() {
    MaskStopSignals(SIG_BLOCK);
}

int modStartup::Main() {
    MainForm& form = MainForm::Instance();
    try {
        // Served from here on, the stop held back since main began too.
        form.BeginStartUp();
        MaskStopSignals(SIG_UNBLOCK);
        LoadProgramDirectory();
        InitDatabaseEngine();
        InitCompanyFactory();
        LoadClockList();
    } catch (const std::exception& e) {
        MaskStopSignals(SIG_UNBLOCK);
        MessageBox::Show(std::string("The program could not start.") + "\r\n" + e.what(),
                         MessageBox::Critical, "Quorivel Communications");
        // A stop closed the box: the program ends as asked.
        return form.StartUpStopped() ? 0 : 1;
    }
    // A stop that came meanwhile: the window does not open, nothing is written.
    form.TakeWaitingStop();
    if (form.StartUpStopped()) return 0;
    Transfer::RegisterBatchImport();
    SessionWiring::Attach(form);
    ServeWaitStops(form);
    form.Show();
    // The window's first paint (a fresh store, its fonts) is not left to the
    // first wait of a session, where a stop's End would wait on it.
    if (form.IsLoaded()) events::Paint();
    // Closed at the end of its load, by a stop that came during it or its paint.
    if (!form.IsLoaded()) {
        Detach();
        return 0;
    }
    // After the window's load has opened the event log: a bad line is written there.
    StepErrors::Quietly("RSI Departments", [] { RsiDepartments::Instance().Load(); });
    // Punch files whose call or import a kill or power cut interrupted. A stop
    // or a close meanwhile waits for it to stop at its next record (it writes
    // its own row then): the unload must not close the files under it.
    {
        events::HandlerScope recovery;
        try {
            if (BatchImport::FinishInterrupted) BatchImport::FinishInterrupted(form);
        } catch (const std::exception& e) {
            Globals::WriteEventLog("Unfinished imports not checked", e.what());
        }
    }
    // A stop during the recovery, or one that came meanwhile, begins no automatic
    // start; nor does End that stopped the recovery: the rest waits for a session
    // the user starts.
    form.TakeWaitingStop();
    if (form.IsLoaded() && !form.IsUnloading() && !SessionState::mEndPressed)
        events::RunGuarded([&] { form.Automate(); });
    // The window may have been closed while the automatic start ran.
    if (!form.IsLoaded()) {
        Detach();
        return 0;
    }
    // Unloading the main window ends the program, also while other windows are open.
    form.Unloaded = [] { QCoreApplication::exit(0); };
    const int code = QApplication::exec();
    form.Unloaded = nullptr;
    Detach();
    return code;
}

void modStartup::LoadProgramDirectory() {
    Globals::ProgramDirectory = MyStatic::InstallInformation().ProgramDirectory();
}

void modStartup::InitDatabaseEngine() {
    const registry::Registry registry;
    const auto folder = classlib::Paths::FromStored(MyStatic::InstallInformation().DataDirectory());
    Workgroup& workgroup = TheWorkgroup();
    workgroup.systemDb = registry.GetString(kEngineKey, "SystemDB",
                                            classlib::Paths::Combine(folder, kWorkgroupFileName).string());
    workgroup.user = registry.GetString(kEngineKey, "DefaultUser", "Quorivel");
    workgroup.password = registry.GetString(kEngineKey, "DefaultPassword", "71kex");
    DebugLog::AddSecret(workgroup.password);
}

void modStartup::InitCompanyFactory() {
    const auto folder = classlib::Paths::FromStored(Globals::GetWorkingDirectory());
    CompanyFactory::Instance().Initialize(classlib::Paths::Combine(folder, "company3.mdb").string());
}

void modStartup::LoadClockList() {
    auto clocks = std::make_shared<ClockEntryCollection>();
    clocks->Load(CompanyFactory::Instance().DatabaseName());
    Globals::ClocksToPoll = std::move(clocks);
}

const std::string& modStartup::SystemDB() {
    return TheWorkgroup().systemDb;
}

const std::string& modStartup::DefaultUser() {
    return TheWorkgroup().user;
}

const std::string& modStartup::DefaultPassword() {
    return TheWorkgroup().password;
}

}  // namespace qv
