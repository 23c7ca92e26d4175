/*
 * Checks the shared waits, conversions and status-line procedures of Globals. The wait tests run
 * on a virtual clock, so waits of 30 seconds cost no real time and elapsed times can be held to
 * within 5 ms. The conversion tests are tables of inputs and results that include the failing
 * inputs. The status tests register a fake window and compare its caption with
 * Globals::SavedStatusText. State that outlives a test, such as the stop flags and the saved text,
 * is reset explicitly.
 */
#include "core/Globals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"

namespace qv {
namespace {

using classlib::OleDate;
using classlib::Variant;

// Measures waits on a virtual clock that is installed for the length of each test. The members
// depend on their order: the clock must exist before scoped_ installs it and before start_ reads
// it, and it must outlive scoped_.
class WaitTest : public ::testing::Test {
  protected:
    long long ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow() - start_).count();
    }

    classlib::VirtualClock clock_;
    classlib::ScopedClock scoped_{clock_};
    std::chrono::steady_clock::time_point start_ = clock_.SteadyNow();
};

TEST_F(WaitTest, WaitSecondsWaitsTheMeasuredTimeOrNotAtAll) {
    struct Case {
        Variant seconds;
        long long atLeast;
    };
    // Text that reads as a number counts as one, so "0.5" waits 500 ms. Text that is not a number,
    // a negative value, Empty and Null must all return at once.
    for (const Case& c : {Case{0.25, 250}, Case{"0.5", 500}, Case{"abc", 0}, Case{-3.0, 0}, Case{"", 0},
                          Case{Variant(), 0}, Case{Variant::Null(), 0}}) {
        // The clock runs on from case to case, so each one is measured from a fresh start.
        start_ = clock_.SteadyNow();
        Globals::WaitSeconds(c.seconds);
        EXPECT_GE(ElapsedMs(), c.atLeast);
        EXPECT_LE(ElapsedMs(), c.atLeast + 5);
    }
}

TEST_F(WaitTest, WaitSecondsBeyondTheMillisecondRangeFails) {
    try {
        // 3000000 seconds are 3000000000 ms, above the 32-bit limit of 2147483647, so the
        // conversion throws before any waiting begins.
        Globals::WaitSeconds(3e6);
        ADD_FAILURE();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 6);
    }
}

TEST_F(WaitTest, TimerRunsInsideWaitSecondsAndInsideBusyWait) {
    events::Timer timer(500);
    std::vector<long long> ticks;
    timer.Elapsed.Connect([&] { ticks.push_back(ElapsedMs()); });
    timer.Start();

    Globals::WaitSeconds(2);
    // The tick due at 2000 ms coincides with the end of the wait and is still outstanding here;
    // the BusyWait below delivers it first.
    EXPECT_EQ(ticks.size(), 3u) << "at 500, 1000 and 1500 ms";
    EXPECT_GE(ElapsedMs(), 2000);

    // The spin does not sleep, but it yields: End and a stop signal reach it.
    ticks.clear();
    // From here ElapsedMs counts from the start of the spin, while the timer keeps its own 500 ms
    // rhythm.
    start_ = clock_.SteadyNow();
    Globals::BusyWait(1500);
    EXPECT_GE(ElapsedMs(), 1500);
    EXPECT_LE(ElapsedMs(), 1505);
    EXPECT_EQ(ticks.size(), 3u) << "the one due at its start (2000 ms), then at 2500 and 3000 ms";
}

