#pragma once
// The serial control's terminal display: the communications window. Text is
// appended as it comes (CR LF ends a line). Clearing the current text keeps
// it in the history, so printing the history and then the current text gives
// everything written since the window opened, up to kHistoryLimit characters
// of history.
#include <QPlainTextEdit>
#include <string>

namespace qv {

class CommDisplay : public QPlainTextEdit {
  public:
    // The oldest history beyond this is dropped, so a program left running
    // for months keeps a bounded display.
    static constexpr size_t kHistoryLimit = 4 * 1024 * 1024;

    explicit CommDisplay(QWidget* parent = nullptr);

    // Appends text as it stands and scrolls to it.
    void Append(const std::string& text);
    // The text written since the last clear.
    const std::string& Text() const { return current_; }
    // Empty text clears the display; any other text replaces it.
    void SetText(const std::string& text);
    // What was cleared before, oldest first.
    const std::string& HistoryText() const { return history_; }

  private:
    void Refresh();

    std::string history_;
    std::string current_;
};

}  // namespace qv
