/*
 * Checks the rules of poll-list entries, their ordering and the list that holds them, from key
 * look-up and table loading to the timed raising of TimeHit. The loading tests write rows into a
 * company database made for the test and read them back through Load. The timing tests put a
 * virtual clock in place of the real one and step it by single seconds, turning the message loop
 * after each, because a tick is handled in such a turn. Some tests change process-wide state
 * (Globals, CompanyFactory, the failure sink), so they rely on running one after another.
 */
#include "core/ClockEntryCollection.h"
#include "core/StepErrors.h"

#include <gtest/gtest.h>

#include "core/DateText_test.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ClockEntryComparer.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::TimeSerial;
using classlib::Variant;

using test::Text;

// Gives 0 when the action returns normally, so a check against an error number also fails when
// nothing was raised. An exception that is not a RuntimeError passes through to the test.
int RuntimeErrorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const classlib::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(ClockEntryTest, InitKeepsTheDialTimeAndCallsTodayAtItsMinute) {
    auto entry = NewClockEntry("Front", "192.168.1.10", TimeSerial(14, 37, 50), true, 3);
    EXPECT_EQ(entry->UniqueID(), "3_192.168.1.10");
    // Creation keeps the seconds in TimeOfDay, while CallTime is cut to the minute: 14:37:50 is
    // stored as given but called at 14:37:00 today.
    EXPECT_EQ(Text(classlib::CDate(entry->TimeOfDay())), "2:37:50 PM");
    EXPECT_EQ(Text(entry->CallTime()), Text(OleDate(classlib::Date().value + TimeSerial(14, 37, 0).value)));

    // The setter is stricter than creation. It drops the seconds, and it raises error 13 for a
    // text that is no time, which creation accepts and keeps.
    entry->SetTimeOfDay(TimeSerial(14, 37, 50));
    EXPECT_EQ(Text(classlib::CDate(entry->TimeOfDay())), "2:37:00 PM");
    EXPECT_EQ(RuntimeErrorNumber([&] { entry->SetTimeOfDay("soon"); }), 13);

    auto noTime = NewClockEntry("Back", "555-1234", "soon", false, 4);
    EXPECT_EQ(noTime->TimeOfDay(), Variant("soon"));
    // Without a usable time the call time is today's midnight, so the entry can still be compared
    // with others.
    EXPECT_EQ(noTime->CallTime(), classlib::Date());
}

TEST(ClockEntryTest, ReportsTheProcessWideSettings) {
    // The settings are assigned before the entry is made, so the test holds whether an entry reads
    // them at creation or on each call.
    Globals::ConnectionType = 2;
    Globals::TerminalType = 6;
    Globals::CommPort = 3;
    auto entry = NewClockEntry("Front", "1", Variant(), true, 1);
    EXPECT_EQ(entry->ConnectionType(), 2);
    EXPECT_EQ(entry->ClockType(), 6);
    EXPECT_EQ(entry->ComPort(), 3);
}

TEST(ClockEntryTest, ComparerOrdersByCallTime) {
    std::vector<std::shared_ptr<ClockEntry>> entries;
    // Added out of order on purpose. Sorting gives 7, 8, 9, so entries[1] below is the 8 o'clock
    // entry and compares as later than entries[0].
    for (int hour : {9, 7, 8})
        entries.push_back(NewClockEntry(std::to_string(hour), "", TimeSerial(hour, 0, 0), true, hour));
    std::sort(entries.begin(), entries.end(), ClockEntryComparer());
    EXPECT_EQ(entries[0]->Name(), "7");
    EXPECT_EQ(entries[2]->Name(), "9");
    EXPECT_EQ(ClockEntryComparer().Compare(*entries[0], *entries[0]), 0);
    EXPECT_EQ(ClockEntryComparer().Compare(*entries[1], *entries[0]), 1);
}

TEST(ClockEntryCollectionTest, KeysIgnoreCase) {
    ClockEntryCollection list;
    ASSERT_NE(list.Add("DOCK A", "1", Variant(), true, 1), nullptr);
    EXPECT_EQ(list.Add("Dock A", "2", Variant(), true, 2), nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.Contains("dock a"));
    EXPECT_FALSE(list.Contains("dock b"));
    EXPECT_EQ(list.Item("Dock a")->Address(), "1");
    EXPECT_EQ(list.Item(1)->Address(), "1");
    // With one entry the valid positions are just 1, so both 2 here and 0 below raise error 9,
    // while an unknown key raises 5.
    EXPECT_EQ(RuntimeErrorNumber([&] { list.Item(2); }), 9);
    EXPECT_EQ(RuntimeErrorNumber([&] { list.Item("dock b"); }), 5);
    EXPECT_EQ(RuntimeErrorNumber([&] { list.Remove(0); }), 9);
    list.Remove("DOCK a");
    EXPECT_EQ(list.Count(), 0);
}

// The test framework builds a new fixture object for each test, so rows added by one test are not
// seen by another.
class PollListTest : public ::testing::Test {
  protected:
    void SetUp() override { company3_ = folder_.MakeCompanyDatabase(); }