// The common waits end on a stop: the program's (its close, a stop signal)
// and End's, raised within the wait or standing before it. Only the wait
// that says it runs on through a stop does.
TEST_F(WaitTest, TheCommonWaitsEndOnAStopOfTheProgramAndOnEnd) {
    struct Wait {
        const char* name;
        std::function<void()> wait;
        bool endsOnStop;
    };
    // Each wait would last 30 seconds if left alone, far beyond the latest stop at 700 ms, so an
    // early return can only come from the stop.
    const Wait waits[] = {
        {"WaitSeconds", [] { Globals::WaitSeconds(30); }, true},
        {"BusyWait", [] { Globals::BusyWait(30000); }, true},
        {"Rest", [] { events::Rest([] { return false; }, std::chrono::seconds(30)); }, true},
        {"WaitUntil", [] { events::WaitUntil([] { return false; }, std::chrono::seconds(30)); }, true},
        {"WaitSecondsThroughStop", [] { Globals::WaitSecondsThroughStop(30); }, false},
    };
    struct Stop {
        const char* name;
        bool* flag;
        int atMs;  // 0: raised before the wait
    };
    const Stop stops[] = {
        {"the program's stop", &SessionState::mUnloading, 700},
        {"End", &SessionState::mEnding, 700},
        {"End before", &SessionState::mEnding, 0},
    };
    // Runs every wait against every stop, fifteen combinations in all.
    for (const Wait& w : waits) {
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(w.name) + ", " + stop.name);
            // A stop at 0 stands before the wait starts. The others are raised by a timer that
            // fires inside the wait, which also shows that the wait yields to timers.
            if (stop.atMs == 0) *stop.flag = true;
            else events::Timer::SingleShot(stop.atMs, [&] { *stop.flag = true; });
            start_ = clock_.SteadyNow();
            w.wait();
            if (w.endsOnStop) {
                EXPECT_GE(ElapsedMs(), stop.atMs);
                // A wait that ends on a stop must return within 5 ms of it, so a stop that already
                // stands ends it almost at once.
                EXPECT_LE(ElapsedMs(), stop.atMs + 5);
            } else {
                EXPECT_GE(ElapsedMs(), 30000);
            }
            // Clears the raised flag; otherwise it would end the next combination's wait at its
            // start.
            SessionState::Reset();
        }
    }
}

TEST(GlobalsTest, ParseBoolean) {
    // "2" and "-1" are not in the word lists; they reach the runtime's conversion, where any
    // nonzero number is true.
    for (const char* text : {"YES", "On", "1", "true", "2", "-1", "TRUE"}) {
        EXPECT_TRUE(Globals::ParseBoolean(text)) << text;
    }
    // " yes" is not trimmed, so it misses the word list and, like "" and "maybe", fails the
    // conversion, which gives false. "0.0" converts as the number zero.
    for (const char* text : {"Off", "0", "FALSE", "no", " yes", "", "maybe", "0.0"}) {
        EXPECT_FALSE(Globals::ParseBoolean(text)) << text;
    }
}

TEST(GlobalsTest, ToLongOrZero) {
    struct Case {
        Variant value;
        bool truncate;
        int32_t expected;
    };
    // Halves round to the even neighbour: -2.5 gives -2 and 3.5 gives 4. The lenient reading skips
    // blanks, so " 1 2" is 12, and takes "&H1F" as hexadecimal 31. "3e10" is read but exceeds 32
    // bits, so it ends as 0 like the unreadable values.
    for (const Case& c : {
             Case{"12.7abc", false, 13},
             Case{"12.7abc", true, 12},
             Case{-2.5, false, -2},
             Case{-2.5, true, -2},
             Case{"3.5", false, 4},
             Case{"-7.9", true, -7},
             Case{"&H1F", false, 31},
             Case{" 1 2", false, 12},
             Case{"abc", false, 0},
             Case{"3e10", false, 0},
             Case{Variant::Null(), false, 0},
             Case{Variant(), false, 0},
             Case{int32_t{-40}, true, -40},
         }) {
        EXPECT_EQ(Globals::ToLongOrZero(c.value, c.truncate), c.expected) << "case with " << c.expected;
    }
}

TEST(GlobalsTest, DatesAndTimesOfDayFallBackToTheZeroDate) {
    const OleDate stamp = classlib::DateTimeSerial(2026, 12, 13, 14, 3, 7);
    EXPECT_EQ(Globals::ToDateOrZero(stamp), stamp);
    EXPECT_EQ(Globals::ToDateOrZero(2.5), OleDate(2.5));
    EXPECT_EQ(Globals::ToDateOrZero("no date"), OleDate());
    EXPECT_EQ(Globals::ToDateOrZero(Variant::Null()), OleDate());

    EXPECT_EQ(Globals::TimeOfDayOf(stamp), classlib::TimeSerial(14, 3, 7));
    EXPECT_EQ(Globals::TimeOfDayOf("12/13/2026 2:03:07 PM"), classlib::TimeSerial(14, 3, 7));
    EXPECT_EQ(Globals::TimeOfDayOf("no date"), OleDate());
    // Fractions of a second are dropped: 23:59:59.6 stays on its day's last second.
    const double second = 1.0 / 86400;
    // Rounding to the nearest second would give 14:03:08 here, and in the next check would carry
    // past midnight to 00:00:00.
    EXPECT_EQ(Globals::TimeOfDayOf(OleDate(stamp.value + 0.6 * second)), classlib::TimeSerial(14, 3, 7));
    EXPECT_EQ(Globals::TimeOfDayOf(OleDate(classlib::DateTimeSerial(2026, 12, 13, 23, 59, 59).value + 0.6 * second)),
              classlib::TimeSerial(23, 59, 59));
}

