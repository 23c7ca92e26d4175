/*
 * Talks to a chain of downloaders on one serial port: each request goes out as a frame with a
 * checksum and is answered by an acknowledge byte or by another frame. Open only opens the port,
 * and Prepare then numbers the units, which must happen before one can be addressed. Wand bytes
 * leave through Write and DataOut and come back through DataIn into pending_, from which ReadByte
 * hands them out; control and status requests use the same two routes with other endpoints. The
 * packet number and the number of units found are shared by all links in the process.
 */
#include "wand_engine/DaisyChainLink.h"

#include <algorithm>
#include <chrono>

#include "platform/classlib/Clock.h"
#include "wand_engine/Crc16.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;
using std::chrono::milliseconds;

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kEndpointControl = 1, kEndpointStatus = 2, kEndpointOut = 4, kEndpointIn = 5;

// Kept for the life of the library, as the chain keeps its addresses.
struct ChainState {
    int downloaders = 0;
    uint8_t packetNumber = 0;
};

ChainState& Chain() {
    static ChainState state;
    return state;
}

// Returns the current number without moving on, so a repeated request carries the same one until
// PacketNumberUsed is called. 0 is not used: after 255 the 8-bit counter wraps to 0, and the next
// call makes it 1.
uint8_t NextPacketNumber() {
    if (Chain().packetNumber == 0) Chain().packetNumber = 1;
    return Chain().packetNumber;
}

void PacketNumberUsed() {
    ++Chain().packetNumber;
}

}  // namespace

DaisyChainLink::DaisyChainLink() : serial_(Session().port) {}

// The length byte counts unit and command as well as the data, so 3 data bytes give 5. As it is a
// single byte, data may be at most 253 long, which is just what a full piece of 251 bytes and its
// two leading bytes in DataOut come to.
std::string DaisyChainLink::Build(uint8_t unit, uint8_t command, const uint8_t* data, size_t length) {
    std::string frame(5, static_cast<char>(0xAA));
    frame += '\0';
    frame += static_cast<char>(length + 2);
    frame += static_cast<char>(unit);
    frame += static_cast<char>(command);
    frame.append(reinterpret_cast<const char*>(data), length);
    // The CRC starts at the length byte, index 6, and leaves out the five marks and the zero. It
    // is sent low byte first, as ReceiveFrame expects.
    const uint16_t crc = Crc16::Of(reinterpret_cast<const uint8_t*>(frame.data()) + 6, frame.size() - 6);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

// Masters count from 0 but units from 1, since Number hands out 1 first: master 0 is unit 1.
uint8_t DaisyChainLink::Unit() const {
    return static_cast<uint8_t>(Session().master + 1);
}

// Milliseconds allowed in the reads of an answer; a line at 9600 baud gets the longer wait.
int DaisyChainLink::ByteWait() const {
    return Session().baudRate == 9600 ? 500 : 75;
}

bool DaisyChainLink::Open() {
    // Bytes left from an earlier opening must not be handed out as new ones.
    pending_.clear();
    next_ = 0;
    if (!serial_.Open()) return false;
    // The downloaders' wand side runs at a rate not known yet.
    Session().linkRate = 0;
    return true;
}

// Once numbering has succeeded, the flag in the session skips it, and the units keep their
// addresses when a link is opened again. After a failure the flag stays clear, so the next call
// tries anew.
bool DaisyChainLink::Prepare() {
    if (Session().chainInitialised) return true;
    if (!Number()) return false;
    Session().chainInitialised = true;
    return true;
}

// True means only that the frame was written. Whether a byte or a frame comes back is for the
// caller to find out.
bool DaisyChainLink::SendFrame(uint8_t unit, uint8_t command, const std::vector<uint8_t>& data) {
    if (Session().traceLevel >= 4) {
        S::Debug(S::Format("DC120: U=%u CMD=%u LEN=%u\r\n", unit, command,
                           static_cast<unsigned>(data.size() + 2)));
    }
    S::Dump("DC120: ", data.data(), data.size());
    const std::string frame = Build(unit, command, data.data(), data.size());
    if (!serial_.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size())) {
        S::Trace(1, "DC120.E10");
        return false;
    }
    return true;
}

