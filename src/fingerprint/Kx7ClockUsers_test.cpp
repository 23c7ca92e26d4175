// Users and templates kept in step between simulated fingerprint clocks, the
// "Templates" table and the clock task queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7Installation_test.h"
#include "fingerprint/Kx7TaskManager.h"
#include "platform/events/Timer.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The first test also searches the logs for this text, so it must stay a run of digits that no
// date, badge or card number here contains.
const std::string kPassword = "8642";

// Only the badge is needed; the rest defaults to empty or 0. Callers store the result under the
// same number as its badge, since the users of a simulated clock are looked up by badge.
sdk::ZkUser User(int32_t badge, const std::string& name = "", const std::string& password = "", int32_t privilege = 0,
                 int32_t card = 0) {
    sdk::ZkUser user;
    user.badge = badge;
    user.name = name;
    user.password = password;
    user.privilege = privilege;
    user.card = card;
    return user;
}

// Three simulated clocks share one installation. Debug logging is on for each test, which lets the
// first test search the debug log as well as the log rows.
class Kx7ClockUsersTest : public ::testing::Test {
  protected:
    Kx7ClockUsersTest() {
        fp.install.SetDebugLogging(true);
        for (int id = 1; id <= 3; ++id) PollRow(id, "10.0.0." + std::to_string(id));
        PollRow(4, "10.0.0.4\"");
        // A and B are TFT clocks and C is not, so a test can compare the calls that the driver
        // makes for the two kinds.
        a = test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.1:4370").Tft().Device();
        b = test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.2:4370").Tft().Device();
        c = test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.3:4370").Device();
    }
    void PollRow(int32_t id, const std::string& address) {
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id}, {"LocationName", "Clock"}, {"LocationPhone", address}});
    }
    // The connected driver of clock A, B or C (10.0.0.1 to 10.0.0.3).
    std::unique_ptr<Kx7Clock> Connect(char name) {
        const std::string address = "10.0.0." + std::to_string(name - 'A' + 1);
        auto connection = std::make_shared<Kx7EthernetConnection>();
        connection->Init(address);
        auto clock = std::make_unique<Kx7Clock>();
        clock->Init(connection, std::string(1, name), std::to_string(name - 'A' + 1) + "_" + address);
        EXPECT_TRUE(clock->Connect());
        // The calls of the connect are dropped, so the expected lists below begin with what the
        // test itself sets off.
        fp.Zk().ClearCalls();
        return clock;
    }
    std::vector<std::string> Tasks() { return fp.Tasks(); }
    // One text per row, "badge/finger/template/pass". The ORDER BY makes the comparison
    // independent of the order of insertion and puts the card row, finger index -1, ahead of the
    // fingers.
    std::vector<std::string> TemplateRows() {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(fp.clockDatabase.string())
                      ->OpenRecordset("SELECT * FROM Templates ORDER BY BadgeId, FingerIndex", dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field("BadgeId")) + "/" + classlib::CStr(rs->Field("FingerIndex")) + "/" +
                           classlib::CStr(rs->Field("Template")) + "/" + classlib::CStr(rs->Field("Pass")));
        return rows;
    }
    // Matches the text anywhere in a call, not just at its start: "SetUserInfo" would also find
    // "SSR_SetUserInfo". The order of the calls is kept.
    std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> calls;
        for (const std::string& call : fp.Zk().Calls())
            if (call.find(prefix) != std::string::npos) calls.push_back(call);
        return calls;
    }
    static std::map<int32_t, std::string> TemplatesOf(const sdk::ZkUser& user) { return user.templates; }
    // One user with everything that can travel: password, privilege, two fingers, index 50 and a
    // card. The first test expects four stored rows from this.
    void EnrollUserOnA() {
        a->users[25].password = kPassword;
        a->users[25].privilege = 3;
        a->Enroll(25, 0, "FINGER-ZERO");
        a->Enroll(25, 3, "FINGER-THREE");
        a->Enroll(25, 50, "FACE-FIFTY");
        a->ChangeCard(25, 4711);
    }

    test::Kx7Installation fp;
    std::shared_ptr<sdk::SimulatedZkemDevice> a, b, c;
};

