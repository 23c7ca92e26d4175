/*
 * Runs DownloadTables against a fake serial line and a test installation, and checks the frames
 * sent, the screen text and the event log. LineWindow joins the main window's port calls to the
 * line and answers frames through a function that each test can set. The fixture sets the globals
 * that the download reads and puts them back afterwards. A test pushes the go-ahead line before it
 * starts the download, because DownloadTables returns only when the whole download has ended.
 */
#include "zon/ZonTableDownload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "platform/classlib/CompositeFormat.h"
#include "tests/support/FakeSerialLine.h"
#include "zon/ZonInstallation_test.h"
#include "zon/ZonTableFrame.h"

namespace qv::test {
namespace {

const std::string kFs(1, '\x1c');
// The replies end in CR LF because ReadReplyLine waits for a whole line; the text before it is
// what the download compares.
const std::string kEnqLine = "\x05\r\n";
const std::string kAckLine = "\x02\x06\x04\r\n";
const std::string kNakLine = "\x15\r\n";

// The main window's port operations over a fake line whose far end answers
// every frame with reply(frame).
class LineWindow : public NullMainWindow {
  public:
    LineWindow() {
        line.SetCommPort(1);
        line.SetPortOpen(true);
        line.SetCarrier(true);
        // The frame is recorded before the reply is made, so a reply function sees the current
        // frame counted in frames.size(). With no function set the far end stays silent.
        line.OnWrite([this](const std::string& frame) {
            frames.push_back(frame);
            if (reply) line.Push(reply(frame));
        });
    }
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        // With no values the text is taken as it stands, without looking for placeholders. LogLine
        // ends the line and WriteScreen does not, so the dots of one table stay on one line.
        screen += (values.empty() ? format : classlib::CompositeFormatList(format, values)) + "\n";
    }
    void WriteScreen(const std::string& format, const std::vector<classlib::Variant>& values) override {
        screen += values.empty() ? format : classlib::CompositeFormatList(format, values);
    }
    void ShowError() override { errorShown = true; }
    // Stands for the operator ending the call: the download sees mAbortCall and stops.
    void EndButton_Click() override { SessionState::mAbortCall = true; }
    serial::ISerialPort& Comm1() override { return line; }
    void CommPut(const std::string& text) override { line.Output(text); }
    std::string CommGet() override { return line.Input(); }

    FakeSerialLine line;
    std::function<std::string(const std::string&)> reply;
    std::vector<std::string> frames;
    std::string screen;
    bool errorShown = false;
};

class ZonTableDownloadTest : public ::testing::Test {
  protected:
    ZonTableDownloadTest() {
        Globals::ClockName = "ACME";
        // Not the modem's 1, so the carrier is ignored except in the test that sets 1 itself.
        Globals::ConnectionType = 2;
        SessionState::mAbortCall = false;
        zon.AddEmployee(358, "Lee Roe");
        // An employee with Active 0, who must not appear among the frames.
        WorkingFolder::Insert(zon.clockDatabase, "Employee Table",
                              {{"Card ID", 359}, {"Name", "Gone"}, {"Active", 0}});
        WorkingFolder::Insert(zon.clockDatabase, "JobCodes", {{"JobNumber", "J-7"}});
    }
    ~ZonTableDownloadTest() override {
        // The globals outlive the fixture, so values left here would reach later tests.
        Globals::ClockName.clear();
        Globals::ConnectionType = 4;
        SessionState::mAbortCall = false;
    }
    // Compares the whole "type | description" row, not a prefix.
    bool Logged(const std::string& row) const {
        const auto rows = zon.LogRows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }

    ZonInstallation zon;
    LineWindow window;
    // Declared after window, so it is destroyed first, while the window still exists.
    ScopedMainWindow scoped{window};
};

TEST_F(ZonTableDownloadTest, SendsTheActiveEmployeesTheDepartmentsAndTheJobCodesAfterTheGoAhead) {
    window.line.Push(kEnqLine);
    window.reply = [](const std::string&) { return kAckLine; };
    ZonTableDownload::DownloadTables();

    // Employee 359 is missing because it is inactive. LEVEL2 has just its opening frame, since its
    // table has no rows here.
    const std::vector<std::string> expected = {
        ZonTableFrame::Build(kFs + "LEVEL1"),          ZonTableFrame::Build("357" + kFs + "Pat Doe"),
        ZonTableFrame::Build("358" + kFs + "Lee Roe"), ZonTableFrame::Build(kFs + "LEVEL2"),
        ZonTableFrame::Build(kFs + "LEVEL3"),          ZonTableFrame::Build("J-7")};
    EXPECT_EQ(window.frames, expected);
    // One dot per frame: the opening and two employees make three, LEVEL2 makes one, and LEVEL3
    // with its single job code makes two.
    EXPECT_NE(window.screen.find(" Downloading LEVEL1 Packets ...\n"), std::string::npos);
    EXPECT_NE(window.screen.find(" Downloading LEVEL2 Packets .\n"), std::string::npos);
    EXPECT_NE(window.screen.find(" Downloading LEVEL3 Packets ..\n"), std::string::npos);
    EXPECT_EQ(window.screen.find("D/L aborted"), std::string::npos);
    EXPECT_FALSE(window.errorShown);
}

TEST_F(ZonTableDownloadTest, AFrameNotAcknowledgedAfterFiveSendsEndsTheDownload) {
    // Three ways to miss the acknowledgement: a NAK adds a "*" for each send, silence runs into
    // the reply timeout, and a blank before the CR LF makes the line differ from the exact
    // acknowledgement.
    const struct {
        const char* name;
        std::string reply;
        std::string marks;
    } cases[] = {
        {"NAK every time", kNakLine, "*****"},
        {"no reply at all", "", ""},
        {"a trailing blank", "\x02\x06\x04 \r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so frames and screen text of the case before must go first.
        window.frames.clear();
        window.screen.clear();
        window.line.Push(kEnqLine);
        window.reply = [&](const std::string&) { return c.reply; };
        ZonTableDownload::DownloadTables();

        // Five copies of the opening frame and nothing more: no row follows a failed frame, and no
        // later level starts.
        EXPECT_EQ(window.frames, std::vector<std::string>(5, ZonTableFrame::Build(kFs + "LEVEL1")));
        EXPECT_NE(window.screen.find(" Downloading LEVEL1 Packets ." + c.marks + "\n"), std::string::npos);
        EXPECT_NE(window.screen.find(" Time out in Download. D/L aborted.\n"), std::string::npos);
        EXPECT_EQ(window.screen.find("LEVEL2"), std::string::npos);
        EXPECT_TRUE(Logged("Error | Time out in Download. D/L aborted."));
    }
}

TEST_F(ZonTableDownloadTest, NoGoAheadMeansNoTables) {
    // An empty push leaves the line silent until the timeout; a line with code 4 is refused at
    // once. Both end in the same message, before the clock database is opened.
    for (const std::string& goAhead : {std::string(), std::string("\x04\r\n")}) {
        window.screen.clear();
        window.line.Push(goAhead);
        ZonTableDownload::DownloadTables();
        EXPECT_TRUE(window.frames.empty());
        EXPECT_NE(window.screen.find(" Time out in Download. D/L aborted.\n"), std::string::npos);
    }
}

TEST_F(ZonTableDownloadTest, ACarrierLostDuringATableStopsTheDownload) {
    Globals::ConnectionType = 1;
    window.line.Push(kEnqLine);
    // The opening frame is acknowledged. The second frame drops the carrier and gets no reply, so
    // ReadReplyLine sets mAbortCall and the frame is not sent again, which leaves two frames.
    window.reply = [this](const std::string& frame) {
        if (window.frames.size() < 2) return kAckLine;
        window.line.SetCarrier(false);
        return std::string();
    };
    ZonTableDownload::DownloadTables();

    EXPECT_EQ(window.frames.size(), 2u);
    EXPECT_TRUE(SessionState::mAbortCall);
    EXPECT_NE(window.screen.find(" Lost Carrier in Download. D/L aborted.\n"), std::string::npos);
    EXPECT_TRUE(Logged("Error | Lost Carrier in Download. D/L aborted."));
}

TEST_F(ZonTableDownloadTest, AClockThatTheCompanyDatabaseDoesNotListIsASetupError) {
    Globals::ClockName = "NOSUCH";
    window.line.Push(kEnqLine);
    ZonTableDownload::DownloadTables();

    EXPECT_TRUE(window.frames.empty());
    // The exact match shows that nothing else was reported: the lookup fails before the waiting
    // ENQ is read.
    EXPECT_EQ(window.screen, "System setup error. Couldn't find clock name in the COMPANY database.\n");
    EXPECT_TRUE(window.errorShown);
    EXPECT_TRUE(Logged("System setup error | Couldn't find clock name in the COMPANY database."));
}

}  // namespace
}  // namespace qv::test