    void AddRow(const test::WorkingFolder::Values& values) {
        test::WorkingFolder::Insert(company3_, "PollT", values);
    }

    test::WorkingFolder folder_;
    std::filesystem::path company3_;
};

TEST_F(PollListTest, LoadsThePollTable) {
    AddRow({{"LocationName", "Front"},
            {"LocationPhone", "10.0.0.5:4001"},
            {"LocationID", 1},
            {"SelectToDial", -1},
            {"DialTime", TimeSerial(8, 15, 0)}});
    // Differs from the first row only in case, so it is dropped and "front" below still finds the
    // first row's address.
    AddRow({{"LocationName", "FRONT"}, {"LocationPhone", "dropped"}, {"LocationID", 2}});
    // Lenient conversions: the id "12abc" reads as 12, a Null SelectToDial as inactive, and the
    // DialTime that is not given stays Null.
    AddRow({{"LocationName", "Back"},
            {"LocationPhone", "555-0101"},
            {"LocationID", "12abc"},
            {"SelectToDial", Variant::Null()}});
    // "maybe" converts to no yes/no value, which costs the whole row and not just the field.
    AddRow({{"LocationName", "Odd"}, {"SelectToDial", "maybe"}});
    // A missing name is no failure; the row is listed under the empty name. Five rows less the two
    // dropped ones leave the three counted below.
    AddRow({{"LocationPhone", "no name"}, {"LocationID", 7}});

    ClockEntryCollection list;
    // The counter is process-wide and may already hold errors of earlier tests, so only the
    // difference is checked.
    const long traced = StepErrors::Count();
    list.Load(company3_.string());
    ASSERT_EQ(list.Count(), 3);
    // The second "front" and the row that does not convert are left out, each with a trace.
    EXPECT_EQ(StepErrors::Count() - traced, 2);
    auto front = list.Item("front");
    EXPECT_EQ(front->Address(), "10.0.0.5:4001");
    EXPECT_TRUE(front->Active());
    EXPECT_EQ(Text(classlib::CDate(front->TimeOfDay())), "8:15:00 AM");
    auto back = list.Item(2);
    EXPECT_EQ(back->Name(), "Back");
    EXPECT_FALSE(back->Active());
    EXPECT_EQ(back->LocationId(), 12);
    EXPECT_TRUE(back->TimeOfDay().IsNull());
    EXPECT_EQ(list.Item(3)->Name(), "");
    EXPECT_EQ(list.Item(3)->LocationId(), 7);

    // Refresh reads the same table again; an empty path is the company database.
    AddRow({{"LocationName", "Side"}});
    list.Refresh();
    EXPECT_EQ(list.Count(), 4);
    // Load with an empty path depends on this call, which hands the factory the path of the
    // company database. Dispose at the end clears the companies, so they do not stay listed for
    // later tests.
    CompanyFactory::Instance().Initialize(company3_.string());
    ClockEntryCollection fromCompanies;
    fromCompanies.Load("");
    EXPECT_EQ(fromCompanies.Count(), 4);
    CompanyFactory::Instance().Dispose();
}

TEST_F(PollListTest, LoadFailsWhenTheDatabaseIsMissing) {
    ClockEntryCollection list;
    list.Add("Kept", "", Variant(), true, 1);
    EXPECT_EQ(RuntimeErrorNumber([&] { list.Load(folder_.File("none.mdb").string()); }), 3024);
    // The old entries are gone even though the load failed; a caller cannot count on keeping the
    // previous list.
    EXPECT_EQ(list.Count(), 0);
}

// The one-second timer on virtual time: the wall clock is set, then each tick
// is one virtual second and a turn of the message loop.
class TimeHitTest : public ::testing::Test {
  protected:
    void SetWall(int hour, int minute, int second) {
        clock_.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2024, 1, 2, hour, minute, second)));
    }
    void Tick(int seconds = 1) {
        // Each second gets its own turn of the loop. One jump of 59 seconds would not show what
        // the list does on the ticks in between.
        for (int i = 0; i < seconds; ++i) {
            clock_.Advance(1s);
            events::DoEvents();
        }
    }
    // The order of these members matters: the list is built after the virtual clock is put in
    // place and destroyed before it is taken away.
    classlib::VirtualClock clock_;
    classlib::ScopedClock scoped_{clock_};
    ClockEntryCollection list_;
    std::vector<std::string> hits_;
};

TEST_F(TimeHitTest, RaisesEachEntryOnceInTheMinuteOfItsDialTime) {
    list_.Add("A", "", TimeSerial(8, 15, 30), true, 1);
    list_.Add("B", "", "8:15 AM", false, 2);  // inactive entries are raised too
    list_.Add("C", "", TimeSerial(8, 16, 0), true, 3);
    // A dial time with a date part is not raised, although its date and time match the wall clock
    // at 08:15:00.
    list_.Add("Dated", "", DateTimeSerial(2024, 1, 2, 8, 15, 0), true, 4);
    list_.Add("None", "", Variant(), true, 5);
    list_.TimeHit.Connect([&](std::shared_ptr<ClockEntry> entry) { hits_.push_back(entry->Name()); });

    SetWall(8, 14, 58);
    list_.SetEnabled(true);
    // Reaches 08:14:59, one second short of the dial minute. The next tick raises A at 08:15:00,
    // since the 30 seconds of its dial time do not count.
    Tick();
    EXPECT_TRUE(hits_.empty());
    Tick();  // 08:15:00
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B"}));
    Tick(59);  // 08:15:59
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B"}));
    Tick();
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B", "C"}));
    // Runs on to 08:18:00, which shows that "Dated" and "None" stay silent and that nothing is
    // raised twice.
    Tick(120);
    EXPECT_EQ(hits_.size(), 3u);
}

