#include "session/CommDisplay.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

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

}  // namespace

CommDisplay::CommDisplay(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Long lines (a clock's raw record, a dot per punch) fold at the window's
    // edge instead of running off it; a line without blanks breaks anywhere.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The widget keeps what a screen can usefully scroll through; the texts keep the rest.
    setMaximumBlockCount(5000);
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(DisplayText(pending_));
    pending_.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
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