namespace {
constexpr int kMaxSkippedBytes = 65536;
}  // namespace

bool DaisyChainLink::ReceiveFrame(WandLink& line, int wait, Frame& frame) {
    uint8_t byte = 0;
    // A line that never stops sending without a frame start is given up on.
    for (int skipped = 0;;) {
        // Length of the current run of 0xAA. Four marks before the zero are enough although Build
        // sends five, so a frame survives the loss of its first mark. A restart of the search
        // clears this count but not skipped, so the byte limit holds for the whole call.
        int marks = 0;
        for (;;) {
            if (++skipped > kMaxSkippedBytes || line.ReadByte(byte, wait) != kReadOk) {
                S::Trace(1, "DC130.10");
                return false;
            }
            if (byte == 0xAA) {
                ++marks;
            } else if (byte == 0x00 && marks >= 4) {
                break;
            } else {
                if (marks > 0 || byte != 0xAA) S::Trace(3, "DC130.20");
                marks = 0;
            }
        }
        uint8_t head[3];
        if (line.ReadByte(head[0], wait) != kReadOk) {
            S::Trace(1, "DC130.10");
            return false;
        }
        // The length includes unit and command, so less than 2 cannot be a frame, and the
        // subtraction for the data size below would wrap to a huge number. The search goes on with
        // the next bytes.
        if (head[0] < 2) {
            S::Trace(3, S::Format("DC130.30:%u", head[0]));
            continue;
        }
        if (line.ReadBytes(head + 1, 2, wait) != kReadOk) {
            S::Trace(1, "DC130.10");
            return false;
        }
        frame.unit = head[1];
        frame.command = head[2];
        frame.data.resize(head[0] - 2u);
        uint8_t crcBytes[2];
        if (line.ReadBytes(frame.data.data(), frame.data.size(), wait) != kReadOk ||
            line.ReadBytes(crcBytes, 2, wait) != kReadOk) {
            S::Trace(1, "DC130.10");
            return false;
        }
        // Head and data are fed one after the other, which equals the single run in Build. The
        // received bytes 0x34 0x12 stand for 0x1234. A mismatch ends the call instead of searching
        // on; Version and DataIn then send their request again.
        uint16_t crc = Crc16::Of(head, 3);
        crc = Crc16::Update(crc, frame.data.data(), frame.data.size());
        if (crc != (crcBytes[0] | crcBytes[1] << 8)) {
            S::Trace(1, "DC130.E10");
            return false;
        }
        if (Session().traceLevel >= 4) {
            S::Debug(S::Format("DC130: LEN=%u U=%u CMD=%u\r\n", head[0], frame.unit, frame.command));
        }
        S::Dump("DC130: ", frame.data.data(), frame.data.size());
        return true;
    }
}

bool DaisyChainLink::WaitAck(int timeoutMs) {
    uint8_t byte = 0;
    return serial_.ReadByte(byte, timeoutMs) == kReadOk && byte == kAck;
}

// Repeats command 2 to unit 0 until two sends in a row bring no acknowledge, which counts as
// settled. Each acknowledge starts the count again, and a byte other than the acknowledge counts
// as silence. Success therefore takes at least two sends.
bool DaisyChainLink::Synchronise() {
    int silent = 0;
    for (int sends = 0; sends < kMostSyncSends; ++sends) {
        S::Generic(".");
        SendFrame(0, 2, {});
        uint8_t byte = 0;
        if (serial_.ReadByte(byte, ByteWait()) == kReadOk && byte == kAck) {
            S::Trace(3, "DC140.20");
            silent = 0;
        } else {
            S::Trace(3, "DC140.10");
            if (++silent == 2) return true;
        }
    }
    // A chain that acknowledges every send never settles.
    S::Trace(1, "DC140.E10");
    return false;
}

