// The utilities window, offscreen, over two selected clocks of the poll list.
#include "anviz_handpunch/frmAnvizUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "anviz_handpunch/AnvizTestInstallation_test.h"
#include "core/TestCompany_test.h"
#include "core/QtText.h"
#include "core/SessionState.h"
#include "platform/classlib/Base64.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using testing::ElementsAre;
using test::WorkingFolder;

// Puts two clocks in the poll list but only the second on the simulated network, so a plain run
// meets one refused connection and one working clock. Tests that need both add the first
// themselves.
class frmAnvizUtilitiesTest : public ::testing::Test {
  protected:
    // The body runs after the window member has been built. The rows still count, because the
    // window reads the poll list only when Apply is called.
    frmAnvizUtilitiesTest() {
        for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
            WorkingFolder::Insert(company.companyDatabase, "PollT",
                                  {{"LocationID", 1},
                                   {"LocationName", std::string("Gate ") + address},
                                   {"LocationPhone", address},
                                   {"SelectToDial", -1}});
        }
        Globals::ConnectionType = 4;
        // Badge 5 is the person whose templates the tests below store and upload.
        WorkingFolder::Insert(ClockDatabase(), "Employee Table", {{"Card ID", 5}, {"Active", -1}});
    }
    ~frmAnvizUtilitiesTest() override {
        // The connection type is global and outlives the fixture, so it is set again for whatever
        // test follows.
        Globals::ConnectionType = 4;
    }

    std::vector<std::string> Status() const {
        // One element for each status line, with any trailing carriage return cut off.
        return classlib::Strings::Split(
            classlib::Strings::TrimEnd(FromQString(window.txtStatus->toPlainText()), "\r"), '\n');
    }
    static void Check(QCheckBox* box) {
        // Uses click() and not setChecked(), since only a click sends the signal that enables the
        // group.
        box->click();
    }

    // Fixes the time at 10:00 on 15 March 2024, so that the times written to the clocks can be
    // compared exactly.
    classlib::VirtualClock time_{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0))};
    classlib::ScopedClock scoped_{time_};
    test::AnvizTestInstallation anviz;
    test::TestCompany company{anviz.install};
    // The 9 is the number by which the tests ask whether this clock is still registered after the
    // run.
    sdk::SimulatedAnvizSdk::Clock& clock = anviz.sdk.AddNetworkClock("10.0.0.2", sdk::SimulatedAnvizSdk::kDefaultPort, 9);
    // Declared last, so it is built once the installation and company exist and is destroyed
    // before them.
    frmAnvizUtilities window;

    const std::filesystem::path& ClockDatabase() const { return company.clockDatabase; }
};

TEST_F(frmAnvizUtilitiesTest, GroupsStartDisabledAndFollowTheirCheckBoxes) {
    EXPECT_FALSE(window.TimeOffset->isEnabled());
    EXPECT_FALSE(window.chkImportAll->isEnabled());
    EXPECT_EQ(window.cboDateFormats->currentText().toStdString(), "MM/DD/YY");
    Check(window.chkOptions);
    EXPECT_TRUE(window.txtSleepTime->isEnabled());
    EXPECT_FALSE(window.TimeOffset->isEnabled());
}

// Covers the limits of the inputs along with the order of the run: 300 is cut to 254, "x" counts
// as 0, and index 2 of the work code list means no.
TEST_F(frmAnvizUtilitiesTest, AppliesToEachSelectedClockInTurn) {
    Check(window.chkChangeTime);
    window.TimeOffset->setText("-1.5");
    Check(window.chkOptions);
    window.txtDuplicatePrevention->setText("300");
    window.txtSleepTime->setText("x");
    window.cboAllowWorkCodes->setCurrentIndex(2);
    // Makes the sleep time call fail, to show that the suffix is added and the clock is still
    // finished and disconnected.
    anviz.sdk.Failing = {"CKT_SetSleepTime"};
    window.cmdApply_Click();

    EXPECT_THAT(Status(), ElementsAre("Connecting to Gate 10.0.0.1", "Failed to connect: the connection to 10.0.0.1 was refused",
                                      "Connecting to Gate 10.0.0.2",
                                      "Connected", "Set date and time: 3/15/2024 8:30:00 AM",
                                      "Allowing work codes: No", "No duplicates allow within 254 minutes",
                                      "Sleep mode disabled - failed", "End Of Line"));
    EXPECT_EQ(clock.date, "2024-03-15");
    EXPECT_EQ(clock.time, "08:30:00");
    EXPECT_EQ(clock.repeatMinutes, 254);
    EXPECT_EQ(clock.workCodes, 0);
    EXPECT_EQ(anviz.sdk.Registered(9), nullptr) << "disconnected";
}

