#include "comm/PacketReader.h"

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

std::string PacketReader::ReadPacket() {
    const classlib::WaitScope wait("PacketReader::ReadPacket");
    stopwatch_.Restart();
    cancelled_ = false;
    while (buffer_.Count() == 0 && !cancelled_) {
        if (!connection_) throw classlib::RuntimeError(91);
        const std::string text = connection_->Read();
        if (!text.empty()) {
            buffer_.Append(text);
            stopwatch_.Restart();
        }
        // Silence is measured, not the whole wait: a pass that brought text never times out.
        if (timeout_ >= 1 && stopwatch_.ElapsedMilliseconds() > timeout_) throw TimeoutException();
        events::DoEvents();
        // A pass that brought nothing rests a moment, so a silent line does not take a whole core.
        if (text.empty() && buffer_.Count() == 0) classlib::TheClock().Sleep(kIdlePause);
    }
    return buffer_.Count() > 0 ? buffer_.GetPacket() : std::string();
}

std::shared_ptr<PacketReader> NewPacketReader(std::shared_ptr<IConnection> connection) {
    return std::make_shared<PacketReader>(std::move(connection));
}

}  // namespace qv
