// The D-Series clock driver against the simulated SDK.
#include "anviz_handpunch/AnvizClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>

#include "anviz_handpunch/AnvizTestInstallation_test.h"
#include "anviz_handpunch/ClockFactoryStatic.h"
#include "platform/classlib/Base64.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using testing::ElementsAre;
using Sim = sdk::SimulatedAnvizSdk;

// What the driver writes to its view, as one text.
class TextView : public IMainView {
  public:
    // Keeps only the first value, so it must be given at least one. The driver's closing line
    // passes exactly one.
    void WriteLine(const std::vector<classlib::Variant>& values) override { text += values[0].AsString() + "\r\n"; }
    // A format with values is stored unfilled in angle brackets, so the expected text does not
    // depend on the current time. A text without values, like the dot for each punch, is added as
    // it is.
    void WriteText(const std::string& format, const std::vector<classlib::Variant>& values) override {
        text += values.empty() ? format : "<" + format + ">";
    }
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t) override {}
    std::string text;
};

class AnvizClockTest : public ::testing::Test {
  protected:
    // Initialised but not connected, so a test can still set up failures or count the calls of
    // Connect itself.
    AnvizClockTest() { usb_.InitUsb("Front"); }

    void ConnectUsb() {
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(usb_.Connect());
        // Drops the calls made while connecting, so a test's list starts with its own first
        // operation.
        anviz.sdk.Calls.clear();
    }
    static Sim::Punch PunchAt(int32_t person, int32_t status, const std::string& when) { return {person, status, 0, when}; }

    // The order of these members matters: clock_ refers into the simulated SDK held here, and
    // usb_, declared last, is destroyed first, while the SDK its destructor may call still exists.
    test::AnvizTestInstallation anviz;
    Sim::Clock& clock_ = anviz.sdk.AddUsbClock(7);
    AnvizClock usb_;
};

TEST_F(AnvizClockTest, ConnectsOverUsbUnderTheClocksOwnId) {
    ASSERT_TRUE(usb_.Connect());
    EXPECT_EQ(usb_.DeviceId(), 7);
    EXPECT_TRUE(usb_.IsConnected());
    usb_.Disconnect();
    // The second call must add nothing: the list below holds a single CKT_UnregisterDevice.
    usb_.Disconnect();
    EXPECT_EQ(usb_.DeviceId(), 0);
    EXPECT_THAT(anviz.sdk.Calls, ElementsAre("CKT_RegisterUSB(0,0)", "CKT_GetDeviceInfo(0)", "CKT_RegisterUSB(7,0)",
                                             "CKT_UnregisterDevice(7)"));
    EXPECT_EQ(anviz.sdk.Registered(0), &clock_) << "device 0 stays as the SDK was left";
}

TEST_F(AnvizClockTest, NetworkClocksAndAFailedConnect) {
    // Given port 0 below, the driver must use the call without a port, and the simulated clock is
    // therefore placed on the default one.
    anviz.sdk.AddNetworkClock("192.168.1.20", Sim::kDefaultPort, 9);
    anviz.sdk.AddNetworkClock("192.168.1.21", 5011, 10);
    AnvizClock byDefault, byPort, never;
    byDefault.InitNetwork("A", "192.168.1.20", 0);
    byPort.InitNetwork("B", "192.168.1.21", 5011);
    EXPECT_TRUE(byDefault.Connect());
    EXPECT_TRUE(byPort.Connect());
    // Was never initialised, so it fails without adding to the calls listed next.
    EXPECT_FALSE(never.Connect());
    EXPECT_THAT(anviz.sdk.Calls,
                ElementsAre("CKT_RegisterNet(0,192.168.1.20)", "CKT_GetDeviceInfo(0)", "CKT_RegisterNet(9,192.168.1.20)",
                            "CKT_RegisterNetWithPort(0,5011,192.168.1.21)", "CKT_GetDeviceInfo(0)",
                            "CKT_RegisterNetWithPort(10,5011,192.168.1.21)"));

    // Device information unreadable: the registration as device 0 is undone.
    anviz.sdk.Calls.clear();
    anviz.sdk.Failing = {"CKT_GetDeviceInfo"};
    EXPECT_FALSE(usb_.Connect());
    EXPECT_THAT(anviz.sdk.Calls, ElementsAre("CKT_RegisterUSB(0,0)", "CKT_GetDeviceInfo(0)", "CKT_UnregisterDevice(0)"));
    EXPECT_EQ(anviz.sdk.Registered(0), nullptr);
}