// Makes two attempts. The version comes low byte first: 0x05 0x01 becomes 0x0105 and is traced as
// 1.05. The dots are printed only for unit 0, which is asked while the chain is being numbered.
bool DaisyChainLink::Version(uint8_t unit, uint16_t& version) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (unit == 0) S::Generic(".");
        Frame frame;
        if (!SendFrame(unit, 3, {}) || !ReceiveFrame(serial_, ByteWait(), frame) || frame.data.size() < 2)
            continue;
        version = static_cast<uint16_t>(frame.data[1] << 8 | frame.data[0]);
        S::Trace(0, S::Format("DC160:%X.%02X", version >> 8, version & 0xFF));
        return true;
    }
    return false;
}

// Gives the units their numbers in up to five rounds. After synchronising and command 1 to unit
// 255, it asks unit 0 for its version, and as long as there is an answer it assigns the next k.
// With two downloaders, k = 1 and k = 2 are assigned and the question at k = 3 stays unanswered,
// so the count is 2. No answer at k = 1 is also a success, with a count of 0.
bool DaisyChainLink::Number() {
    Chain().downloaders = 0;
    S::Generic("Initializing Downloader(s)");
    for (int round = 0; round < 5; ++round) {
        S::Generic(".");
        if (!Synchronise()) continue;
        S::Generic(".");
        SendFrame(255, 1, {});
        if (!WaitAck(500)) {
            S::Trace(1, "DC150.E10");
            continue;
        }
        for (int k = 1;; ++k) {
            uint16_t version = 0;
            if (!Version(0, version)) {
                Chain().downloaders = k - 1;
                S::Generic("Done!\r\n");
                S::Generic(S::Format("Downloaders Detected: %u\r\n", static_cast<unsigned>(k - 1)));
                return true;
            }
            S::Generic(".");
            // 254 is the highest number handed out, as 255 is the unit that commands 1 and 4 are
            // sent to. The break leaves only this inner loop: the next round synchronises and
            // numbers from 1 again.
            if (k == 0 || k >= 255) {
                S::Trace(1, "DC170.E10");
                break;
            }
            SendFrame(0, 0, {static_cast<uint8_t>(k)});
            if (!WaitAck(500)) {
                S::Trace(1, "DC170.E20");
                break;
            }
        }
    }
    S::Generic(".");
    S::Trace(1, "DC210.E10");
    S::Generic("Failed!!\r\n");
    return false;
}

// Sends one packet up to ten times, waiting a second for each acknowledge. All the sends carry the
// same packet number, and it moves on only after an acknowledge, so after a failure the next
// packet takes the same number.
bool DaisyChainLink::DataOut(uint8_t unit, uint8_t endpoint, const uint8_t* bytes, size_t count) {
    const uint8_t number = NextPacketNumber();
    std::vector<uint8_t> data(count + 2);
    data[0] = number;
    data[1] = endpoint;
    if (count) std::copy(bytes, bytes + count, data.begin() + 2);
    S::Trace(3, S::Format("DC190:%u %u", number, endpoint));
    if (Session().traceLevel >= 4) {
        S::Debug(S::Format("DC190: U=%u EP=%u EPlen=%u PN=%u\r\n", unit, endpoint,
                           static_cast<unsigned>(count), number));
    }
    S::Dump("DC190: ", bytes, count);
    for (int send = 0; send < 10; ++send) {
        SendFrame(unit, 5, data);
        uint8_t byte = 0;
        if (serial_.ReadByte(byte, 1000) != kReadOk) {
            S::Trace(2, "DC190.20");
        } else if (byte != kAck) {
            S::Trace(2, S::Format("DC190.10:%u", byte));
        } else {
            PacketNumberUsed();
            return true;
        }
    }
    S::Trace(1, "DC190.E10");
    return false;
}

