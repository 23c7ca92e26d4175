/*
 * Presses OK on the modem form against the simulated modem and line of the session fixture, then
 * checks the commands the modem got, the state of the port and what the form, the session window
 * and the event log show. Ok() returns once the programming has succeeded, failed or been refused,
 * so the fields are filled before it and the results checked straight after. It needs a closed
 * port, which it opens and closes itself.
 */
#include "session/ModemSetup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/TestEventLog_test.h"
#include "platform/events/Timer.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The base fixture is built before the form and destroyed after it, so the session objects outlive
// the form.
class ModemSetupTest : public test::SessionTest {
  protected:
    ModemSetup form;
    MessageBoxRecorder boxes;
};

TEST_F(ModemSetupTest, ProgramsTheModemAndClosesThePort) {
    form.show();
    form.txtPhone->setText("9,555-1212");
    form.chkPowerUp->setChecked(true);
    form.Ok();
    // The number goes first, with comma and hyphen as typed, then the power-up setting. AT&W0 has
    // to come last, because it stores the settings made before it.
    EXPECT_EQ(modem().CommandTexts(), (std::vector<std::string>{"AT&Z0=9,555-1212", "ATS13=16", "AT&W0"}));
    EXPECT_EQ(modem().StoredNumber(), "9,555-1212");
    EXPECT_TRUE(modem().ProfileWritten());
    EXPECT_EQ(line().OpenedPort(), Globals::CommPort);
    EXPECT_FALSE(line().PortOpen());
    EXPECT_TRUE(form.txtSuccess->isVisible());
    EXPECT_FALSE(form.txtFailure->isVisible());
    EXPECT_EQ(form.cmdCancel->text().toStdString(), "Close");
    EXPECT_TRUE(form.cmdOK->isEnabled() && form.txtPhone->isEnabled());
    // AT&W0 goes straight out: the send light lit twice only.
    EXPECT_EQ(window.sendLights.size(), 4u);
}

TEST_F(ModemSetupTest, TheSessionButtonsStayDisabledUntilTheModemIsProgrammed) {
    form.show();
    form.txtPhone->setText("5551212");
    // Looked at during the pauses, when a click could start a session on the port.
    std::vector<bool> seen;
    // Ok() has to let timers run while it waits for the modem, or this one would never fire and
    // nothing would be recorded.
    events::Timer watcher(500);
    watcher.Elapsed.Connect([&] { seen.push_back(window.controlsEnabled); });
    watcher.Start();
    form.Ok();
    watcher.Stop();
    // none_of is true for an empty list, so the next check means something only if the timer fired
    // at least once.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](bool enabled) { return enabled; }));
    EXPECT_TRUE(window.controlsEnabled);

    // Disabled before (a session waits): left disabled.
    window.controlsEnabled = false;
    // The second run shows that Ok() puts back the state it found instead of simply enabling the
    // buttons.
    form.Ok();
    EXPECT_FALSE(window.controlsEnabled);
}

TEST_F(ModemSetupTest, AFailureSaysWhyAndOnWhichPort) {
    const struct {
        const char* name;
        bool silent;
        const char* answer;  // empty: OK
        const char* cause;
    } cases[] = {
        {"silent", true, "", "no answer to AT&Z0=5551212 within 3 s"},
        {"refusing", false, "ERROR", "\"ERROR\" to AT&Z0=5551212"},
    };
    test::TestEventLog events(installation);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.show();
        modem().SetSilent(c.silent);
        if (*c.answer) modem().SetAnswer(c.answer);
        form.txtPhone->setText("5551212");
        form.chkPowerUp->setChecked(true);
        // Cleared for each round, so that the count of one line below covers this round's failure
        // alone.
        window.lines.clear();
        const auto start = clock.SteadyNow();
        form.Ok();
        // Nothing more is asked of a modem that did not take the number.
        EXPECT_EQ(modem().CommandTexts().back(), "AT&Z0=5551212");
        if (c.silent) {
            // Three readings with a pause of one second each make the 3 s that the cause text
            // names.
            EXPECT_GE(clock.SteadyNow() - start, 3s);
        }
        EXPECT_TRUE(form.txtFailure->isVisible());
        EXPECT_FALSE(form.txtSuccess->isVisible());
        EXPECT_FALSE(line().PortOpen());
        const std::string shown = FromQString(form.txtFailure->text());
        EXPECT_NE(shown.find(c.cause), std::string::npos) << shown;
        EXPECT_NE(shown.find("COM2"), std::string::npos) << shown;
        ASSERT_EQ(window.lines.size(), 1u);
        EXPECT_NE(window.lines[0].find(" Remote modem set-up failed on COM2"), std::string::npos) << window.lines[0];
        EXPECT_NE(window.lines[0].find(c.cause), std::string::npos) << window.lines[0];
        const auto rows = events.Rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(rows.back().starts_with("Remote Modem Setup Failed | COM2")) << rows.back();
        EXPECT_NE(rows.back().find(c.cause), std::string::npos) << rows.back();
    }
}

TEST_F(ModemSetupTest, RefusesAnOpenPortAndNumbersThatAreNotDialCharacters) {
    OpenPort();
    form.txtPhone->setText("5551212");
    form.Ok();
    EXPECT_TRUE(line().PortOpen());  // the session keeps its port
    // With the port closed, the next refusal can come from the number alone.
    line().SetPortOpen(false);

    form.txtPhone->setText("555;ATH");
    form.Ok();
    EXPECT_TRUE(modem().Commands().empty());
    ASSERT_EQ(boxes.Shown().size(), 2u);
    // The boxes are in order of refusal: [0] is for the open port, [1] for the number, which it
    // quotes.
    EXPECT_EQ(boxes.Shown()[0].title, ModemSetup::kErrorTitle);
    EXPECT_TRUE(boxes.Prompts()[0].starts_with("Error #8005, "));
    EXPECT_NE(boxes.Prompts()[1].find("\"555;ATH\""), std::string::npos);

    // An empty number closes the window.
    form.show();
    form.txtPhone->setText("");
    form.Ok();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(modem().Commands().empty());
}

}  // namespace
}  // namespace qv
