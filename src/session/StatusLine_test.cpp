#include "session/StatusLine.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include "core/QtText.h"
#include "platform/classlib/Clock.h"
#include "platform/events/MessageLoop.h"
#include "session/CommDisplay.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(StatusLineTest, ShowsTheFirstCaptionAtOnceAndTheNewestOfARunWhenItsTimeIsOver) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    StatusLine line;
    line.SetCaption("Dialing");
    EXPECT_EQ(line.text(), "Dialing");
    for (const char* caption : {"Waiting 1", "Waiting 2", "Waiting 3"}) line.SetCaption(caption);
    EXPECT_EQ(line.Caption(), "Waiting 3");
    EXPECT_EQ(line.text(), "Dialing");  // not painted per caption

    clock.Advance(std::chrono::milliseconds(StatusLine::kPaintMs));
    events::DoEvents();
    EXPECT_EQ(line.text(), "Waiting 3");

    // A quiet line shows the next caption at once again.
    clock.Advance(std::chrono::milliseconds(StatusLine::kPaintMs));
    events::DoEvents();
    line.SetCaption("Done");
    EXPECT_EQ(line.text(), "Done");
}

TEST(CommDisplayTest, ClearingKeepsTheWidgetsTextInsteadOfSettingItAllAgain) {
    CommDisplay display;
    std::string written;
    for (int i = 0; i < 200; ++i) written += "line " + std::to_string(i) + "\r\n";
    display.Append(written);
    display.Flush();
    int removed = 0;
    QObject::connect(display.document(), &QTextDocument::contentsChange,
                     [&](int, int charsRemoved, int) { removed += charsRemoved; });

    display.SetText("");
    display.Flush();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(display.Text(), "");
    EXPECT_EQ(display.HistoryText(), written);

    display.Append("pending ");
    display.SetText("next\r\n");
    display.Flush();
    EXPECT_EQ(display.Text(), "next\r\n");
    EXPECT_EQ(display.HistoryText(), written + "pending ");
    EXPECT_TRUE(FromQString(display.toPlainText()).ends_with("line 199\npending next\n"));
    EXPECT_EQ(removed, 0);
}

// Virtual time that passes 50 ms a turn, as in a host under test or a fast session: the
// display still takes its lines in a few batches, not one layout and paint per line.
TEST(CommDisplayTest, LinesOfASessionWhoseWaitsPassAtOnceAreTakenInBatches) {
    classlib::VirtualClock clock(std::chrono::system_clock::now(), std::chrono::milliseconds(CommDisplay::kFlushMs));
    classlib::ScopedClock scoped(clock);
    CommDisplay display;
    int layouts = 0;
    QObject::connect(display.document(), &QTextDocument::contentsChange, [&](int, int, int) { ++layouts; });
    constexpr int kLines = 500;
    for (int i = 0; i < kLines; ++i) {
        display.Append("Packet Received...\r\n");
        events::DoEvents();
    }
    EXPECT_LT(layouts, kLines / 10);
    display.Flush();
    EXPECT_EQ(display.toPlainText().count('\n'), kLines);
}

}  // namespace
}  // namespace qv
