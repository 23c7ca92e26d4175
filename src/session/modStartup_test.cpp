#include "session/modStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/VbDate.h"
#include "session/MainForm.h"

namespace qv {
namespace {

using classlib::Variant;
using test::TestInstallation;

// Tells of each paint of the main window or a widget on it.
class PaintSpy : public QObject {
  public:
    explicit PaintSpy(std::function<void()> painted) : painted_(std::move(painted)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == &MainForm::Instance())
                painted_();
        return false;
    }

  private:
    std::function<void()> painted_;
};

// An installation whose working folder holds company3.mdb with one company and two clocks to poll.
class StartupTest : public ::testing::Test {
  protected:
    void MakeCompanyDatabase() {
        const auto companies = install.folder.MakeCompanyDatabase();
        install.folder.MakeClockDatabase("ACME");
        install.folder.AddCompany("Acme Corp", "ACME");
        for (const auto& [id, name] : {std::pair{1, "Front Door"}, std::pair{2, "Warehouse"}}) {
            test::WorkingFolder::Insert(companies, "PollT",
                                        {{"LocationID", Variant(id)},
                                         {"LocationName", Variant(name)},
                                         {"LocationPhone", Variant("127.0.0.1")},
                                         {"SelectToDial", Variant(-1)},
                                         {"DialTime", Variant(classlib::TimeSerial(8, id, 0))}});
        }
    }

    void TearDown() override {
        // Closing the last window posts a quit that the ended loop never took; left pending, it
        // would end the next test's first event loop and make every later loop return at once.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }

    TestInstallation install;
    MessageBoxRecorder boxes;
};

TEST_F(StartupTest, StepsReadTheInstallationTheCompaniesAndTheClocksToPoll) {
    MakeCompanyDatabase();
    modStartup::LoadProgramDirectory();
    EXPECT_EQ(Globals::ProgramDirectory, MyStatic::InstallInformation().ProgramDirectory());
    EXPECT_FALSE(Globals::ProgramDirectory.empty());

    modStartup::InitCompanyFactory();
    EXPECT_EQ(std::filesystem::path(CompanyFactory::Instance().DatabaseName()),
              install.folder.File("company3.mdb"));
    EXPECT_EQ(CompanyFactory::Instance().Count(), 1);
    modStartup::LoadClockList();
    ASSERT_NE(Globals::ClocksToPoll, nullptr);
    EXPECT_EQ(Globals::ClocksToPoll->Count(), 2);
    EXPECT_TRUE(Globals::ClocksToPoll->Contains("warehouse"));
}

TEST_F(StartupTest, WorkgroupSettingsComeFromTheRegistryWithTheInstallationDefaults) {
    modStartup::InitDatabaseEngine();
    EXPECT_EQ(std::filesystem::path(modStartup::SystemDB()), install.folder.File("Quorivel.Lic"));
    EXPECT_EQ(modStartup::DefaultUser(), "Quorivel");
    EXPECT_EQ(modStartup::DefaultPassword(), "71kex");

    install.Registry().SetString(modStartup::kEngineKey, "SystemDB", "/srv/quorivel/System.Lic");
    install.Registry().SetString(modStartup::kEngineKey, "DefaultUser", "Admin");
    install.Registry().SetString(modStartup::kEngineKey, "DefaultPassword", "changed");
    modStartup::InitDatabaseEngine();
    EXPECT_EQ(modStartup::SystemDB(), "/srv/quorivel/System.Lic");
    EXPECT_EQ(modStartup::DefaultUser(), "Admin");
    EXPECT_EQ(modStartup::DefaultPassword(), "changed");
}

TEST(StartupApplication, NoDisplayNameIsAddedToTheWindowTitles) {
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    modStartup::SetUpApplication("3.0.0");
    EXPECT_EQ(QCoreApplication::applicationName(), "QVComm");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "3.0.0");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // Unset, the display name falls back to the application's name and titles stay as given.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "QVComm");
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

// A text scrolled to its end: the handle at the bottom is what reads as the
// thumb, darker than the bare groove above it (Fusion alone draws it lighter).
TEST(StartupApplication, ScrollBarHandleIsDarkerThanItsGroove) {
    const QString style = QApplication::style()->name();
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    modStartup::SetUpApplication("3.0.0");
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 20);
    bar.setPageStep(100);
    bar.setValue(20);
    bar.resize(16, 300);
    const QImage picture = bar.grab().toImage();
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.sliderPosition = option.sliderValue = bar.value();
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    ASSERT_GT(thumb.top(), groove.top() + 10);
    const int handleLight = picture.pixelColor(thumb.center()).lightness();
    const int grooveLight = picture.pixelColor(groove.center().x(), (groove.top() + thumb.top()) / 2).lightness();
    QApplication::setStyle(style);
    EXPECT_LT(handleLight + 30, grooveLight) << "handle " << handleLight << ", groove " << grooveLight;
}

TEST_F(StartupTest, AMissingCompanyDatabaseIsReportedAndEndsTheProgram) {
    EXPECT_EQ(modStartup::Main(), 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Critical);
    EXPECT_TRUE(boxes.Shown()[0].prompt.starts_with("The program could not start.\r\n"));
}

TEST_F(StartupTest, MainShowsTheWindowAndReturnsWhenItIsClosed) {
    MakeCompanyDatabase();
    install.folder.MakeLogDatabase();
    SessionState::Reset();
    bool shown = false;
    // The window paints as it is shown, before the automatic start, not in a session's first wait.
    std::optional<std::string> captionAtFirstPaint;
    PaintSpy spy([&] {
        if (!captionAtFirstPaint) captionAtFirstPaint = MainForm::Instance().StatusCaption();
    });
    QObject scope;  // should Main return before its loop, the closer dies with the test
    QTimer::singleShot(1, &scope, [&] {
        shown = MainForm::Instance().isVisible();
        MainForm::Instance().ExitButton_Click();
    });
    EXPECT_EQ(modStartup::Main(), 0);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(captionAtFirstPaint.has_value());
    EXPECT_NE(*captionAtFirstPaint, MainForm::kIdlePrompt);
    EXPECT_FALSE(MainForm::Instance().IsLoaded());
    // The automatic start without a session hook showed the idle prompt.
    EXPECT_EQ(MainForm::Instance().StatusCaption(), MainForm::kIdlePrompt);
    EXPECT_TRUE(boxes.Shown().empty());
}

// A box of the start-up waits for a click and the stop comes: the box closes
// and the program ends with 0, without waiting for anyone; where the window
// was loading it closes as for any stop. Before the window, that is the
// company list that cannot be read; in the window's load, the event log.
TEST_F(StartupTest, AStopWhileAStartUpBoxWaitsClosesItAndEndsWithZero) {
    for (const bool withCompanies : {false, true}) {
        SCOPED_TRACE(withCompanies ? "the event log's box" : "the start-up's box");
        if (withCompanies) MakeCompanyDatabase();
        SessionState::Reset();
        const auto previous = MessageBox::SetHandler(&MessageBox::ShowOnScreen);
        QObject scope;
        bool boxLeftOpen = false;
        // Should the box stay, the test fails instead of hanging.
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxLeftOpen = true;
                box->close();
            }
        });
        guard.start(3000);
        QTimer::singleShot(20, &scope, [] { ::raise(SIGTERM); });
        EXPECT_EQ(modStartup::Main(), 0);
        MessageBox::SetHandler(previous);
        EXPECT_FALSE(boxLeftOpen);
        EXPECT_FALSE(MainForm::Instance().IsLoaded());
        EXPECT_FALSE(MainForm::Instance().isVisible());
    }
}

}  // namespace
}  // namespace qv
