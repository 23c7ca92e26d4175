#pragma once
// One connection to HandPunch readers through the hand-reader SDK: a TCP
// socket, a modem or a direct serial line. It opens the channel, owns the
// RsiClocks of the connection, polls until a whole round over the readers
// brings no record, shows texts on a reader's display, and raises each
// record as PacketReceived. Each channel is closed once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "anviz_handpunch/RsiClocks.h"
#include "core/IRsiCommunicator.h"

namespace qv {

class RsiCommunicator : public IRsiCommunicator {
  public:
    // A reader whose polls fail this often in a row is passed over for the call.
    static constexpr int kFailuresToPassOver = 3;
    static constexpr int32_t kSocketPort = 3001;
    // A call ends after this many rounds over the readers, or this long, even
    // while a reader keeps answering: the rest stays on the readers for the
    // next call. Tests lower the rounds.
    static inline int32_t MaxRoundsPerCall = 10000;
    static constexpr int64_t kMaxCallMilliseconds = 15 * 60 * 1000;

    ~RsiCommunicator() override;

    std::function<void(int32_t address, const std::string& record)> PacketReceived;
    // Whether a reader may be asked now (RsiClocks::MayAsk); none: always.
    std::function<bool(int32_t address, bool wait)> MayAsk;
    // A reader gets a normal request (RsiClocks::Asking); a poll begins.
    std::function<bool(int32_t address)> Asking;
    std::function<void()> PollStarts;

    bool Connect(int32_t connectionType, const std::string& address, int32_t port, int32_t rate,
                 int16_t firstReader, int16_t lastReader, const std::string& modemInit) override;
    void DisplayMessage(const std::string& text, int16_t reader, int32_t value) override;
    void PollTillEmpty() override;
    void Disconnect() override;
    // What the last Connect or PollTillEmpty did: "3 records collected", or
    // why nothing came ("no answer from reader 2", "the readers hold no
    // punches", "no channel: ...").
    std::string Outcome() const override { return outcome_; }
    int32_t RecordsCollected() const { return records_; }

    int32_t PollNext();
    void StopPolling() { stop_ = true; }
    // Ends the poll because the records taken did not reach the disk: the rest stays on the readers.
    void StopUnsafe() { stop_ = unsafe_ = true; }
    int32_t LastError() const { return lastError_; }
    // The element PacketReceived reports came as the answer to a repeated request.
    bool LastWasResend() const { return clocks_ && clocks_->LastWasResend(); }
    // Where the readers of the connection are reached ("tcp:10.0.0.5:3001", "modem:5551234", "line").
    const std::string& Site() const { return site_; }

    // The socket address and port of an Ethernet entry: the default port
    // unless the entry holds its own ("10.0.0.5:4371").
    static std::pair<std::string, int32_t> SocketAddress(const std::string& address);

  private:
    int32_t OpenChannel(int32_t connectionType, const std::string& address, int32_t port, int32_t rate,
                        const std::string& modemInit);

    int32_t connectionType_ = 0;
    int32_t channel_ = 0;
    int32_t lastError_ = 0;
    std::unique_ptr<RsiClocks> clocks_;
    bool stop_ = false;
    bool unsafe_ = false;
    int32_t records_ = 0;
    std::string outcome_;
    std::string site_;
};

}  // namespace qv