// The clock knows person 5 but has no template, and the database holds "five". The empty download
// must not overwrite it, so after the removal the upload can bring "five" back to the clock.
TEST_F(frmAnvizUtilitiesTest, DownloadThenUploadBlanksNoStoredTemplate) {
    WorkingFolder::Insert(ClockDatabase(), "Templates",
                          {{"BadgeId", 5}, {"FingerIndex", 0}, {"Template", classlib::Base64::ToBase64String("five")},
                           {"Pass", ""}, {"Privilege", 0}});
    clock.AddPerson(5, "", 0);  // on the clock without its template
    Check(window.chkTemplate);
    Check(window.chkImportAll);
    Check(window.chkRemove);
    Check(window.chkRestore);
    window.cmdApply_Click();

    // The download counts the one entry received, although it is not stored.
    EXPECT_THAT(Status(), ElementsAre("Connecting to Gate 10.0.0.1", "Failed to connect: the connection to 10.0.0.1 was refused",
                                      "Connecting to Gate 10.0.0.2",
                                      "Connected", "Downloaded 1 templates", "Deleted users from clock",
                                      "Uploaded 1 templates", "End Of Line"));
    EXPECT_EQ((clock.templates[{5, 0}]), "five");
}

TEST_F(frmAnvizUtilitiesTest, AnErrorEndsThatClockOnly) {
    // Text that cannot be decoded makes the upload throw, on both clocks alike.
    WorkingFolder::Insert(ClockDatabase(), "Templates",
                          {{"BadgeId", 5}, {"FingerIndex", 0}, {"Template", "not base64!"}, {"Pass", ""}, {"Privilege", 0}});
    anviz.sdk.AddNetworkClock("10.0.0.1", sdk::SimulatedAnvizSdk::kDefaultPort, 8);
    Check(window.chkTemplate);
    Check(window.chkRestore);
    window.cmdApply_Click();
    const auto lines = Status();
    // Three lines for each clock: connecting, connected and the error. "End Of Line" is missing
    // because the exception skips it.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[2], testing::StartsWith("Error: The input is not a valid Base-64 string"));
    EXPECT_EQ(lines[5], lines[2]);
    // Both clocks were disconnected by the error handler, not by the normal end of the run.
    EXPECT_EQ(anviz.sdk.Registered(8), nullptr);
    EXPECT_EQ(anviz.sdk.Registered(9), nullptr);
}

// The program stops while the first clock's time is set: its options are not
// sent, the second clock is not begun, and the status box and the event log
// name both.
TEST_F(frmAnvizUtilitiesTest, AStopEndsTheRunAfterTheStepInHand) {
    auto& first = anviz.sdk.AddNetworkClock("10.0.0.1", sdk::SimulatedAnvizSdk::kDefaultPort, 8);
    Check(window.chkChangeTime);
    Check(window.chkOptions);
    window.txtSleepTime->setText("5");
    // Raises the stop from inside the call that sets the time. That call still completes and is
    // reported; the next Going() hears the stop.
    anviz.sdk.OnCall = [](const std::string& call) {
        if (call.starts_with("CKT_SetDeviceTime")) SessionState::mUnloading = true;
    };
    window.cmdApply_Click();
    // The flag is global: left set, it would stop the run of the next test before its first clock.
    SessionState::mUnloading = false;
    anviz.sdk.OnCall = nullptr;

    EXPECT_THAT(Status(), ElementsAre("Connecting to Gate 10.0.0.1", "Connected", "Set date and time: 3/15/2024 10:00:00 AM",
                                      "End Of Line",
                                      "Stopped; not applied to Gate 10.0.0.1 (in part), Gate 10.0.0.2"));
    // Still -1, as the sleep time of 5 was never sent.
    EXPECT_EQ(first.sleepMinutes, -1);
    EXPECT_EQ(clock.date, "");
    EXPECT_EQ(anviz.sdk.Registered(8), nullptr) << "disconnected";
}

}  // namespace
}  // namespace qv