TEST_F(TimeHitTest, MidnightIsNotRaisedWhenStartedWithinIt) {
    list_.Add("Night", "", TimeSerial(0, 0, 0), true, 1);
    list_.TimeHit.Connect([&](std::shared_ptr<ClockEntry> entry) { hits_.push_back(entry->Name()); });
    // Starts inside the entry's own minute. Midnight differs here from other times: a list
    // switched on at 08:17:30 does raise an 08:17 entry, as a later test shows.
    SetWall(0, 0, 10);
    list_.SetEnabled(true);
    Tick(5);
    EXPECT_TRUE(hits_.empty());
}

TEST_F(TimeHitTest, AMinuteThatPassesInsideAHandlerIsMissed) {
    // How long the handler of A runs, in virtual seconds.
    for (auto [seconds, expected] : {std::pair{50, "A B C"}, {100, "A B C"}, {160, "A B"}}) {
        SCOPED_TRACE(seconds);
        // A new list for each round, so nothing the previous one remembers about scanned minutes
        // affects this one when the wall clock is set back.
        ClockEntryCollection list;
        list.Add("A", "", TimeSerial(8, 15, 0), true, 1);
        list.Add("B", "", TimeSerial(8, 15, 0), true, 2);
        list.Add("C", "", TimeSerial(8, 16, 0), true, 3);
        std::string hits;
        int depth = 0;
        // The explicit copy of seconds is needed because C++17 does not let a lambda capture a
        // structured binding directly.
        list.TimeHit.Connect([&, seconds = seconds](std::shared_ptr<ClockEntry> entry) {
            hits += (hits.empty() ? "" : " ") + entry->Name();
            // The handler of A turns the message loop itself, so a timer left running would enter
            // here a second time and make the depth 2.
            EXPECT_EQ(++depth, 1) << "a tick inside a handler";
            // A poll that yields to the message loop while it runs.
            if (entry->Name() == "A") {
                for (int i = 0; i < seconds; ++i) {
                    clock_.Advance(1s);
                    events::DoEvents();
                }
            }
            --depth;
        });
        SetWall(8, 14, 59);
        list.SetEnabled(true);
        Tick(200);
        EXPECT_EQ(hits, expected);
    }
}

TEST_F(TimeHitTest, EndPressedDuringAScheduledPollStaysInForce) {
    list_.Add("A", "", TimeSerial(8, 15, 0), true, 1);
    list_.Add("B", "", TimeSerial(8, 16, 0), true, 2);
    list_.Add("C", "", TimeSerial(8, 17, 0), true, 3);
    list_.TimeHit.Connect([&](std::shared_ptr<ClockEntry> entry) {
        hits_.push_back(entry->Name());
        if (entry->Name() == "A") {
            // A manual poll inside restores the state it found.
            const bool was = list_.Enabled();
            // Enabled must still report true inside the handler although the timer is stopped. If
            // it gave false, this restore would switch polling off and B would not follow at
            // 08:16.
            list_.SetEnabled(false);
            list_.SetEnabled(was);
        }
        if (entry->Name() == "B") list_.SetEnabled(false);  // the End button
    });
    SetWall(8, 14, 59);
    list_.SetEnabled(true);
    // Ends at 08:17:59, well into C's minute, so C missing from the hits proves that the
    // switch-off made in B's handler lasted.
    Tick(3 * 60);
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(list_.Enabled());

    // Switched on again, it goes on with the minute in hand.
    SetWall(8, 17, 30);
    list_.SetEnabled(true);
    Tick(2);
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(TimeHitTest, AFailingHandlerLeavesTheTimerRunning) {
    list_.Add("A", "", TimeSerial(8, 15, 0), true, 1);
    list_.Add("B", "", TimeSerial(8, 16, 0), true, 2);
    list_.TimeHit.Connect([&](std::shared_ptr<ClockEntry> entry) {
        hits_.push_back(entry->Name());
        if (entry->Name() == "A") throw classlib::FormatException("Invalid Uri format <x>.");
    });
    std::vector<std::string> failures;
    events::SetFailureSink([&](const std::exception& e) { failures.push_back(e.what()); });
    SetWall(8, 14, 59);
    list_.SetEnabled(true);
    Tick();  // the failure goes to the message loop's sink, not into the yielding caller
    Tick(60);
    // The sink refers to the local failures vector, so it must be removed before the test returns.
    events::SetFailureSink(nullptr);
    EXPECT_EQ(hits_, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(failures, (std::vector<std::string>{"Invalid Uri format <x>."}));
}

}  // namespace
}  // namespace qv
