#pragma once
// The serial control's terminal display: the communications window. Text is
// appended as it comes (CR LF ends a line). Clearing the current text keeps
// it in the history, so printing the history and then the current text gives
// everything written since the window opened, up to kHistoryLimit characters
// of history.
#include <QPlainTextEdit>
#include <QTimer>
#include <string>

namespace qv {

class CommDisplay : public QPlainTextEdit {
  public:
    // The oldest history beyond this is dropped, so a program left running
    // for months keeps a bounded display.
    static constexpr size_t kHistoryLimit = 4 * 1024 * 1024;

    explicit CommDisplay(QWidget* parent = nullptr);

    // Appends text as it stands. Text() has it at once; the widget takes
    // what was appended at most every kFlushMs, so a run of small appends to
    // one long line (a dot per punch) costs one layout, not one each. The
    // interval is real time, not the clock the sessions wait on: it bounds the
    // layouts and paints per second the eye can follow, and a session whose
    // waits pass at once (virtual time) must not make one per line.
    void Append(const std::string& text);
    // Puts the appended text into the widget now and scrolls to it.
    void Flush();
    // The text written since the last clear.
    const std::string& Text() const { return current_; }
    // Empty text clears the current text; any other text replaces it. The widget
    // keeps showing the history, the new text after it.
    void SetText(const std::string& text);
    // What was cleared before, oldest first.
    const std::string& HistoryText() const { return history_; }

    static constexpr int kFlushMs = 50;
    // The widget keeps what a screen can usefully scroll through; the texts keep the rest.
    static constexpr int kShownLines = 5000;

  private:
    // The widget's text from `shown` appended on: the last kShownLines lines.
    void ShowWithOldestDropped(const QString& shown);

    std::string history_;
    std::string current_;
    // Appended but not yet in the widget.
    std::string pending_;
    QTimer flushTimer_;
};

}  // namespace qv