// Follows one user along the whole path: A's supervisor log fills the store, the store change
// queues a task per other clock, and each clock fetches its own tasks at its visit.
TEST_F(Kx7ClockUsersTest, AUserEnrolledAtOneClockReachesTheStoreAndTheOtherClocks) {
    EnrollUserOnA();
    auto clockA = Connect('A');
    ASSERT_TRUE(clockA->EnableCommands());
    clockA->ProcessSLog();
    // The card is stored like a template, under finger index -1 with the number 4711 as its text.
    // Each of the four rows repeats the password.
    EXPECT_THAT(TemplateRows(), ElementsAre("25/-1/4711/" + kPassword, "25/0/FINGER-ZERO/" + kPassword,
                                            "25/3/FINGER-THREE/" + kPassword, "25/50/FACE-FIFTY/" + kPassword));
    // Every poll row but A's own gets a task, so the user is not sent back to where he came from.
    EXPECT_THAT(Tasks(), ElementsAre("1 2_10.0.0.2 25", "1 3_10.0.0.3 25", "1 4_10.0.0.4\" 25"));

    auto clockB = Connect('B');
    // A row queued for B while its tasks run waits for the next visit.
    events::Timer::SingleShot(1, [] { Kx7TaskManager().CreateAddAllEmployees("2_10.0.0.2"); });
    clockB->ProcessCommands();
    // The card number has to be set before the user info is written, and the user comes before his
    // fingers. Index 50 is not among these calls, because a TFT clock takes it through a call of
    // its own.
    EXPECT_THAT(Calls("Set"), ElementsAre("SetCardNumber(0,4711)", "SSR_SetUserInfo(1,25,,3)",
                                          "SetUserTmpExStr(1,25,0,1)", "SetUserTmpExStr(1,25,3,1)"));
    EXPECT_THAT(Calls("WriteIndex50"), ElementsAre("WriteIndex50Template(1,25,50,10)"));
    ASSERT_EQ(b->users.count(25), 1u);
    EXPECT_EQ(b->users[25].card, 4711);
    EXPECT_EQ(b->users[25].password, kPassword);
    EXPECT_THAT(TemplatesOf(b->users[25]),
                ElementsAre(std::pair{0, "FINGER-ZERO"}, std::pair{3, "FINGER-THREE"}, std::pair{50, "FACE-FIFTY"}));
    // The last entry shows that the timer fired during the run and that its task was left alone:
    // B's own task for badge 25 is gone, the late one is still queued.
    EXPECT_THAT(Tasks(), ElementsAre("1 3_10.0.0.3 25", "1 4_10.0.0.4\" 25", "0 2_10.0.0.2 -"));

    auto clockC = Connect('C');
    clockC->ProcessCommands();
    // A clock that is not TFT takes index 50 through the same call as the fingers.
    EXPECT_THAT(Calls("SetUserTmpStr"),
                ElementsAre("SetUserTmpStr(1,25,0)", "SetUserTmpStr(1,25,3)", "SetUserTmpStr(1,25,50)"));
    EXPECT_THAT(Calls("SetUserInfo"), ElementsAre("SetUserInfo(1,25,,3)"));
    EXPECT_EQ(c->users[25].templates.size(), 3u);
    EXPECT_THAT(Tasks(), ElementsAre("1 4_10.0.0.4\" 25", "0 2_10.0.0.2 -"));

    // No log holds the password or a template.
    std::string logs = fp.DebugLogs();
    for (const std::string& row : fp.LogRows()) logs += row + "\n";
    // This comes first so that the checks for absent text below cannot pass on an empty log.
    EXPECT_THAT(logs, HasSubstr("Supervisor Log Entry"));
    for (const std::string& secret : {kPassword, std::string("FINGER-ZERO"), std::string("FACE-FIFTY")})
        EXPECT_THAT(logs, Not(HasSubstr(secret))) << secret;
}

// GetEnrollments reads the supervisor log and then asks the clock for what each record names, so
// what counts is the present state of the clock, not the record alone.
TEST_F(Kx7ClockUsersTest, SupervisorRecordsNameTheUsersWhoseFingersOrCardsChanged) {
    c->users[25].templates[3] = "REAL-THREE";
    // After the event number come four parameters: the first is the badge (25) and the third the
    // finger index (3). The time follows.
    c->supervisor.push_back({1, 6, 25, 0, 3, 0, 2024, 3, 15, 9, 0, 0});
    c->supervisor.push_back({1, 6, 25, 0, 4, 0, 2024, 3, 15, 9, 0, 1});  // finger 4 is not on the clock
    c->supervisor.push_back({1, 30, 26, 0, 0, 0, 2024, 3, 15, 9, 0, 2});  // a user without a card
    c->supervisor.push_back({1, 6, 0, 0, 0, 0, 2024, 3, 15, 9, 0, 3});    // Param1 0 counts as no event
    c->users[26].badge = 26;
    auto clockC = Connect('C');
    const Kx7EnrollmentList list = clockC->GetEnrollments();
    ASSERT_EQ(list.size(), 2u);
    std::vector<int32_t> fingers;
    for (const Kx7Template& t : list.begin()->Templates()) fingers.push_back(t.FingerIndex());
    EXPECT_THAT(fingers, ElementsAre(3));
    // Badge 26 stays in the list without any template, since a user without a card gives no card
    // entry.
    EXPECT_THAT((list.begin() + 1)->Templates(), IsEmpty());
    // The record with Param1 0 yields no enrollment but is still logged, with its event 6 shown as
    // 0.
    EXPECT_THAT(fp.LogRows(), Contains("C - Supervisor Log Entry: 3/15/2024 9:00 AM | Sup: 1, EventID: 0, Param1: 0, "
                                       "Param2: 0, Param3: 0, Param4: 0"));
}