// Asks up to nine times under an unchanged packet number, until a frame with a matching CRC
// arrives. On failure the caller's answer is left as it was.
bool DaisyChainLink::DataIn(uint8_t unit, uint8_t endpoint, std::vector<uint8_t>& answer) {
    S::Trace(3, S::Format("DC200:%u %u", unit, endpoint));
    for (int attempt = 0; attempt < 9; ++attempt) {
        const uint8_t number = NextPacketNumber();
        if (Session().traceLevel >= 4)
            S::Debug(S::Format("DC200: U=%u EP=%u PN=%u\r\n", unit, endpoint, number));
        Frame frame;
        if (SendFrame(unit, 6, {number, endpoint}) && ReceiveFrame(serial_, ByteWait(), frame)) {
            answer = std::move(frame.data);
            PacketNumberUsed();
            return true;
        }
        S::Trace(2, "DC200.10");
    }
    S::Trace(1, "DC200.E10");
    return false;
}

// Takes the master as an argument instead of the session's, so that MiniCount can ask about
// another one. The answer must have exactly the expected size and also decode.
bool DaisyChainLink::Status(int master, DownloaderStatus& status) {
    const uint8_t unit = static_cast<uint8_t>(master + 1);
    std::vector<uint8_t> answer;
    if (!DataIn(unit, kEndpointStatus, answer)) {
        S::Trace(1, "DC250.E10");
        return false;
    }
    if (answer.size() != DownloaderStatus::kSize || !status.Decode(answer.data(), answer.size())) {
        S::Trace(1, "DC250.E20");
        return false;
    }
    if (Session().traceLevel >= 4) S::Debug(status.DebugLine("DC250: "));
    return true;
}

bool DaisyChainLink::Control(uint8_t a, uint8_t b, uint8_t c) {
    const uint8_t frame[3] = {a, b, c};
    return DataOut(Unit(), kEndpointControl, frame, sizeof frame);
}

int DaisyChainLink::ReadByte(uint8_t& byte, int timeoutMs) {
    EngineSession& s = Session();
    auto& clock = classlib::TheClock();
    // Looked at only after a request, so with pending_ used up even a timeout of 0 sends one. The
    // retries inside DataIn can carry the call past this time.
    const auto deadline = clock.SteadyNow() + milliseconds(timeoutMs);
    while (next_ >= pending_.size()) {
        pending_.clear();
        next_ = 0;
        std::vector<uint8_t> answer;
        if (!DataIn(Unit(), kEndpointIn, answer)) {
            S::Trace(1, "DC240.E10");
            return kReadTimeout;
        }
        if (answer.empty()) {
            S::Trace(1, "DC240.E20");
            return kReadTransfer;
        }
        // The first byte of an answer gives the number of wand bytes behind it, limited here to
        // what really came: a count of 3 with two bytes following yields 2. A count of 0 means no
        // data yet, and the loop asks again.
        const size_t n = std::min<size_t>(answer[0], answer.size() - 1);
        if (n > 0) {
            S::Trace(7, S::Format("DC240.10:%u", static_cast<unsigned>(n)));
            pending_.assign(reinterpret_cast<const char*>(answer.data() + 1), n);
        }
        // The time is looked at after every request; data that came just
        // then waits for the next read.
        if (clock.SteadyNow() >= deadline) {
            S::Trace(3, "DC240.20");
            return kReadTimeout;
        }
        if (s.AbortRequested()) {
            S::Trace(1, "DC240.E30");
            return kReadAbort;
        }
    }
    byte = static_cast<uint8_t>(pending_[next_++]);
    if (s.traceLevel >= 9) S::Trace(9, S::Format("DC240:0x%02X", byte));
    return kReadOk;
}

