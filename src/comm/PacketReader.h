#pragma once
// Reads whole packets from a connection without blocking the window: it
// yields to the message loop between reads, gives up after an inactivity
// time-out, and can be cancelled from code that runs inside its wait.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/IConnection.h"
#include "common/PacketBuffer.h"
#include "platform/classlib/Stopwatch.h"

namespace qv {

class PacketReader {
  public:
    // A missing connection is not refused here; the first read fails.
    explicit PacketReader(std::shared_ptr<IConnection> connection) : connection_(std::move(connection)) {}

    // Milliseconds of silence before ReadPacket gives up; below 1 waits
    // without a limit. 10000 at creation.
    int32_t Timeout() const { return timeout_; }
    void SetTimeout(int32_t milliseconds) { timeout_ = milliseconds; }
    // CR LF at creation; the empty text raises classlib::ArgumentException.
    const std::string& TerminationString() const { return buffer_.TerminationString(); }
    void SetTerminationString(std::string terminator) { buffer_.SetTerminationString(std::move(terminator)); }

    // Ends the wait of a ReadPacket in progress (call it from a handler that
    // runs inside the wait); a cancel made before ReadPacket has no effect.
    void Cancel() { cancelled_ = true; }

    // The next packet without its terminator, or the empty text when the wait
    // was cancelled first. A packet already buffered is returned without
    // reading. Silence longer than Timeout raises TimeoutException; errors of
    // the connection pass unchanged. An unfinished fragment stays for the
    // next call.
    std::string ReadPacket();

  private:
    static constexpr std::chrono::milliseconds kIdlePause{1};

    std::shared_ptr<IConnection> connection_;
    int32_t timeout_ = 10000;
    bool cancelled_ = false;
    classlib::Stopwatch stopwatch_;
    PacketBuffer buffer_;
};

std::shared_ptr<PacketReader> NewPacketReader(std::shared_ptr<IConnection> connection);

}  // namespace qv
