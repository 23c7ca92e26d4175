#include "zon/clsRS485Communication.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/Globals.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"
#include "platform/serial/ISerialPort.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

int16_t clsRS485Communication::Z485ProcessTrans(const std::string& frame, std::string& reply) {
    try {
        if (!control_) throw classlib::RuntimeError(91);
        // After a stop nothing more goes to the terminals.
        if (events::StopDue()) return -1;
        serial::ISerialPort& port = *control_;
        port.SetOutBufferCount(0);
        port.SetInBufferCount(0);
        reply.clear();

        port.SetRTSEnable(true);
        port.Output(frame);
        // Short rests while the frame drains: RTS must drop soon after it has left.
        while (port.OutBufferCount() != 0) {
            events::DoEvents();
            classlib::TheClock().Sleep(std::chrono::microseconds(100));
        }
        // The characters still in the transmitter need their time on the wire.
        Wait(static_cast<double>(frame.size()) * Globals::LANmsDelay, false);
        port.SetRTSEnable(false);

        Wait(kCollectWaitMs, true);
        if (events::StopDue()) return -1;
        // A terminal that never pauses is not waited for beyond these steps.
        for (int step = 0; step < kMaxCollectSteps; ++step) {
            reply += port.Input();
            if (IsComplete(reply)) break;
            Wait(kCollectWaitMs, true);
            if (port.InBufferCount() == 0) break;
        }
        // An answer cut by a stop is neither taken nor acknowledged: the
        // terminal keeps what it sent and sends it again.
        if (events::StopDue()) return -1;

        if (reply.compare(0, frame.size(), frame) == 0 && !frame.empty()) reply.erase(0, frame.size());
        return static_cast<int16_t>(reply.size());
    } catch (const std::exception&) {
        return -1;
    }
}

bool clsRS485Communication::IsComplete(const std::string& reply) const {
    if (reply == eot_) return true;
    if (reply.size() == 4) {
        const std::string tail = reply.substr(2);
        if (tail == ffff_ || tail == crcr_) return true;
    }
    return reply.size() > 11 && reply.compare(reply.size() - 3, 1, etx_) == 0;
}

void clsRS485Communication::Wait(double milliseconds, bool yield) {
    const classlib::WaitScope wait(yield ? "clsRS485Communication::Wait (the answer)" : "clsRS485Communication::Wait (the frame)");
    namespace ch = std::chrono;
    auto& clock = classlib::TheClock();
    const auto end =
        clock.SteadyNow() + ch::ceil<ch::nanoseconds>(ch::duration<double, std::milli>(milliseconds));
    for (auto now = clock.SteadyNow(); now < end; now = clock.SteadyNow()) {
        if (yield) {
            events::DoEvents();
            if (events::StopDue()) return;
        }
        // Short rests while the window is served; the transmit time after a
        // frame is slept in one piece, so RTS drops on time.
        const ch::nanoseconds left = end - now;
        clock.Sleep(yield ? std::min<ch::nanoseconds>(left, ch::milliseconds(1)) : left);
    }
}

}  // namespace qv