TEST(GlobalsTest, ToHexText) {
    EXPECT_EQ(Globals::ToHexText("\nA"), " h0A h41");
    EXPECT_EQ(Globals::ToHexText("AB"), " h41 h42");
    // The explicit length keeps the leading zero byte, which would otherwise end the string. 0xE9
    // checks a byte with its high bit set.
    EXPECT_EQ(Globals::ToHexText(std::string("\0\xE9", 2)), " h00 hE9");
    EXPECT_EQ(Globals::ToHexText(""), "");
    // The longest accepted text, at four output characters for each input character; one more
    // character throws.
    EXPECT_EQ(Globals::ToHexText(std::string(32767, 'x')).size(), 32767u * 4);
    EXPECT_THROW(Globals::ToHexText(std::string(32768, 'x')), classlib::RuntimeError);
}

// The status line of a main window; everything else does nothing.
class StatusWindow : public test::NullMainWindow {
  public:
    bool shown = true;
    std::string caption = "Host mode";
    int repaints = 0;
    bool failCaption = false;

    bool IsShown() const override { return shown; }
    std::string StatusCaption() const override {
        // Stands for a window that fails while its caption is being read, the first step of
        // ShowStatusText after the shown check.
        if (failCaption) throw classlib::InvalidOperationException();
        return caption;
    }
    void SetStatusCaption(const std::string& text) override { caption = text; }
    void RepaintStatus() override { ++repaints; }
};

class StatusTextTest : public ::testing::Test {
  protected:
    // The saved text is static and would otherwise carry over from an earlier test.
    void SetUp() override { Globals::SavedStatusText.clear(); }
    StatusWindow window_;
};

TEST_F(StatusTextTest, ShowsAndRestoresOnTheRegisteredShownWindowOnly) {
    // No window is registered yet, so nothing is shown and nothing is saved.
    Globals::ShowStatusText("nobody sees this");
    EXPECT_EQ(Globals::SavedStatusText, "");

    ScopedMainWindow registered(window_);
    // A registered but hidden window must keep its caption too.
    window_.shown = false;
    Globals::ShowStatusText("Cycle 1");
    EXPECT_EQ(window_.caption, "Host mode");

    window_.shown = true;
    Globals::ShowStatusText("Cycle 1");
    EXPECT_EQ(window_.caption, "Cycle 1");
    EXPECT_EQ(window_.repaints, 1);
    Globals::RestoreStatusText();
    EXPECT_EQ(window_.caption, "Host mode");
    EXPECT_EQ(Globals::SavedStatusText, "");
}

TEST_F(StatusTextTest, RestoreBringsBackTheTextBeforeTheLastShow) {
    ScopedMainWindow registered(window_);
    Globals::ShowStatusText("first");
    // This replaces the saved "Host mode" with "first", so the restore goes back one step and not
    // to the original caption.
    Globals::ShowStatusText("second");
    Globals::RestoreStatusText();
    EXPECT_EQ(window_.caption, "first");

    // The first restore cleared the saved text, so the second one shows an empty string.
    Globals::RestoreStatusText();
    EXPECT_EQ(window_.caption, "") << "nothing saved: the status line is emptied";
}

TEST_F(StatusTextTest, AFailingWindowIsIgnored) {
    ScopedMainWindow registered(window_);
    window_.failCaption = true;
    // The exception comes before SetStatusCaption is reached, so it is swallowed and the caption
    // stays unchanged.
    EXPECT_NO_THROW(Globals::ShowStatusText("x"));
    EXPECT_EQ(window_.caption, "Host mode");
}

}  // namespace
}  // namespace qv
