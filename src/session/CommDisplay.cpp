#include "session/CommDisplay.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/QtText.h"

namespace qv {

namespace {

// The widget shows lines; a CR LF pair, or a CR or LF alone, ends one.
QString DisplayText(const std::string& text) {
    QString shown = ToQString(text);
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

// Where the last `lines` lines of the text begin; 0 when it has no more.
qsizetype LastLinesStart(const QString& text, int lines) {
    int ends = 0;
    for (qsizetype at = text.size(); at-- > 0;)
        if (text[at] == '\n' && ++ends == lines) return at + 1;
    return 0;
}

}  // namespace

CommDisplay::CommDisplay(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Long lines (a clock's raw record, a dot per punch) fold at the window's
    // edge instead of running off it; a line without blanks breaks anywhere.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // No maximum block count: the document would lay out every line it drops, a cost per
    // line for a window that shows a few of them. Flush drops them unseen.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
}

void CommDisplay::Append(const std::string& text) {
    if (text.empty()) return;
    current_ += text;
    pending_ += text;
    // Started again per append, a steady stream faster than kFlushMs would never be shown.
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void CommDisplay::Flush() {
    flushTimer_.stop();
    if (pending_.empty()) return;
    const QString shown = DisplayText(pending_);
    pending_.clear();
    ShowWithOldestDropped(shown);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CommDisplay::ShowWithOldestDropped(const QString& shown) {
    QTextDocument& doc = *document();
    const int kept = doc.blockCount();
    const int excess = kept + static_cast<int>(shown.count('\n')) - kShownLines;
    if (excess >= kept) {
        // The new text alone fills the widget: its first lines are not even put in.
        doc.setPlainText(shown.mid(LastLinesStart(shown, kShownLines)));
        return;
    }
    // One edit: positions set inside it lay nothing out.
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    if (excess > 0) {
        cursor.setPosition(doc.findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(doc.characterCount() - 1);
    cursor.insertText(shown);
    cursor.endEditBlock();
}

void CommDisplay::SetText(const std::string& text) {
    history_ += current_;
    if (history_.size() > kHistoryLimit) history_.erase(0, history_.size() - kHistoryLimit);
    // The widget shows the history and the current text: the cleared text is still there, and
    // a new one follows it. Setting the whole text again would lay out megabytes per call.
    current_.clear();
    Append(text);
}

}  // namespace qv
