/*
 * Simulates stations on a shared line that speak only when the host addresses them. On a
 * FakeSerialLine, OnWrite gathers the host's bytes and the drop of RTS closes the frame; without
 * RTS, Receive cuts the frames from the stream itself. Both paths end in Dispatch, which picks the
 * station by the address byte and lets Station::Answer act. A station holds one payload in
 * outstanding_ from its first sending until the ACK, and only then takes the next from its queue.
 */
#include "tests/support/SimulatedRs485Terminal.h"

namespace qv::test {

namespace {

// kFf is the form feed 12, not the byte 255 that data frames carry. These values all lie below 32,
// where sequence numbers and station addresses start, so neither can be mistaken for a control
// character.
constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kFf = 12, kNak = 21, kFs = 28;

// Sequence numbers run from 32 to 255 and wrap to 32.
int Next(int sequence) {
    return sequence >= 255 ? 32 : sequence + 1;
}

}  // namespace

uint16_t SimulatedRs485Terminal::Crc16(const std::string& bytes) {
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void SimulatedRs485Terminal::Station::QueueHoursRequest(int32_t badge, const std::string& stamp) {
    queue_.push_back("HRS" + std::string(1, kFs) + std::to_string(badge) + std::string(1, kFs) + stamp);
}

std::string SimulatedRs485Terminal::Station::DataFrame(const std::string& payload) {
    int sequence = sendSequence_;
    if (skipSequence_) {
        // Only this sending uses the later number; sendSequence_ stays, so the resend carries the
        // right one.
        sequence = Next(sequence);
        skipSequence_ = false;
    }
    const char q = static_cast<char>(sequence);
    std::string data =
        std::string(1, static_cast<char>(id_ + 31)) + q + kStx + "1" + q + "\x80\xFF" + payload + " " + kEtx;
    // Keeps the low CRC byte, which follows ETX, from being ENQ. The pad '!' differs from the
    // space in one bit, and that turns the low byte from 5 into 4.
    if ((Crc16(data) & 0xFF) == kEnq) data[data.size() - 2] = '!';
    uint16_t crc = Crc16(data);
    if (corruptCrc_) {
        crc ^= 0x00FF;
        corruptCrc_ = false;
    }
    return std::string(1, kSoh) + data + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
}

std::string SimulatedRs485Terminal::Station::Answer(const std::string& frame) {
    const std::string select = std::string(1, kSoh) + static_cast<char>(id_ + 159);
    if (frame.size() == 2) {
        received_.push_back("poll");
        if (silent_) return "";
        if (wantsReset_) return select + kFf + kFf;
        // Takes a new payload only when none waits for its ACK. A NAK or a lost ACK leaves
        // outstanding_ in place, and the next poll sends it again under the same number.
        if (!outstanding_ && !queue_.empty()) {
            outstanding_ = queue_.front();
            queue_.pop_front();
            sentOnce_ = false;
        }
        if (!outstanding_) return std::string(1, kEot);
        if (sentOnce_) ++resends_;
        sentOnce_ = true;
        return DataFrame(*outstanding_);
    }
    if (frame.size() == 4) {
        const std::string tail = frame.substr(2);
        if (tail == std::string(2, kFf)) {
            received_.push_back("reset");
            if (silent_) return "";
            if (wantsReset_) return select + kFf + kFf;
            // Both directions start again at 32, but outstanding_ survives the reset and goes out
            // again on a later poll.
            sendSequence_ = replySequence_ = 32;
            return select + "\r\r";
        }
        if (tail == "\r\r") {
            received_.push_back("reset-ack");
            wantsReset_ = false;
            sendSequence_ = replySequence_ = 32;
        } else if (tail == std::string(2, kAck)) {
            received_.push_back("ack");
            // With LoseAckAfter(2), the ACK of the third payload finds two delivered and is
            // ignored once; an unset loseAckAfter_ equals no size.
            if (outstanding_ && loseAckAfter_ == delivered_.size()) {
                loseAckAfter_.reset();
                ackLost_ = true;
            } else if (outstanding_) {
                delivered_.push_back(*outstanding_);
                outstanding_.reset();
                sendSequence_ = Next(sendSequence_);
            }
        } else if (tail == std::string(2, kNak)) {
            received_.push_back("nak");
        }
        return "";
    }
    received_.push_back("hours");
    ReadHoursReply(frame);
    return "";
}

void SimulatedRs485Terminal::Station::ReadHoursReply(const std::string& frame) {
    // ENQ S | SOH A q STX "1" q 128 255 "Hours: " h pad ETX | CRC low, high
    HoursReply reply;
    const size_t n = frame.size();
    // The CRC covers the bytes from the address at 3 through ETX at n - 3. With the hours "8.5"
    // the text starts at 17 and n is 24, so 24 - 4 - 17 gives its three characters.
    const std::string data = n >= 6 ? frame.substr(3, n - 5) : "";
    const std::string head = "Hours: ";
    const size_t at = frame.find(head);
    if (n < 16 || at == std::string::npos || frame[n - 3] != kEtx) {
        hoursReplies_.push_back(reply);
        return;
    }
    reply.crcOk =
        Crc16(data) == static_cast<uint8_t>(frame[n - 2]) + 256 * static_cast<uint8_t>(frame[n - 1]);
    reply.sequenceOk = static_cast<uint8_t>(frame[4]) == replySequence_ && frame[4] == frame[7];
    reply.pad = frame[n - 4];
    reply.hours = frame.substr(at + head.size(), n - 4 - (at + head.size()));
    hoursReplies_.push_back(reply);
    if (reply.crcOk) {
        replySequence_ = Next(replySequence_);
        // Goes ahead of waiting punches, though a payload already outstanding is sent first. A
        // wrong sequence doesn't hold it back.
        queue_.push_front("HRR");
    }
}

SimulatedRs485Terminal::SimulatedRs485Terminal(FakeSerialLine& line, bool echo) : line_(&line), echo_(echo) {
    line_->OnWrite([this](const std::string& bytes) { OnWrite(bytes); });
    line_->OnLineChange([this](FakeSerialLine::Line which, bool on) {
        if (which == FakeSerialLine::Line::Rts && !on) OnRtsDropped();
    });
}

SimulatedRs485Terminal::~SimulatedRs485Terminal() {
    if (!line_) return;
    line_->OnWrite(nullptr);
    line_->OnLineChange(nullptr);
}

SimulatedRs485Terminal::Station& SimulatedRs485Terminal::AddStation(int id) {
    auto& station = stations_[id];
    station = std::make_unique<Station>(id);
    return *station;
}

void SimulatedRs485Terminal::OnWrite(const std::string& bytes) {
    if (!line_->Rts()) ++framesWithoutRts_;
    frame_ += bytes;
    if (echo_) line_->Push(bytes);
}

SimulatedRs485Terminal::Station* SimulatedRs485Terminal::Addressed(uint8_t address, int offset) {
    // Polls use offset 31 and the other frames 159: station 3 is 34 in a poll and 162 in an ACK.
    const auto it = stations_.find(address - offset);
    return it == stations_.end() ? nullptr : it->second.get();
}

void SimulatedRs485Terminal::OnRtsDropped() {
    std::string frame;
    // Emptied before the answer, so the next frame starts afresh; everything written between two
    // drops of RTS counts as one frame.
    frame.swap(frame_);
    if (frame.empty()) return;
    const std::string answer = Dispatch(frame);
    if (!answer.empty()) line_->Push(answer);
}

std::string SimulatedRs485Terminal::Receive(const std::string& bytes) {
    stream_ += bytes;
    std::string answers;
    while (!stream_.empty()) {
        if (stream_[0] != kEnq) {
            // Noise before a frame.
            const size_t enq = stream_.find(kEnq);
            unreadable_.push_back(stream_.substr(0, enq));
            stream_.erase(0, enq);
            continue;
        }
        if (stream_.size() < 2) break;
        const uint8_t address = static_cast<uint8_t>(stream_[1]);
        size_t length = 0;
        if (address >= 32 && address < 64) {
            length = 2;
        } else if (stream_.size() < 3) {
            break;
        } else if (stream_[2] != kSoh) {
            length = 4;
        } else {
            // An hours reply: its ETX stands after the text, then the CRC.
            const size_t text = stream_.find("Hours: ");
            const size_t etx = text == std::string::npos ? text : stream_.find(kEtx, text);
            if (etx == std::string::npos) break;
            length = etx + 3;
        }
        if (stream_.size() < length) break;
        answers += Dispatch(stream_.substr(0, length));
        stream_.erase(0, length);
    }
    return answers;
}

std::string SimulatedRs485Terminal::Dispatch(const std::string& frame) {
    Station* station = nullptr;
    if (frame[0] == kEnq && frame.size() == 2) {
        station = Addressed(static_cast<uint8_t>(frame[1]), 31);
    } else if (frame[0] == kEnq && (frame.size() == 4 || (frame.size() > 4 && frame[2] == kSoh))) {
        station = Addressed(static_cast<uint8_t>(frame[1]), 159);
    } else {
        unreadable_.push_back(frame);
        return "";
    }
    // A well-formed frame for an id with no station gets no answer and is not listed as
    // unreadable.
    return station ? station->Answer(frame) : "";
}

}  // namespace qv::test
