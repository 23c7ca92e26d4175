/*
 * Reads single reply lines from the clock and turns a refusal into an exception.
 */
#include "tclink/AnvizUtils.h"

#include "common/PacketBuffer.h"
#include "platform/classlib/Exception.h"
#include "tclink/ReceiveWait.h"
#include "tclink/TcLinkException.h"

namespace tclink {

AnvizUtils& AnvizUtils::Shared() {
    thread_local AnvizUtils utils;
    return utils;
}

std::string AnvizUtils::GetPacket(const std::shared_ptr<ITCConnection>& cnn) const {
    // The buffer ends with this call, so text received after the first line is lost with it.
    qv::PacketBuffer buffer;
    return ReceiveWait::ReadLine(Require(cnn), buffer);
}

void AnvizUtils::VerifyAcknowledgement(const std::shared_ptr<ITCConnection>& cnn) const {
    if (EndsWith(GetPacket(cnn), ",err)")) throw TcLinkException();
}

bool AnvizUtils::EndsWith(std::string_view s, std::string_view value) {
    // False here, as the lengths differ; without this the unsigned subtraction below would wrap
    // and substr would throw.
    if (value.size() > s.size()) return s == value;
    return s.substr(s.size() - value.size()) == value;
}

ITCConnection& AnvizUtils::Require(const std::shared_ptr<ITCConnection>& cnn) {
    if (!cnn) throw classlib::RuntimeError(91);
    return *cnn;
}

}  // namespace tclink
