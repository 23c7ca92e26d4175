#pragma once
// The main window's status line. A session sets its caption many times a second
// (each punch, each wait); the label takes the newest caption at most every
// kPaintMs, so the window's work stays small beside the session's.
#include <QLabel>
#include <string>

#include "platform/events/Timer.h"

namespace qv {

class StatusLine : public QLabel {
  public:
    static constexpr int kPaintMs = 50;

    explicit StatusLine(QWidget* parent = nullptr);

    // The caption as last set, shown at once when none was shown in the last
    // kPaintMs, else when that time is over.
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    // Shows the caption now.
    void Show();

  private:
    std::string caption_;
    bool waiting_ = false;  // a caption was set since the last one shown
    events::Timer paceTimer_{kPaintMs};
};

}  // namespace qv
