/*
 * Answers the host's frames for a set of hand punch readers and logs what was asked. Either Attach
 * feeds written bytes to Receive, which cuts whole frames out of in_, checks them and passes each
 * good one to Answer. Answer takes the data from the addressed entry of readers, and Frame wraps
 * it. Tests change readers directly, so a setting takes effect with the next request.
 */
#include "tests/support/SimulatedHandReader.h"

#include <algorithm>

#include "tests/support/FakeSerialLine.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"

namespace qv::test {

SimulatedHandReader::SimulatedHandReader(std::vector<int> addresses, bool trailingByte)
    : trailingByte_(trailingByte) {
    for (int address : addresses) readers[address];
}

// Defaulted here because the header only forward-declares PseudoTerminalPeer, which unique_ptr
// must see whole to delete.
SimulatedHandReader::~SimulatedHandReader() = default;

void SimulatedHandReader::Attach(PseudoTerminal& pty) {
    // The request is taken at once, so a record is marked as sent when the request arrives; with a
    // delay set, only the sending waits in late_ until lateTimer_ finds it due.
    ptyPeer_ = std::make_unique<PseudoTerminalPeer>(pty, [this, &pty](const std::string& bytes) {
        std::string answer = Receive(bytes);
        if (!late_.Slow() || answer.empty()) return answer;
        late_.Give([&pty, answer] { pty.Write(answer); });
        return std::string();
    });
    lateTimer_.Elapsed.Connect([this] { late_.SendDue(); });
    lateTimer_.Start();
}

void SimulatedHandReader::Attach(FakeSerialLine& line) {
    line.OnWrite([this, &line](const std::string& bytes) {
        const std::string answer = Receive(bytes);
        if (!answer.empty()) line.Push(answer);
    });
}

uint8_t SimulatedHandReader::Checksum(std::string_view bytes) {
    uint8_t sum = 0;
    for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // The negated sum makes body and checksum add up to 0 modulo 256: address 1, 'M' (77) and
    // length 0 sum to 78, so the checksum is 178.
    return static_cast<uint8_t>(-sum);
}

int SimulatedHandReader::CountOf(int address, char command) const {
    return static_cast<int>(std::count(frames_.begin(), frames_.end(), std::make_pair(address, command)));
}

std::string SimulatedHandReader::PunchData(uint8_t reader, uint32_t badge, uint8_t key, std::string tracking) {
    // 20 October 2009, 12:24.
    std::string data = {static_cast<char>(reader), 0, 24, 12, 20, 10, 9, 7};
    // Badge 1234 becomes 0000001234 and then the bytes 00 00 00 12 34 in hex. A 32-bit badge has
    // at most ten digits, so the padding count can't go negative.
    std::string digits = std::to_string(badge);
    digits.insert(0, 10 - digits.size(), '0');
    for (size_t i = 0; i < 10; i += 2) data += static_cast<char>((digits[i] - '0') * 16 + (digits[i + 1] - '0'));
    data += static_cast<char>(key);
    return data + tracking;
}

std::string SimulatedHandReader::Receive(std::string_view bytes) {
    in_ += bytes;
    std::string out;
    for (;;) {
        // Bytes ahead of the start mark are dropped with the frame; an incomplete frame stays in
        // in_ for the next call.
        const size_t start = in_.find("\xFF\x0A");
        if (start == std::string::npos || in_.size() < start + 5) break;
        const size_t length = static_cast<uint8_t>(in_[start + 4]);
        const size_t total = 7 + length;
        if (in_.size() < start + total) break;
        const std::string frame = in_.substr(start, total);
        in_.erase(0, start + total);
        const std::string body = frame.substr(2, 3 + length);
        if (Checksum(body) != static_cast<uint8_t>(frame[5 + length]) || frame[6 + length] != '\xFF') {
            ++badFrames_;
            continue;
        }
        const int address = static_cast<uint8_t>(frame[2]);
        // Logged before Answer, so requests to silent or unknown readers count too.
        frames_.emplace_back(address, frame[3]);
        if (frame[3] == 'P') startText_ = body.substr(3);
        out += Answer(address, frame[3], body.substr(3));
    }
    return out;
}

std::string SimulatedHandReader::Answer(int address, char command, const std::string&) {
    auto it = readers.find(address);
    if (it == readers.end()) return "";
    Reader& reader = it->second;
    if (reader.silent) return "";
    std::string data;
    char replyCommand = command;
    if (command == 'm') {
        // The same reply again (an empty one when there was none).
        data = reader.lastReply;
        replyCommand = data.empty() ? 'M' : '8';
    } else if (command == 'M') {
        // With records A and B, the first 'M' sends A, the second drops A and sends B, and the
        // third drops B and gets an empty 'M'.
        if (reader.sent && !reader.records.empty()) reader.records.pop_front();
        reader.sent = !reader.records.empty();
        if (reader.sent) {
            data = reader.records.front();
            replyCommand = '8';
        }
        reader.lastReply = data;
    }
    // The hook spoils poll replies only, not the greeting.
    const bool polled = command == 'M' || command == 'm';
    const bool good = !polled || reader.badChecksums == 0;
    // A negative count is never stepped down, so it spoils every poll reply.
    if (polled && reader.badChecksums > 0) --reader.badChecksums;
    std::string reply = Frame(reader.otherAddress ? reader.otherAddress : address, replyCommand, data, good);
    if (reader.shortReply) reply.resize(4);
    return reply;
}

std::string SimulatedHandReader::Frame(int address, char command, const std::string& data,
                                       bool goodChecksum) const {
    const std::string body = std::string(1, static_cast<char>(address)) + command +
                             static_cast<char>(data.size()) + data;
    uint8_t checksum = Checksum(body);
    if (!goodChecksum) checksum = static_cast<uint8_t>(checksum + 1);
    std::string frame = "\xFF\x0A" + body + static_cast<char>(checksum);
    if (trailingByte_) frame += '\xFF';
    return frame;
}

}  // namespace qv::test
