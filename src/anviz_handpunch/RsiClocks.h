#pragma once
// The readers of one open hand-reader SDK channel, polled one data-log
// element at a time over an address range that wraps; each punch element
// becomes a HandPunch record text, reported by PacketReceived. A reader keeps
// the element it sent until its next normal request (flag 0): its first
// request on the channel, and each after one that failed, repeats (flag -1),
// so that what a lost reply, a lost line or a stopped program left with it
// comes again; MayAsk holds a reader's requests back until its last record is safe.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/sdk/IRsiSdk.h"

namespace qv {

class RsiClocks {
  public:
    RsiClocks(int32_t channel, int32_t fromClockId, int32_t toClockId);

    // Events, raised inside PollNext.
    std::function<void(int32_t address, const std::string& record)> PacketReceived;
    std::function<void(int32_t address)> ClockEmpty;
    std::function<void(int32_t address)> MoreData;
    // Whether the reader may be asked now (waiting for it with `wait`); none: always.
    std::function<bool(int32_t address, bool wait)> MayAsk;
    // A normal request goes to the reader now: it lets go of what it sent.
    // False: it is not asked now (Waiting), and keeps its record.
    std::function<bool(int32_t address)> Asking;

    // Shows up to 32 characters on a reader (a negative address: the
    // current one); a longer text raises runtime error 9 before anything is sent.
    void DisplayMessage(const std::string& text, int32_t address, int32_t parameter);
    enum class Poll { Failed, Empty, MoreData, Waiting };
    // One poll of the current reader. Failed when the selection or the
    // element request failed (the same reader is asked again, with the flag
    // -1); a punch or an element of another kind is more data; Waiting when
    // MayAsk holds the reader back (the next one is current then). The polled
    // address is LastAddress().
    Poll PollOnce();
    // The last element came as the answer to a repeated request.
    bool LastWasResend() const { return lastResend_; }
    // PollOnce's address, or 0 when it failed (reader 0 cannot tell: use PollOnce).
    int32_t PollNext();
    int32_t LastAddress() const { return last_; }

    int32_t fromClockId() const { return from_; }
    int32_t toClockId() const { return to_; }
    int32_t CurrentAddress() const { return current_; }
    // Moves on to the next address, wrapping after toClockId.
    void Advance();

    // Three zero bytes, element bytes 1-6, a zero byte, bytes 12-16, byte
    // 20, bytes 24-27: 20 characters.
    static std::string RecordToText(const sdk::RsiDataLogElement& element);

  private:
    int32_t channel_;
    int32_t from_;
    int32_t to_;
    int32_t current_;
    int32_t last_ = -1;
    // Readers asked on this channel; readers whose last request failed.
    std::set<int32_t> asked_;
    std::set<int32_t> failing_;
    bool lastResend_ = false;
};

}  // namespace qv
