/*
 * Requests one template and gathers the raw reply in stages: first line, start mark, end mark. A
 * single ReceiveWait spans the stages, so they share one deadline. Info's Data is written only
 * once the end mark is found, so a time-out or an oversize reply leaves it unchanged.
 */
#include "tclink/GetTemplateCommand.h"

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"
#include "tclink/AnvizUtils.h"
#include "tclink/ReceiveWait.h"

namespace tclink {

namespace {

const std::string kStartLine = "(cmd,gettemplet,start)\r\n";
const std::string kStartMark = "\xC0\xC0";
const char kEndMark = '\xC0';

}  // namespace

std::string GetTemplateCommand::CreateMessage() const {
    return classlib::CompositeFormat("({0},gettemplet,{1},{2})", ClockID(), info_->BadgeID, info_->Number);
}

void GetTemplateCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    received_.clear();
    markPosition_ = 0;
    ITCConnection& link = AnvizUtils::Require(cnn);
    link.Send(CreateMessage());
    // The largest template takes about 12 s on the wire at 57600 bit/s.
    ReceiveWait wait(link, kTemplateLimit, "complete template");
    auto receive = [&](size_t limit) {
        received_ += wait.Poll();
        if (received_.size() > limit) {
            received_.clear();
            throw classlib::InvalidOperationException("The clock sent a template longer than 65536 characters.");
        }
    };

    while (received_.find("\r\n") == std::string::npos) receive(ReceiveWait::kMaxLine + 2);
    if (received_.compare(0, kStartLine.size(), kStartLine) != 0) return;
    received_.erase(0, received_.find("\r\n") + 2);

    // At least one receive, even when the mark came with the start line.
    do {
        receive(kMaxTemplate);
        // Searches the whole text again, so a mark split between two receives is still found. A
        // lone 0xC0 is passed over: in x C0 y C0 C0 T1 C0 the mark is at position 3, and the end
        // mark is sought from position 5.
        markPosition_ = received_.find(kStartMark);
    } while (markPosition_ == std::string::npos);
    while (received_.find(kEndMark, markPosition_ + kStartMark.size()) == std::string::npos) receive(kMaxTemplate);
    info_->Data = received_;
}

}  // namespace tclink
