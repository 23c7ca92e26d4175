/*
 * Bounds every wait for the clock's text. Poll makes one attempt against a deadline fixed at
 * construction, and ReadLine repeats it until the buffer holds a line, so arriving text never
 * extends the time.
 */
#include "tclink/ReceiveWait.h"

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/WaitCount.h"

namespace tclink {

namespace {

// The stream cannot be trusted past such a line: drop what is held.
[[noreturn]] void TooLong(qv::PacketBuffer& buffer) {
    buffer.Clear();
    throw classlib::InvalidOperationException("The clock sent a line longer than 4096 characters.");
}

}  // namespace

ReceiveWait::ReceiveWait(ITCConnection& cnn, std::chrono::milliseconds limit, std::string what)
    : cnn_(cnn), deadline_(classlib::TheClock().SteadyNow() + limit), limit_(limit), what_(std::move(what)), wait_("tclink::ReceiveWait") {
    }

std::string ReceiveWait::Poll() {
    auto& clock = classlib::TheClock();
    // Checked before Receive, so a read past its deadline fails even if text is waiting.
    if (clock.SteadyNow() >= deadline_)
        throw qv::TimeoutException("The clock sent no " + what_ + " within " +
                                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()) +
                                   " seconds.");
    std::string text = cnn_.Receive();
    if (text.empty()) clock.Sleep(std::chrono::milliseconds(1));
    return text;
}

std::string ReceiveWait::ReadLine(ITCConnection& cnn, qv::PacketBuffer& buffer) {
    ReceiveWait wait(cnn);
    // While no line completes, everything received here is part of one line.
    size_t received = 0;
    while (buffer.Count() == 0) {
        std::string text = wait.Poll();
        received += text.size();
        buffer.Append(text);
        // The extra 1 leaves room for a carriage return whose line feed is still to come: 4097
        // characters pass, 4098 do not.
        if (buffer.Count() == 0 && received > kMaxLine + 1) TooLong(buffer);
    }
    // Catches a long line that the loop's check misses because its end came in the same receive,
    // or because it was buffered earlier.
    if (buffer.PeekPacket().size() > kMaxLine) TooLong(buffer);
    return buffer.GetPacket();
}

}  // namespace tclink
