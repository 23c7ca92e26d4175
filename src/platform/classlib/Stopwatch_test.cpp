/*
 * Drives a stopwatch with a virtual clock through start, stop, resume, restart and reset, so that
 * the expected times are exact and the test need not wait.
 */
#include "platform/classlib/Stopwatch.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"

namespace classlib {
namespace {

TEST(Stopwatch, MeasuresTheClockServicesSteadyTime) {
    VirtualClock clock;
    ScopedClock scope(clock);
    Stopwatch w;
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(w.ElapsedMilliseconds(), 0);  // not started

    w.Start();
    clock.Advance(std::chrono::milliseconds(250));
    EXPECT_EQ(w.ElapsedMilliseconds(), 250);
    w.Stop();
    clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(w.ElapsedMilliseconds(), 250);
    EXPECT_FALSE(w.IsRunning());

    w.Start();  // goes on from 250
    // 250 ms plus 1.999 ms is 251.999 ms, and the conversion to whole milliseconds cuts off the
    // fraction.
    clock.Advance(std::chrono::microseconds(1999));
    EXPECT_EQ(w.ElapsedMilliseconds(), 251);

    w.Restart();
    EXPECT_TRUE(w.IsRunning());
    clock.Advance(std::chrono::milliseconds(3));
    EXPECT_EQ(w.ElapsedMilliseconds(), 3);

    w.Reset();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.ElapsedMilliseconds(), 0);

    Stopwatch s = Stopwatch::StartNew();
    // Sleeping on the virtual clock must count as elapsed time, just as Advance does.
    clock.Sleep(std::chrono::seconds(10));
    EXPECT_EQ(s.ElapsedMilliseconds(), 10000);
}

}  // namespace
}  // namespace classlib