TEST_F(AnvizClockTest, AFailedConnectSaysWhy) {
    // With a virtual clock the measured wait is exact: 0 s unless the test moves the time on.
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    anviz.sdk.AddNetworkClock("192.168.1.20", 5011, 9);
    AnvizClock refused, silent, mute, none;
    refused.InitNetwork("A", "192.168.1.30", 5011);
    silent.InitNetwork("B", "192.168.1.31", 0);
    mute.InitNetwork("C", "192.168.1.20", 5011);
    // The silent address answers after the SDK's own wait.
    anviz.sdk.OnCall = [&](const std::string& call) {
        // The time moves inside the registration call, after the driver noted its start, so it
        // measures 5 s. The refused address takes 0 s and gets the other message.
        if (call == "CKT_RegisterNet(0,192.168.1.31)") time.Advance(std::chrono::seconds(5));
    };
    const std::pair<AnvizClock*, std::string> cases[] = {
        {&refused, "the connection to 192.168.1.30:5011 was refused"},
        {&silent, "no answer from 192.168.1.31 within 5 s"},
        {&none, "D-Series clocks are reached over USB or Ethernet only"},
    };
    for (const auto& [clock, why] : cases) {
        EXPECT_FALSE(clock->Connect());
        EXPECT_EQ(clock->ConnectFailure(), why);
    }
    // Registration at this address still works; only the question for the device id fails, which
    // leads to the third kind of message.
    anviz.sdk.Failing = {"CKT_GetDeviceInfo"};
    EXPECT_FALSE(mute.Connect());
    EXPECT_EQ(mute.ConnectFailure(), "the clock at 192.168.1.20:5011 did not give its device id");
    // Replaces the earlier failure instead of adding to it, so the USB connect stops at its very
    // first call.
    anviz.sdk.Failing = {"CKT_RegisterUSB"};
    EXPECT_FALSE(usb_.Connect());
    EXPECT_EQ(usb_.ConnectFailure(), "no D-Series clock answered on USB");
}

TEST_F(AnvizClockTest, FactoryFollowsTheTransmissionMethod) {
    anviz.sdk.AddNetworkClock("192.168.1.20", 5010, 9);
    ClockEntry entry;
    entry.Init("Gate", "192.168.1.20:5010", classlib::Variant(), true, 1);
    // The connection type is a global shared with other tests, so it is kept here and put back at
    // the end.
    const int32_t oldMethod = Globals::ConnectionType;
    Globals::ConnectionType = 4;
    EXPECT_TRUE(ClockFactoryStatic::CreateAnviz(entry)->Connect());
    EXPECT_EQ(anviz.sdk.Calls.front(), "CKT_RegisterNetWithPort(0,5010,192.168.1.20)");
    // A value for which the factory initialises neither connection, so Connect refuses without
    // reaching the SDK.
    Globals::ConnectionType = 2;
    anviz.sdk.Calls.clear();
    EXPECT_FALSE(ClockFactoryStatic::CreateAnviz(entry)->Connect());
    EXPECT_TRUE(anviz.sdk.Calls.empty());
    Globals::ConnectionType = oldMethod;
}

TEST_F(AnvizClockTest, NothingReachesTheSdkWhileNotConnected) {
    TextView view;
    try {
        usb_.GetAllNewPunches(&view);
        // Reached only if nothing was thrown, which would otherwise let the test pass unnoticed.
        FAIL();
    } catch (const classlib::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Clock is not connected.");
    }
    EXPECT_THROW(usb_.MarkPunchesOld(1), classlib::InvalidOperationException);
    EXPECT_THROW(usb_.SetSleepTime(1), classlib::InvalidOperationException);
    // The connection is checked before the download writes its opening text.
    EXPECT_TRUE(view.text.empty());
    EXPECT_TRUE(anviz.sdk.Calls.empty());
}

