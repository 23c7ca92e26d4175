#include "zon/ZonTcpHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ClockEntryCollection.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/NullMainWindow_test.h"
#include "core/ParameterOverride.h"
#include "core/SessionFamilies.h"
#include "platform/classlib/CompositeFormat.h"
#include "zon/ZonClock.h"
#include "zon/ZonTcpFixture_test.h"

namespace qv::test {
namespace {

// The main window as the host sees it: status lines, caption and End.
class RecordingWindow : public NullMainWindow {
  public:
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
    }
    void SetStatusCaption(const std::string& caption) override { this->caption = caption; }
    void EndButton_Click() override {
        ++endClicks;
        if (onEnd) onEnd();
    }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<std::string> lines;
    std::string caption;
    int endClicks = 0;
    std::function<void()> onEnd;
};

class ZonTcpHostTest : public ZonTcpFixture {
  protected:
    ZonTcpHostTest() {
        zon.install.Registry().SetString(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue,
                                         "127.0.0.1");
        host = std::make_unique<ZonTcpHost>(zon.install.Folder(), clocks);
        host->Manager().SetHostPort(0);
    }
    ~ZonTcpHostTest() override { Globals::SessionMode = 0; }

    int32_t StartHost(int32_t mode) {
        Globals::SessionMode = mode;
        host->EthLoop();
        return host->Manager().HostPort();
    }
    size_t Count(const std::string& prefix) const {
        return std::count_if(window.lines.begin(), window.lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    RecordingWindow window;
    ScopedMainWindow scopedWindow{window};
    std::shared_ptr<ClockEntryCollection> clocks = std::make_shared<ClockEntryCollection>();
    std::unique_ptr<ZonTcpHost> host;
};

TEST_F(ZonTcpHostTest, HostModeListensOnTheConfiguredAddressAndArchivesWithTheCallingClocksNumber) {
    // What the last serial call left behind must not reach this clock's records.
    Globals::ClockName = "SERIAL";
    Globals::ClockNumber = 999;
    Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Other");
    // A punch without department takes the home department from the calling clock's company.
    zon.install.folder.WriteTextFile(ParameterOverride::kFileName, "assignhomedept=yes\r\n");
    WorkingFolder::Insert(zon.clockDatabase, "Employee Table",
                          {{"Card ID", 358}, {"Name", "Lee Roe"}, {"Active", -1}, {"Home Department", 42}});
    const int32_t port = StartHost(3);
    EXPECT_TRUE(host->Manager().InHostMode());
    EXPECT_EQ(host->Manager().ListenAddress(), "127.0.0.1");
    EXPECT_EQ(window.caption, "Waiting for next event");

    SimulatedTcpZonTerminal terminal(
        Upload({Punch(1, 357), Punch(2, 357, false), "3,358,-,,,,PI,240315,0805,,,,1"}));
    terminal.CallIn("127.0.0.1", port);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done() && host->Manager().SessionCount() == 0; }));

    EXPECT_EQ(
        FileText(zon.install.folder.File("Data/ACME.ARC")),
        "\"101\",\"1\",\"357\",\"10\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"\r\n"
        "\"101\",\"2\",\"357\",\"10\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"16:30\",\"\",\"1\"\r\n"
        "\"101\",\"3\",\"358\",\"42\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:05\",\"\",\"\",\"\",\"1\"\r\n");
    EXPECT_EQ(Globals::ClockNumber, 999);
    EXPECT_EQ(Globals::ClockName, "SERIAL");
    EXPECT_EQ(Globals::CurrentCompany->Name(), "");
    EXPECT_EQ(Count("Packet received from ACME:"), 3u);
    EXPECT_TRUE(window.Has(Punch(1, 357)));
    EXPECT_TRUE(window.Has("Receiving TCD packets for clock: ACME"));
    EXPECT_EQ(Count("Upload complete for ACME-127.0.0.1:"), 1u);
    EXPECT_EQ(window.endClicks, 0);

