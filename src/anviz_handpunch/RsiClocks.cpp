#include "anviz_handpunch/RsiClocks.h"

#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace qv {

RsiClocks::RsiClocks(int32_t channel, int32_t fromClockId, int32_t toClockId)
    : channel_(channel), from_(fromClockId), to_(toClockId), current_(fromClockId) {}

void RsiClocks::Advance() {
    current_ = current_ >= to_ ? from_ : current_ + 1;
}

std::string RsiClocks::RecordToText(const sdk::RsiDataLogElement& e) {
    const auto bytes = [&](int from, int to) {
        return std::string(reinterpret_cast<const char*>(e.bytes + from), static_cast<size_t>(to - from + 1));
    };
    return std::string(3, '\0') + bytes(1, 6) + '\0' + bytes(12, 16) + bytes(20, 20) + bytes(24, 27);
}

void RsiClocks::DisplayMessage(const std::string& text, int32_t address, int32_t parameter) {
    if (text.size() > 32) throw classlib::RuntimeError(9);
    // The SDK runs the window while a reader or modem answers: a stop heard then shows nothing.
    if (events::StopDue()) return;
    sdk::RsiReaderStatus status;
    sdk::RsiSdk().rsiSetHandReader(channel_, address < 0 ? current_ : address, status);
    if (events::StopDue()) return;
    sdk::RsiDisplayMessage message;
    message.bytes[4] = static_cast<uint8_t>(parameter);
    text.copy(reinterpret_cast<char*>(message.bytes + 9), text.size());
    sdk::RsiSdk().rsiHereIsDisplayMessage(channel_, message);
}

int32_t RsiClocks::PollNext() {
    return PollOnce() == Poll::Failed ? 0 : last_;
}

RsiClocks::Poll RsiClocks::PollOnce() {
    last_ = current_;
    const bool resend = !asked_.count(current_) || failing_.count(current_);
    if (MayAsk && !MayAsk(current_, false)) {
        Advance();
        return Poll::Waiting;
    }
    sdk::RsiReaderStatus status;
    if (sdk::RsiSdk().rsiSetHandReader(channel_, current_, status) != 0) return Poll::Failed;
    // A stop heard while the reader was selected asks it for nothing: it keeps its record.
    if (events::StopDue()) return Poll::Waiting;
    sdk::RsiDataLogElement element;
    asked_.insert(current_);
    // A reader whose row could not say first that it is asked keeps its record for a later round.
    if (!resend && Asking && !Asking(current_)) {
        Advance();
        return Poll::Waiting;
    }
    if (sdk::RsiSdk().rsiGetDataLogElement(channel_, element, resend ? -1 : 0) != 0) {
        failing_.insert(current_);
        return Poll::Failed;
    }
    failing_.erase(current_);
    lastResend_ = resend;
    const int32_t address = current_;
    Poll result = Poll::MoreData;
    switch (element.Type()) {
        case sdk::RsiDataLogElement::kPunch:
            if (PacketReceived) PacketReceived(address, RecordToText(element));
            if (MoreData) MoreData(address);
            break;
        case sdk::RsiDataLogElement::kEmpty:
            // It held nothing it had sent: whether it is empty, a normal request tells.
            if (resend) break;
            if (ClockEmpty) ClockEmpty(address);
            result = Poll::Empty;
            break;
        default:
            if (MoreData) MoreData(address);
            break;
    }
    Advance();
    return result;
}

}  // namespace qv