TEST_F(AnvizClockTest, DownloadsInBatchesAndKeepsABadRecordAside) {
    // Status 1 becomes type "5", an out punch, and status 2 type "O", which goes into the in
    // columns.
    anviz.install.folder.WriteTextFile("PunchTypeRules.txt", "1=5\r\n2=O\r\n");
    // The third record has month 13 and day 45, so its date does not convert; the ones after it
    // must still come through.
    clock_.newPunches = {PunchAt(11, 1, "2024/03/15 08:00:00"), PunchAt(12, 2, "2024/03/15 08:01:00"),
                         PunchAt(13, 2, "2024/13/45 99:00:00"), PunchAt(14, 0, "2024/03/15 08:03:00"),
                         PunchAt(15, 0, "2024/03/15 08:04:00")};
    // Five records in batches of three come as 3 and 2, hence the two frees counted below.
    anviz.sdk.BatchSize = 3;
    ConnectUsb();
    TextView view;
    const auto punches = usb_.GetAllNewPunches(&view);

    ASSERT_EQ(punches.size(), 4u);
    EXPECT_EQ(usb_.FetchedCount(), 5);
    EXPECT_EQ(punches[0].ToTcdString(1), R"("7","1","11","","","","","5","","","2024/3/15","08:00","","")");
    EXPECT_EQ(punches[1].ToTcdString(1), R"("7","2","12","","","","","O","2024/3/15","08:01","","","","")");
    // The fifth record read, but the fourth good one: the bad record takes no sequence number.
    EXPECT_EQ(punches[3].SequenceNumber(), 4);
    EXPECT_EQ(punches[3].BadgeId(), 15);
    // Four dots for the four good punches, none for the bad one, and no "Download Complete"
    // because records came.
    EXPECT_EQ(view.text, "<{0} Downloading from clock {1}: >....\r\n");
    EXPECT_EQ(std::count(anviz.sdk.Calls.begin(), anviz.sdk.Calls.end(), "CKT_FreeMemory"), 2);
    EXPECT_EQ(anviz.sdk.Outstanding(), 0u);
    // Set aside for the caller, who keeps it before the records are marked old.
    EXPECT_EQ(anviz.BadPunches(), "");
    ASSERT_EQ(usb_.BadRecords().size(), 1u);
    // The line holds the raw bytes, lowest first: 0D 00 00 00 is person 13 and the 02 after it the
    // status.
    EXPECT_THAT(usb_.BadRecords()[0].line, testing::StartsWith("Hex: 00 00 00 00 0D 00 00 00 02 00"));
    EXPECT_FALSE(usb_.BadRecords()[0].cause.empty());
}

TEST_F(AnvizClockTest, PunchTypeRulesThatCannotBeReadLeaveEveryPunchOnTheClock) {
    // Something in the file's place that cannot be opened as a file.
    std::filesystem::create_directory(anviz.install.folder.File("PunchTypeRules.txt"));
    // Both punches are valid, so only the unreadable rules can make this download fail.
    clock_.newPunches = {PunchAt(11, 1, "2024/03/15 08:00:00"), PunchAt(12, 2, "2024/03/15 08:01:00")};
    ConnectUsb();
    TextView view;
    EXPECT_ANY_THROW(usb_.GetAllNewPunches(&view));
    EXPECT_EQ(usb_.FetchedCount(), 0);
    // The rules are read before the list of new records is opened, so the failure comes ahead of
    // the first SDK call.
    EXPECT_TRUE(anviz.sdk.Calls.empty()) << "nothing was taken from the clock";
    EXPECT_TRUE(usb_.BadRecords().empty());
    EXPECT_EQ(clock_.newPunches.size(), 2u);
}