    const auto rows = zon.LogRows();
    const auto logged = [&](const std::string& prefix) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(logged("Ethernet Host Mode | Waiting for Next Event"));
    EXPECT_TRUE(logged("Connection Request | Call from 127.0.0.1:"));
    EXPECT_TRUE(logged("Connection Established | Connection established: 127.0.0.1:"));
    EXPECT_TRUE(logged("Header Recieved | Received header packet for clock: ACME"));
    EXPECT_TRUE(logged("Upload Complete | Upload complete for ACME-127.0.0.1:"));
}

TEST_F(ZonTcpHostTest, CallPollsTheActiveClocksAndEndsWhenTheLastConversationHasEnded) {
    SimulatedTcpZonTerminal first(Upload({Punch(1, 357)}));
    SimulatedTcpZonTerminal::Options silent = Upload({});
    silent.silent = true;
    SimulatedTcpZonTerminal quiet(silent);
    SimulatedTcpZonTerminal skipped(Upload({Punch(9, 357)}));
    clocks->Add("First", "127.0.0.1:" + std::to_string(first.AnswerPoll()), classlib::Variant(), true, 1);
    clocks->Add("Bad", "bogus", classlib::Variant(), true, 2);
    clocks->Add("Quiet", "127.0.0.1:" + std::to_string(quiet.AnswerPoll()), classlib::Variant(), true, 3);
    clocks->Add("Skipped", "127.0.0.1:" + std::to_string(skipped.AnswerPoll()), classlib::Variant(), false,
                4);
    size_t endedAtEnd = 0;
    window.onEnd = [&] { endedAtEnd = Count("Upload complete for") + Count("Upload cancelled for"); };

    StartHost(4);
    EXPECT_EQ(host->OpenPolls(), 2);
    EXPECT_FALSE(host->Manager().InHostMode());
    EXPECT_TRUE(window.Has("Invalid IP Address: bogus"));
    ASSERT_TRUE(WaitFor([&] { return window.endClicks > 0; }, 60));

    EXPECT_EQ(window.endClicks, 1);
    EXPECT_EQ(endedAtEnd, 2u);
    EXPECT_TRUE(first.Done());
    EXPECT_TRUE(window.Has("Manually polling clocks."));
    EXPECT_EQ(Count("No response from -127.0.0.1:"), 1u);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
    EXPECT_EQ(skipped.Received(), "");
}

TEST_F(ZonTcpHostTest, ATimedPollWithABadAddressIsReportedAndTheNextOneStillPolls) {
    SimulatedTcpZonTerminal terminal(Upload({Punch(1, 357)}));
    const auto bad = clocks->Add("Bad", "10.0.0.x", classlib::Variant(), false, 1);
    const auto good = clocks->Add("Good", "127.0.0.1:" + std::to_string(terminal.AnswerPoll()),
                                  classlib::Variant(), false, 2);
    StartHost(2);
    EXPECT_TRUE(clocks->Enabled());

    clocks->TimeHit.Raise(bad);
    clocks->TimeHit.Raise(good);
    ASSERT_TRUE(WaitFor([&] { return terminal.Done(); }));

    EXPECT_TRUE(window.Has("Invalid IP Address: 10.0.0.x"));
    EXPECT_EQ(Count("Upload complete for ACME-127.0.0.1:"), 1u);
    EXPECT_EQ(window.endClicks, 0);
    EXPECT_EQ(StoredPunches(), (std::vector<std::string>{"357 I"}));
}

TEST_F(ZonTcpHostTest, TheSessionTableReachesTheHostAndAnUnknownModeIsRefused) {
    SessionFamilies families;
    host->Install(families);
    Globals::SessionMode = 3;
    families.EthLoop();
    EXPECT_TRUE(host->Manager().InHostMode());
    families.StopZonHosting();
    EXPECT_FALSE(host->Manager().InHostMode());

    MessageBoxRecorder boxes;
    StartHost(7);
    EXPECT_EQ(boxes.Prompts(), (std::vector<std::string>{"Invalid command button setting: 7"}));
}

}  // namespace
}  // namespace qv::test