bool DaisyChainLink::Write(const uint8_t* bytes, size_t count) {
    // 600 bytes go out as 251, 251 and 98. A failure stops here with the earlier pieces already
    // acknowledged, and a count of 0 sends nothing and succeeds.
    for (size_t at = 0; at < count; at += kPiece) {
        if (!DataOut(Unit(), kEndpointOut, bytes + at, std::min(kPiece, count - at))) {
            S::Trace(1, count == 1 ? "DC310.E10" : "DC330.E10");
            return false;
        }
    }
    return true;
}

bool DaisyChainLink::Flush() {
    serial_.Flush();
    // Dropped before the control frame, so these bytes are gone even if the call then returns
    // false.
    pending_.clear();
    next_ = 0;
    if (!Control(0x08, 0x00, 0x00)) {
        S::Trace(1, "DC220.E10");
        return false;
    }
    return true;
}

// The order matters: the unit and then the chain are told the new rate while the line still runs
// at the old one, and this side's port follows only after the acknowledge. Switched earlier, it
// would send those frames at a rate the chain does not use yet. A rate without a code is refused
// before anything is sent.
bool DaisyChainLink::SetRate(uint32_t rate) {
    const int code = DownloaderStatus::RateCode(rate);
    if (code == 0) {
        S::Trace(1, "DC280.E40");
        return false;
    }
    // Running out of time here is only traced; the change of rate goes on.
    if (!WaitUntilSent(1000, 50, "DC260.E10", nullptr)) S::Trace(1, "DC280.E10");
    if (!Control(0x04, static_cast<uint8_t>(code), 0x00)) {
        S::Trace(1, "DC180.E10");
        return false;
    }
    SendFrame(255, 4, {static_cast<uint8_t>(code)});
    if (!WaitAck(500)) {
        S::Trace(1, "DC180.E20");
        return false;
    }
    if (!serial_.SetRate(rate)) {
        S::Trace(1, "DC280.E20");
        return false;
    }
    return true;
}

bool DaisyChainLink::HardReset() {
    // The station goes out in the first control frame, and the second is sent only once the first
    // was acknowledged.
    if (!Control(0x10, 0x00, Session().station)) {
        S::Trace(1, "DC230.E10");
        return false;
    }
    if (!Control(0x01, 0x00, 0x00)) {
        S::Trace(1, "DC230.E20");
        return false;
    }
    return true;
}

bool DaisyChainLink::SelectStation(uint8_t master, uint8_t station) {
    // Gives bytes still on their way time to leave before the station changes. The result is not
    // looked at, so the selection follows in either case.
    WaitUntilSent(1000, 50, "DC260.E10", nullptr);
    if (!Control(0x14, 0x01, station)) {
        S::Trace(1, "DC270.E10");
        return false;
    }
    return true;
}

// Joins two sources: version A is part of the status answer, version B comes from the version
// command. Both must succeed, or text stays untouched.
bool DaisyChainLink::InfoText(std::string& text) {
    DownloaderStatus status;
    if (!Status(Session().master, status)) {
        S::Trace(1, "DC340.E10");
        return false;
    }
    uint16_t version = 0;
    if (!Version(Unit(), version)) {
        S::Trace(1, "DC340.E20");
        return false;
    }
    const unsigned master = Session().master;
    text = S::Format("FirmwareA[%u] = Ver %04X\r\nFirmwareB[%u] = Ver %04X\r\n", master, status.version,
                     master, version);
    return true;
}

// The result of the last numbering, without asking the line; 0 as long as no numbering has
// succeeded.
int DaisyChainLink::MasterCount() {
    S::Trace(2, "DC290");
    return Chain().downloaders;
}

// 0 stands both for a master without stations and for a status that could not be read; the trace
// tells them apart.
int DaisyChainLink::MiniCount(int master) {
    DownloaderStatus status;
    if (!Status(master, status)) {
        S::Trace(1, "DC300.E10");
        return 0;
    }
    return status.stations;
}

}  // namespace wand