TEST_F(AnvizClockTest, OddBatchesAreFreedAndCountNothingAndEndlessEmptyOnesEnd) {
    // Downloading does not mark these old, so every case below is offered the same two punches.
    clock_.newPunches = {PunchAt(11, 0, "2024/03/15 08:00:00"), PunchAt(12, 0, "2024/03/15 08:01:00")};
    clock_.AddPerson(1, "", 0);
    clock_.AddPerson(2, "", 1);
    ConnectUsb();
    struct Case {
        std::deque<int32_t> odd;
        int emptyAtEnd;
        size_t punches;  // the download stops at its first empty batch
        size_t templates;
        std::string stopped;
    };
    // One empty or negative batch in front ends the download with 0 punches, while the person walk
    // skips it and still finds both. In the last case the download has its 2 punches before the
    // first empty batch; the person walk gives up after 100 of the 1000, which is where the log
    // row comes from.
    const Case cases[] = {
        {{0}, 0, 0, 2, ""},
        {{-5}, 0, 0, 2, ""},
        // A negative count must not lower the count of records read.
        {{-2000000000, -2000000000}, 0, 0, 2, ""},
        {{}, 1000, 2, 2, "Anviz Download Stopped | Reading stopped after 100 empty batches."},
    };
    for (const Case& c : cases) {
        anviz.sdk.OddBatches = c.odd;
        anviz.sdk.EmptyBatchesAtEnd = c.emptyAtEnd;
        EXPECT_EQ(usb_.GetAllNewPunches(nullptr).size(), c.punches);
        // Set again so the person walk meets the same odd batches as the download did.
        anviz.sdk.OddBatches = c.odd;
        EXPECT_EQ(usb_.DownloadAllTemplates().size(), c.templates);
        // Odd batches must be freed too, even though no record is taken from them.
        EXPECT_EQ(anviz.sdk.Outstanding(), 0u);
        if (!c.stopped.empty()) {
            EXPECT_THAT(anviz.LogRows(), testing::Contains(c.stopped));
        }
        anviz.sdk.EmptyBatchesAtEnd = 0;
    }
}

TEST_F(AnvizClockTest, AClockWithoutNewPunchesSaysDownloadComplete) {
    ConnectUsb();
    TextView view;
    EXPECT_TRUE(usb_.GetAllNewPunches(&view).empty());
    // The closing text brings its own leading line break, so it stands on a line below the
    // heading.
    EXPECT_EQ(view.text, "<{0} Downloading from clock {1}: >\r\nDownload Complete\r\n");
}

TEST_F(AnvizClockTest, MarksAndClears) {
    ConnectUsb();
    // Three different requests: a negative count for all new punches, 0 for none of them and 3 for
    // three. The 0 must not turn into the first form.
    usb_.MarkPunchesOld(-1);
    usb_.MarkPunchesOld(0);
    usb_.MarkPunchesOld(3);
    usb_.ClearPunches();
    EXPECT_THAT(anviz.sdk.Calls, ElementsAre("CKT_ClearClockingRecord(7,1,0)", "CKT_ClearClockingRecord(7,2,0)",
                                             "CKT_ClearClockingRecord(7,2,3)", "CKT_ClearClockingRecord(7,0,0)"));
}

TEST_F(AnvizClockTest, TemplatesByFingerFlags) {
    // Person 1 has no finger, person 2 only finger 1 and person 3 both, which gives 1 + 2 + 2 = 5
    // entries. Person 2 still gets an entry for finger 0, with empty data.
    clock_.AddPerson(1, "", 0);
    clock_.AddPerson(2, " 12     ", 3);
    clock_.AddPerson(3, "", 0);
    clock_.templates[{2, 1}] = "two-one";
    clock_.templates[{3, 0}] = "three-zero";
    clock_.templates[{3, 1}] = "three-one";
    ConnectUsb();
    const auto templates = usb_.DownloadAllTemplates();

    ASSERT_EQ(templates.size(), 5u);
    const struct {
        int32_t badge, index;
        std::string data;
    } expected[] = {{1, 0, ""}, {2, 0, ""}, {2, 1, "two-one"}, {3, 0, "three-zero"}, {3, 1, "three-one"}};
    for (size_t i = 0; i < templates.size(); ++i) {
        EXPECT_EQ(templates[i].BadgeId(), expected[i].badge) << i;
        EXPECT_EQ(templates[i].Index(), expected[i].index) << i;
        EXPECT_EQ(templates[i].Data(), expected[i].data.empty() ? "" : classlib::Base64::ToBase64String(expected[i].data));
    }
    EXPECT_EQ(templates[1].Password(), "12");
    EXPECT_EQ(templates[1].Privilege(), 3);
    // Person 1 has no finger flag set, so the clock is not asked for a template.
    EXPECT_EQ(std::count(anviz.sdk.Calls.begin(), anviz.sdk.Calls.end(), "CKT_GetFPTemplate(7,1,0)"), 0);
    EXPECT_EQ(anviz.sdk.Outstanding(), 0u);
}

