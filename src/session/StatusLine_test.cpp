#include "session/StatusLine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <deque>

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

// Flushes of every size with no loop turn between the lines, and a line cut across two
// flushes: the widget shows the newest kShownLines lines in order, characters as written,
// and Text() keeps every line.
TEST(CommDisplayTest, ManyLinesWithoutALoopTurnLeaveTheNewestLinesShownInOrder) {
    CommDisplay display;
    std::string written;
    std::deque<std::string> lines{""};  // the widget's lines, the last one still open
    int next = 0;
    const auto write = [&](const std::string& text) {
        display.Append(text);
        written += text;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            lines.back() += text.substr(at, end == std::string::npos ? end : end - at);
            if (end == std::string::npos) break;
            lines.emplace_back();
            at = end + 2;
        }
        while (lines.size() > CommDisplay::kShownLines) lines.pop_front();
    };
    for (const int count : {1, 10, CommDisplay::kShownLines - 12, 3000, 1, CommDisplay::kShownLines,
                            CommDisplay::kShownLines + 7, 2 * CommDisplay::kShownLines, 2500, 2500, 2500,
                            2500, 2500, 2500, 2500, 2500, 1}) {
        for (int i = 0; i < count; ++i)
            write("Punch " + std::to_string(next++) + " - \x80 Caf\xE9\xA0" "Door - ID: 12 Time: 3/15/2024 6:01:00 AM\r\n");
        write("Packet ");
        display.Flush();

        std::string expected;
        for (size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
        QString shown = display.document()->toRawText();
        shown.replace(QChar::ParagraphSeparator, '\n');
        ASSERT_EQ(shown, ToQString(expected)) << "after " << next << " lines";
        write("Received\r\n");
    }
    EXPECT_EQ(display.Text(), written);
    EXPECT_TRUE(display.document()->firstBlock().text().endsWith(
        QString::fromUtf16(u" - \u20AC Caf\u00E9\u00A0Door - ID: 12 Time: 3/15/2024 6:01:00 AM")));
}

// A shown window taking its lines in batches: after each batch the scroll bar's
// thumb stands at the end, where the newest lines are shown.
TEST(CommDisplayTest, TheScrollBarFollowsTheNewestLines) {
    CommDisplay display;
    display.resize(400, 200);
    display.show();
    QScrollBar& bar = *display.verticalScrollBar();
    int next = 0;
    for (const int count : {30, 40, 1, 200, 7, CommDisplay::kShownLines + 20, 5}) {
        for (int i = 0; i < count; ++i)
            display.Append("Punch " + std::to_string(next++) + " - Door - ID: 12 Time: 3/15/2024 6:01:00 AM ....................................................................................\r\n");
        display.Flush();
        QCoreApplication::processEvents();
        EXPECT_GT(bar.maximum(), 0) << "after " << next << " lines";
        EXPECT_EQ(bar.value(), bar.maximum()) << "after " << next << " lines";
        // The last line shown is the newest one, or the empty line after it.
        QTextBlock bottom = display.cursorForPosition(QPoint(2, display.viewport()->height() - 4)).block();
        if (bottom.text().isEmpty()) bottom = bottom.previous();
        EXPECT_TRUE(bottom.text().startsWith(QString("Punch %1 ").arg(next - 1)))
            << "after " << next << " lines: " << bottom.text().toStdString();
    }
}

}  // namespace
}  // namespace qv
