#pragma once
// Cuts received text, arriving in pieces of any size, into packets at a
// termination string (CR LF unless changed). The terminator is never part of
// a packet; text after the last terminator waits for the next Append.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qv {

class PacketBuffer {
  public:
    // Complete packets waiting; the unfinished rest does not count.
    int32_t Count() const { return static_cast<int32_t>(packets_.size()); }
    void Append(std::string_view text);
    // Both raise classlib::InvalidOperationException "The PacketBuffer is empty." when Count is 0.
    std::string GetPacket();
    const std::string& PeekPacket() const;
    // Drops the packets and the unfinished rest; the terminator stays.
    void Clear();
    const std::string& TerminationString() const { return terminator_; }
    // Takes effect from the next Append. The empty text raises
    // classlib::ArgumentException "TerminationString cannot be empty." and changes nothing.
    void SetTerminationString(std::string terminator);

  private:
    std::deque<std::string> packets_;
    std::string fragment_;
    std::string terminator_ = "\r\n";
};

}  // namespace qv