TEST_F(AnvizClockTest, UploadSendsEachPersonAFreshRecord) {
    clock_.AddPerson(1, "", 0);
    // Text that belongs to person 1 alone; it would turn up on person 2 if one record were used
    // for both uploads.
    std::memcpy(clock_.persons[1].Text, "Front desk", 10);
    ConnectUsb();
    BioTemplate first, second;
    first.SetBadgeId(1);
    first.SetPassword("12");
    first.SetData(classlib::Base64::ToBase64String("finger"));
    second.SetBadgeId(2);
    second.SetIndex(1);
    second.SetPrivilege(3);
    usb_.UploadTemplates({first, second});

    // "finger" decodes to 6 bytes, the last number of the template call. The second entry has no
    // data, so only its person record is sent.
    EXPECT_THAT(anviz.sdk.Calls, ElementsAre("CKT_ModifyPersonInfo(7,1,0,0)", "CKT_PutFPTemplate(7,1,0,6)",
                                             "CKT_ModifyPersonInfo(7,2,1,3)"));
    EXPECT_EQ(std::string(clock_.persons[1].Password, 8), "12      ");
    EXPECT_EQ(std::string(clock_.persons[2].Text, 12), std::string(12, '\0')) << "nothing of person 1";
    EXPECT_EQ((clock_.templates[{1, 0}]), "finger");
}

TEST_F(AnvizClockTest, ClearsOnlyThePrivilegesThatAreSet) {
    clock_.AddPerson(1, "1", 0);
    clock_.AddPerson(2, "2", 3);
    clock_.AddPerson(3, "3", 0);
    // A marker in a field the driver does not touch: it has to survive when the record is written
    // back.
    clock_.persons[2].Reserved1 = 77;
    ConnectUsb();
    usb_.ClearAdminstrationPrivileges();
    // Of the three persons only the one with privilege 3 may be written.
    EXPECT_EQ(std::count_if(anviz.sdk.Calls.begin(), anviz.sdk.Calls.end(),
                            [](const std::string& c) { return c.starts_with("CKT_ModifyPersonInfo"); }),
              1);
    EXPECT_EQ(clock_.persons[2].Privilege, 0);
    EXPECT_EQ(clock_.persons[2].Reserved1, 77);
    EXPECT_EQ(std::string(clock_.persons[2].Password, 1), "2");
}

TEST_F(AnvizClockTest, SettingsAndTheirResults) {
    ConnectUsb();
    // Only the date is refused. The overall result is false, yet the time must have reached the
    // clock.
    anviz.sdk.Failing = {"CKT_SetDeviceDate"};
    EXPECT_FALSE(usb_.SetDateTime(classlib::DateTimeSerial(2024, 3, 15, 8, 30, 5)));
    EXPECT_EQ(clock_.time, "08:30:05");
    anviz.sdk.Failing.clear();
    EXPECT_TRUE(usb_.SetDateTime(classlib::DateTimeSerial(2024, 3, 15, 8, 30, 5)));
    EXPECT_EQ(clock_.date, "2024-03-15");
    EXPECT_TRUE(usb_.SetDateTimeFormats(0, 1));
    usb_.AllowWorkCodes(true);
    EXPECT_EQ(clock_.workCodes, 1);
    usb_.AllowWorkCodes(false);
    EXPECT_EQ(clock_.workCodes, 0);
    EXPECT_TRUE(usb_.SetAutoImprove(false));
    EXPECT_EQ(clock_.autoUpdate, 0);
    EXPECT_TRUE(usb_.SetDuplicatePunchPreventionDelay(254));
    // Zero is passed on like any other value; the driver does not treat it as missing.
    EXPECT_TRUE(usb_.SetSleepTime(0));
    EXPECT_EQ(clock_.repeatMinutes, 254);
    usb_.DeleteAllUsers();
    EXPECT_EQ(anviz.sdk.Calls.back(), "CKT_DeleteAllPersonInfo(7)");
}

}  // namespace
}  // namespace qv