TEST_F(Kx7ClockUsersTest, AClockWithStatus22HasNoSupervisorLogAndItsUsersGetIndex50) {
    b->status22 = 1;
    b->Enroll(25, 0, "B0");
    b->users[25].password = kPassword;
    auto clockB = Connect('B');
    // The finger enrolled above is not picked up, so nothing reaches the store by way of the
    // supervisor log.
    clockB->ProcessSLog();
    EXPECT_THAT(TemplateRows(), IsEmpty());
    // Put straight into the clock's user; the full import has to find it by asking for index 50.
    // There is no -1 row below because the user has no card.
    b->users[25].templates[50] = "B50";
    clockB->ImportAllTemplates();
    EXPECT_THAT(TemplateRows(), ElementsAre("25/0/B0/" + kPassword, "25/50/B50/" + kPassword));
    EXPECT_THAT(Tasks(), Contains("1 1_10.0.0.1 25"));
}

TEST_F(Kx7ClockUsersTest, VerifyTypesAreSentOnlyInTheRangeOfTheKindOfClock) {
    const struct {
        char clock;
        int32_t verifyType;
        // One value inside and one outside the range for each kind of clock. The cases do not pin
        // the exact limits.
        bool sent;
    } cases[] = {{'B', 130, true}, {'B', 0, true}, {'B', 143, false}, {'C', 130, true}, {'C', 140, false}};
    Kx7EnrollmentList list;
    Kx7Enrollment enrollment;
    // Card text "0" adds no template, so the enrollment holds just the user.
    enrollment.Init(25, 0, "", -1, "0");
    list.Add(enrollment);
    for (const auto& v : cases) {
        // Each round writes the assignment before it makes a new driver, and Connect clears the
        // calls, so the counts do not add up over the rounds.
        fp.install.SetClockAssignments(std::string("debug=debuglog:true\r\n") + v.clock +
                                       "=verifytype:" + std::to_string(v.verifyType) + "\r\n");
        auto clock = Connect(v.clock);
        clock->LoadEmployees(list);
        EXPECT_EQ(Calls("SetUserVerifyType").size(), v.sent ? 1u : 0u) << v.clock << " " << v.verifyType;
    }
}

TEST_F(Kx7ClockUsersTest, AssignEmployeeNamesCutsThemTo24) {
    test::WorkingFolder::Insert(fp.clockDatabase, "Employee Table",
                                {{"Card ID", 25}, {"Name", " Bartholomew Fitzgerald-Smythe "}, {"Active", -1}});
    c->users[25] = User(25, "old", kPassword, 3, 4711);
    c->users[26] = User(26, "old");
    auto clockC = Connect('C');
    clockC->AssignEmployeeNames();
    // Trimmed first, then cut: 11 letters, a space, 10 letters, the hyphen and "S" make 24.
    // Cutting before trimming would spend one place on the leading space and lose the "S".
    EXPECT_EQ(c->users[25].name, "Bartholomew Fitzgerald-S");
    // Writing the name sends the whole user again, so card and password must be carried along.
    EXPECT_EQ(c->users[25].card, 4711);
    EXPECT_EQ(c->users[25].password, kPassword);
    // Badge 26 has no employee row, and its old name is cleared rather than kept.
    EXPECT_EQ(c->users[26].name, "");
}

TEST_F(Kx7ClockUsersTest, UsersWithoutAZoneGetTheEmptyText) {
    c->users[25] = User(25);
    c->users[26] = User(26);
    auto clockC = Connect('C');
    // The zones are keyed by the badge as text. Badge 26 is missing from the map.
    clockC->UpdateEmployeeTimeZones({{"25", "3:4:"}});
    EXPECT_EQ(c->users[25].zones, "3:4:");
    EXPECT_EQ(c->users[26].zones, "");
}

TEST_F(Kx7ClockUsersTest, RemovingUsersDeletesThemFromTheClock) {
    b->users[25] = User(25);
    b->users[26] = User(26);
    auto clockB = Connect('B');
    clockB->RemoveEmployee(25);
    EXPECT_EQ(b->users.count(25), 0u);
    // This removes the users themselves, not just their templates: badge 26 is gone afterwards.
    clockB->RemoveAllTemplates();
    EXPECT_THAT(b->users, IsEmpty());
}

}  // namespace
}  // namespace qv
