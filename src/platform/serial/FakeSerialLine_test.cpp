// The test double's far end (tests/support/FakeSerialLine).
#include "tests/support/FakeSerialLine.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Line = FakeSerialLine::Line;
using Event = FakeSerialLine::LineEvent;

TEST(FakeSerialLineTest, PeerAnswersEachWriteOnTheSameThread) {
    FakeSerialLine line;
    // The handler runs inside Output, so the answer already waits when Output returns and no other
    // thread or pause is needed.
    line.OnWrite([&](const std::string& bytes) {
        if (bytes == "ATZ\r") line.Push("ATZ\r\r\nOK\r\n");
    });
    line.SetPortOpen(true);
    line.Output("ATZ\r");
    EXPECT_EQ(line.Input(), "ATZ\r\r\nOK\r\n");
    line.Output("ATH");
    EXPECT_EQ(line.Input(), "");
    // TakeWritten hands over both writes joined and empties the record, so Written finds nothing
    // after it.
    EXPECT_EQ(line.TakeWritten(), "ATZ\rATH");
    EXPECT_EQ(line.Written(), "");
}

TEST(FakeSerialLineTest, FarEndSeesDtrAndRtsOnlyWhileOpenAndRecordsEveryChange) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    FakeSerialLine line;
    std::vector<std::pair<Line, bool>> seen;
    line.OnLineChange([&](Line l, bool on) { seen.emplace_back(l, on); });

    // A closed port only remembers the setting; opening applies it, so RTS rises below without
    // another call.
    line.SetRTSEnable(true);
    EXPECT_FALSE(line.Rts()) << "a closed port drives no line";
    line.SetPortOpen(true);
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(line.Rts());

    // A modem that drops carrier when DTR drops, as a reset expects.
    line.SetCarrier(true);
    clock.Advance(2s);
    // This replaces the first observer, so seen stops growing here. Dropping DTR then clears the
    // carrier within the same SetDTREnable call.
    line.OnLineChange([&](Line l, bool on) {
        if (l == Line::Dtr && !on) line.SetCarrier(false);
    });
    line.SetDTREnable(false);
    EXPECT_FALSE(line.CDHolding());
    line.SetDTREnable(true);
    line.SetPortOpen(false);
    EXPECT_FALSE(line.Dtr());

    // The times are left empty here; the separate check on events 3 and 5, carrier up and carrier
    // down, covers the 2 s advance between them.
    const std::vector<Event> expected = {
        {Line::Open, true, {}}, {Line::Dtr, true, {}},      {Line::Rts, true, {}}, {Line::Carrier, true, {}},
        {Line::Dtr, false, {}}, {Line::Carrier, false, {}}, {Line::Dtr, true, {}}, {Line::Dtr, false, {}},
        {Line::Rts, false, {}}, {Line::Open, false, {}},
    };
    EXPECT_EQ(line.History(), expected);
    EXPECT_EQ(line.History()[5].at - line.History()[3].at, 2s);
    EXPECT_EQ(seen.size(), 3u) << "the first observer saw Open, DTR and RTS rise";
}

TEST(FakeSerialLineTest, OpenRefusalPendingOutputAndSettings) {
    FakeSerialLine line;
    line.RefuseOpen(true);
    line.SetCommPort(5);
    EXPECT_THROW(line.SetPortOpen(true), classlib::RuntimeError);
    EXPECT_FALSE(line.PortOpen());
    EXPECT_EQ(line.Handle(), -1);

    line.RefuseOpen(false);
    line.SetSettings("1200,O,7,1");
    line.SetPortOpen(true);
    EXPECT_EQ(line.OpenedPort(), 5);
    EXPECT_EQ(line.LineSettings(), serial::SerialSettings::Parse("1200,O,7,1"));
    line.SetSettings("2400,N,8,1");
    line.SetPortOpen(true);
    // Applied three times: by the open, by SetSettings on the open port, and by writing true to
    // the open port. The earlier SetSettings on the closed port was only stored.
    EXPECT_EQ(line.SettingsApplied(), 3);
    EXPECT_EQ(line.LineSettings().rate, 2400);

    line.SetOutputPending(12);
    EXPECT_EQ(line.OutBufferCount(), 12);
    line.SetOutBufferCount(0);
    EXPECT_EQ(line.OutBufferCount(), 0);
}

}  // namespace
}  // namespace qv::test
