#include "session/StatusLine.h"

#include "core/QtText.h"

namespace qv {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    paceTimer_.SetAutoReset(false);
    paceTimer_.Elapsed.Connect([this] {
        if (waiting_) Show();
    });
}

void StatusLine::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (paceTimer_.Enabled()) {
        waiting_ = true;
        return;
    }
    Show();
}

void StatusLine::Show() {
    waiting_ = false;
    const QString shown = ToQString(caption_);
    if (shown != text()) {
        setText(shown);
        // Painted now: the session may not turn the loop again before its next step.
        repaint();
    }
    paceTimer_.Stop();
    paceTimer_.Start();
}

}  // namespace qv
