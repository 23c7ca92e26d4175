/*
 * Queues finished packets and holds the unfinished rest, which each Append extends and searches
 * again.
 */
#include "common/PacketBuffer.h"

#include "platform/classlib/Exception.h"

namespace qv {

void PacketBuffer::Append(std::string_view text) {
    fragment_ += text;
    // The search runs over the whole held text, so a terminator split across
    // two appends is found too.
    size_t begin = 0;
    // With CR LF, "a\r\n\r\nb\r" yields "a" at 0 and an empty packet at 3, and then "b\r" stays
    // held.
    for (size_t found; (found = fragment_.find(terminator_, begin)) != std::string::npos;) {
        packets_.push_back(fragment_.substr(begin, found - begin));
        begin = found + terminator_.size();
    }
    fragment_.erase(0, begin);
}

std::string PacketBuffer::GetPacket() {
    // Called for its check alone: front() on an empty deque is undefined behaviour.
    PeekPacket();
    std::string packet = std::move(packets_.front());
    packets_.pop_front();
    return packet;
}

const std::string& PacketBuffer::PeekPacket() const {
    if (packets_.empty()) throw classlib::InvalidOperationException("The PacketBuffer is empty.");
    return packets_.front();
}

void PacketBuffer::Clear() {
    packets_.clear();
    fragment_.clear();
}

void PacketBuffer::SetTerminationString(std::string terminator) {
    if (terminator.empty())
        throw classlib::ArgumentException("TerminationString cannot be empty.", "TerminationString");
    // Text already held is not cut until the next Append.
    terminator_ = std::move(terminator);
}

}  // namespace qv
