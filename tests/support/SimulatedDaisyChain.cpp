/*
 * Plays a chain of downloaders, each with wands at its stations, on the master side of a
 * pseudo-terminal. Serve lets the wands work, reads what the host wrote, cuts it into frames and
 * passes each one with a good CRC to OnFrame, which answers through Send. Bytes from a wand
 * collect in its unit's fromWand buffer until the host reads them with command 6. Serve can be
 * called directly, or Start runs it on a thread, paced to the time the bytes would take on a real
 * line, until Stop.
 */
#include "tests/support/SimulatedDaisyChain.h"

#include <poll.h>

#include "tests/support/PseudoTerminal.h"

namespace qv::test {

namespace {

constexpr char kAck = 0x06;

int RateOfCode(int code) {
    static const int rates[] = {0, 9600, 19200, 28800, 38400, 57600, 115200};
    return code >= 1 && code <= 6 ? rates[code] : 0;
}

std::chrono::nanoseconds LineTime(size_t bytes, int rate) {
    return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1000000000LL / rate);
}

}  // namespace

std::string SimulatedDaisyChain::Frame(uint8_t unit, uint8_t command, const std::string& data) {
    std::string frame(5, static_cast<char>(0xAA));
    frame += '\0';
    std::string body;
    // LEN counts the unit, the command and the data, but neither itself nor the CRC. The CRC
    // covers LEN too and goes out low byte first.
    body += static_cast<char>(data.size() + 2);
    body += static_cast<char>(unit);
    body += static_cast<char>(command);
    body += data;
    const uint16_t crc = SimulatedWand::Crc(body);
    return frame + body + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
}

SimulatedDaisyChain::SimulatedDaisyChain(PseudoTerminal& pty, std::vector<Downloader> downloaders)
    : pty_(pty) {
    units_.resize(downloaders.size());
    for (size_t i = 0; i < downloaders.size(); ++i) {
        Unit& unit = units_[i];
        unit.version = downloaders[i].version;
        unit.serialNumber = downloaders[i].serialNumber;
        unit.fromWand.resize(downloaders[i].stations.size());
        for (size_t s = 0; s < downloaders[i].stations.size(); ++s) {
            unit.wands.push_back(std::make_unique<SimulatedWand>(
                downloaders[i].stations[s],
                [this, i, s](const std::string& bytes) { units_[i].fromWand[s] += bytes; }));
        }
    }
}

SimulatedDaisyChain::~SimulatedDaisyChain() {
    Stop();
}

std::vector<int> SimulatedDaisyChain::Addresses() const {
    std::vector<int> addresses;
    for (const Unit& unit : units_) addresses.push_back(unit.address);
    return addresses;
}

void SimulatedDaisyChain::Send(const std::string& bytes) {
    if (!paced_) {
        pty_.Write(bytes);
        return;
    }
    // A few bytes at a time, each piece when it would have crossed the line.
    wireNs_ += LineTime(bytes.size(), rate_).count();
    // Late wake-ups within one run do not stretch the line.
    lineFree_ = std::max(lineFree_, std::chrono::steady_clock::now());
    // 20 bytes leave as pieces of 8, 8 and 4; at 9600 the last is due about 20.8 ms after the line
    // became free.
    for (size_t at = 0; at < bytes.size(); at += 8) {
        const std::string piece = bytes.substr(at, 8);
        lineFree_ += LineTime(piece.size(), rate_);
        std::this_thread::sleep_until(lineFree_);
        pty_.Write(piece);
    }
}

// Takes the first match in chain order. Address 0 thus finds the next unit without a number, so
// after a command 1, repeated command 0 frames number the units one by one; with none left the
// result is null and the frame goes unanswered.
SimulatedDaisyChain::Unit* SimulatedDaisyChain::Addressed(uint8_t address) {
    for (Unit& unit : units_) {
        if (address == 0 ? unit.address == 0 : unit.address == address) return &unit;
    }
    return nullptr;
}

std::string SimulatedDaisyChain::Status(const Unit& unit) const {
    const bool waiting = !unit.fromWand[unit.selected].empty();
    std::string status = {0,
                          0,
                          0,
                          0,
                          0,
                          static_cast<char>(waiting ? 0x10 : 0),
                          static_cast<char>(unit.version >> 8),
                          static_cast<char>(unit.version & 0xFF),
                          static_cast<char>(unit.wands.size())};
    std::string serial = unit.serialNumber;
    serial.resize(8, '\0');
    return status + serial;
}

bool SimulatedDaisyChain::Serve() {
    bool moved = false;
    for (Unit& unit : units_) {
        // Tick stands first so that the || cannot skip it once something has moved.
        for (auto& wand : unit.wands) moved = wand->Tick() || moved;
    }
    const std::string bytes = pty_.ReadAvailable();
    if (bytes.empty()) return moved;
    if (paced_) {
        wireNs_ += LineTime(bytes.size(), rate_).count();
        rxFree_ = std::max(rxFree_, std::chrono::steady_clock::now()) + LineTime(bytes.size(), rate_);
        std::this_thread::sleep_until(rxFree_);
    }
    in_ += bytes;
    for (;;) {
        // A frame: at least four 0xAA, then 0x00, LEN, unit, command, data, CRC.
        size_t start = in_.find(std::string("\xAA\xAA\xAA\xAA\x00", 5));
        if (start == std::string::npos) {
            // The last four bytes may be the start of a frame whose 0x00 is still to come.
            if (in_.size() > 4) in_.erase(0, in_.size() - 4);
            break;
        }
        const size_t body = start + 5;
        if (in_.size() < body + 1) break;
        const size_t length = static_cast<uint8_t>(in_[body]);
        if (in_.size() < body + 1 + length + 2) break;
        const std::string content = in_.substr(body, 1 + length);
        const uint16_t crc = static_cast<uint16_t>(static_cast<uint8_t>(in_[body + 1 + length]) |
                                                   static_cast<uint8_t>(in_[body + 2 + length]) << 8);
        in_.erase(0, body + 1 + length + 2);
        // The frame is already out of in_, so a bad one is dropped without an answer. A length
        // below 2 lacks the unit or the command, and substr(3) would throw.
        if (length < 2 || crc != SimulatedWand::Crc(content)) continue;
        OnFrame(static_cast<uint8_t>(content[1]), static_cast<uint8_t>(content[2]), content.substr(3));
    }
    return true;
}

void SimulatedDaisyChain::OnFrame(uint8_t unitNumber, uint8_t command, const std::string& data) {
    switch (command) {
        case 0:
            if (Unit* unit = Addressed(0); unit && !data.empty()) {
                unit->address = static_cast<uint8_t>(data[0]);
                Send(std::string(1, kAck));
            }
            return;
        case 1:
            ++numberings_;
            for (Unit& unit : units_) unit.address = 0;
            Send(std::string(1, kAck));
            return;
        case 2:
            ++syncs_;
            if (ackEverySync_) Send(std::string(1, kAck));
            return;
        case 3:
            if (Unit* unit = Addressed(unitNumber)) {
                Send(Frame(unitNumber, 3,
                           {static_cast<char>(unit->version & 0xFF), static_cast<char>(unit->version >> 8)}));
            }
            return;
        case 4:
            // The ACK still goes at the old rate, and the new one holds from then on. An unknown
            // code is acknowledged but changes nothing.
            Send(std::string(1, kAck));
            if (!data.empty() && RateOfCode(data[0])) rate_ = RateOfCode(data[0]);
            return;
        case 5: {
            Unit* unit = Addressed(unitNumber);
            if (!unit || data.size() < 2) return;
            packetNumbers_.push_back(static_cast<uint8_t>(data[0]));
            const uint8_t endpoint = static_cast<uint8_t>(data[1]);
            const std::string bytes = data.substr(2);
            Send(std::string(1, kAck));
            if (static_cast<uint8_t>(data[0]) == unit->lastNumber) return;  // a resend: taken already
            // Commands 5 and 6 share this number, so a read that reuses the number of the write
            // before it counts as a repeat.
            unit->lastNumber = static_cast<uint8_t>(data[0]);
            if (endpoint == 4) {
                dataOut_.push_back(bytes.size());
                unit->wands[unit->selected]->Feed(bytes);
            } else if (endpoint == 1 && bytes.size() >= 3) {
                // 0x14 selects the station for data, 0x10 the one that 0x01 resets, and 0x08
                // discards what the selected wand has sent; a station out of range is ignored.
                const uint8_t a = static_cast<uint8_t>(bytes[0]), station = static_cast<uint8_t>(bytes[2]);
                if (a == 0x14 && station < unit->wands.size()) unit->selected = station;
                if (a == 0x10 && station < unit->wands.size()) unit->resetStation = station;
                if (a == 0x01) unit->wands[unit->resetStation]->ResetToMonitor();
                if (a == 0x08) unit->fromWand[unit->selected].clear();
            }
            return;
        }
        case 6: {
            Unit* unit = Addressed(unitNumber);
            if (!unit || data.size() < 2) return;
            packetNumbers_.push_back(static_cast<uint8_t>(data[0]));
            // A repeated number gets the same answer again, since the bytes it carried have
            // already left the buffer.
            if (static_cast<uint8_t>(data[0]) != unit->lastNumber) {
                unit->lastNumber = static_cast<uint8_t>(data[0]);
                if (data[1] == 2) {
                    unit->lastAnswer = Status(*unit);
                } else {
                    std::string& waiting = unit->fromWand[unit->selected];
                    // A count byte comes first: 300 waiting bytes go as 251 and then 49, which
                    // keeps LEN at 254 or less, within its one byte.
                    const size_t n = std::min<size_t>(waiting.size(), 251);
                    unit->lastAnswer = static_cast<char>(n) + waiting.substr(0, n);
                    waiting.erase(0, n);
                }
            }
            Send(Frame(unitNumber, 6, unit->lastAnswer));
            return;
        }
        default:
            return;
    }
}

void SimulatedDaisyChain::Start() {
    paced_ = true;
    running_ = true;
    thread_ = std::thread([this] {
        while (running_) {
            pollfd p{pty_.MasterFd(), POLLIN, 0};
            // Returns early on input and after about 1 ms otherwise, so the wands keep ticking and
            // a Stop is noticed.
            poll(&p, 1, 1);
            Serve();
        }
    });
}

void SimulatedDaisyChain::Stop() {
    running_ = false;
    // Joins before clearing paced_, which the thread reads; the check lets Stop run twice or
    // without a Start.
    if (thread_.joinable()) thread_.join();
    paced_ = false;
}

}  // namespace qv::test
