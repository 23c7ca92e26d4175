/*
 * Plays a data wand as a state machine fed byte by byte: Feed hands each byte to Take, which acts
 * on it by state, and complete packets go on to OnPacket and OnCommand. A wake leads from Asleep
 * to Receive, command 27 from there to Sending, a reset to Monitor, and a finished program
 * transfer back to Asleep. Answers leave through Emit; delayed ones go out only when Tick runs, so
 * the owner must keep calling Serve, or Tick for a wand without a pseudo-terminal. Several states
 * gather their input in frame_, which therefore has to be empty when the state changes.
 */
#include "tests/support/SimulatedWand.h"

#include <poll.h>
#include <utility>
#include <sys/ioctl.h>

#include "platform/classlib/Clock.h"
#include "platform/serial/LineRate.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/PseudoTerminal.h"

namespace qv::test {

namespace {

constexpr uint8_t kStx = 0x02, kAck = 0x06, kNak = 0x15;
constexpr size_t kMaxPayload = 2048;
constexpr auto kByteWait = std::chrono::milliseconds(2000);
constexpr auto kSessionWait = std::chrono::milliseconds(4000);

// Takes the byte in at the top, highest bit first, with polynomial 0x1021. From crc 0, the byte
// 0x01 moves up to 0x8000 in seven steps and the eighth gives 0x1021.
uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// Gives 0 for a pair it does not know; the callers turn that into 9600.
int RateOfPair(uint8_t a, uint8_t b) {
    if (a == 0x05 && b == 0x0D) return 9600;
    if (a == 0x04 && b == 0x0D) return 19200;
    if (a == 0x03 && b == 0x0D) return 38400;
    if (a == 0x00 && b == 0x45) return 57600;
    if (a == 0x03 && b == 0x23) return 115200;
    return 0;
}

// Counts ten bit times per byte: 8 bytes at 9600 take about 8.33 ms. The rate must not be 0.
std::chrono::nanoseconds LineTime(size_t bytes, int rate) {
    return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1000000000LL / rate);
}

}  // namespace

uint16_t SimulatedWand::Crc(const std::string& bytes) {
    uint16_t crc = 0;
    for (char c : bytes) crc = CrcUpdate(crc, static_cast<uint8_t>(c));
    return crc;
}

// Length, number and CRC go low byte first, and the CRC covers header and payload. The frame is 7
// bytes longer than its payload: 5 of header, 2 of CRC.
std::string SimulatedWand::Packet(uint8_t type, uint16_t number, const std::string& payload) {
    std::string bytes;
    bytes += static_cast<char>(payload.size() & 0xFF);
    bytes += static_cast<char>(payload.size() >> 8);
    bytes += static_cast<char>(number & 0xFF);
    bytes += static_cast<char>(number >> 8);
    bytes += static_cast<char>(type);
    bytes += payload;
    const uint16_t crc = Crc(bytes);
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

// Leaves pty_ null, so a wand made this way is driven by Feed and Tick; Serve and Start need the
// pseudo-terminal. state_ reads options_ and not the moved parameter, which works because options_
// is declared first.
SimulatedWand::SimulatedWand(Options options, std::function<void(const std::string&)> output)
    : options_(std::move(options)), state_(options_.application ? State::Asleep : State::Monitor) {
    output_ = std::move(output);
}

SimulatedWand::SimulatedWand(PseudoTerminal& pty, Options options)
    : pty_(&pty),
      options_(std::move(options)),
      state_(options_.application ? State::Asleep : State::Monitor) {
    if (!options_.seesDtr) return;
    // The observer is set for the whole serial layer, so the callback has to pick out its own path
    // and the DTR line. It keeps this, which is why the destructor takes it away.
    serial::SerialPort::SetModemLineObserver([this](const std::string& path, int line, bool on) {
        if (path != pty_->SlavePath() || line != TIOCM_DTR) return;
        const auto now = classlib::TheClock().SteadyNow();
        // A reset is a burst of short pulses; opening a port and setting its
        // rate also raise and drop DTR once.
        const auto shortTime = std::chrono::milliseconds(5);
        if (on) {
            dtrRaised_ = now;
        } else if (now - dtrRaised_ <= shortTime) {
            // A pulse counts when DTR falls within 5 ms of its rise, and the run goes on when the
            // last counted fall is also at most 5 ms back; otherwise it starts again at 1. Testing
            // for exactly 10 lets a longer burst reset the wand once.
            pulses_ = now - lastPulse_ <= shortTime ? pulses_ + 1 : 1;
            lastPulse_ = now;
            if (pulses_ == 10) ResetToMonitor();
        }
    });
}

SimulatedWand::~SimulatedWand() {
    // The thread uses the members, so it has to end before they are destroyed.
    Stop();
    if (pty_ && options_.seesDtr) serial::SerialPort::SetModemLineObserver(nullptr);
}

std::vector<uint8_t> SimulatedWand::CommandCodes() const {
    std::vector<uint8_t> codes;
    for (const Command& c : commands_) codes.push_back(c.code);
    return codes;
}

void SimulatedWand::Emit(const std::string& bytes) {
    if (bytes.empty()) return;
    // A paced wand skips the answer delay, since Write already holds its bytes back to the line
    // rate.
    if (late_.Slow() && !paced_) {
        late_.Give([this, bytes] { Write(bytes); });
        return;
    }
    Write(bytes);
}

void SimulatedWand::Write(const std::string& bytes) {
    bytesOut_ += bytes.size();
    lastByte_ = classlib::TheClock().SteadyNow();
    if (!paced_) {
        if (output_)
            output_(bytes);
        else
            pty_->Write(bytes);
        return;
    }
    // A few bytes at a time, each piece when it would have crossed the line.
    wireNs_ += LineTime(bytes.size(), rate_).count();
    // Late wake-ups within one run do not stretch the line.
    lineFree_ = std::max(lineFree_, std::chrono::steady_clock::now());
    for (size_t at = 0; at < bytes.size(); at += 8) {
        const std::string piece = bytes.substr(at, 8);
        // The deadline moves on by the piece's own time and not from the wake-up, so sleeping too
        // long does not add up: at 9600 a 16-byte packet is due at about 8.33 and 16.67 ms.
        lineFree_ += LineTime(piece.size(), rate_);
        std::this_thread::sleep_until(lineFree_);
        pty_->Write(piece);
    }
    // A long packet at a slow rate is not a silence.
    lastByte_ = classlib::TheClock().SteadyNow();
}

// Works in two stages: after 3 s of silence only the unfinished input is gone, after 5 s the
// session too. The early return is needed because a late STX comes after 4.5 s, longer than
// kSessionWait, and the wand would otherwise fall asleep before sending it. Monitor and FastLoad
// have no session to lose and keep their state.
void SimulatedWand::Lapse(std::chrono::steady_clock::time_point now) {
    // Still the wand's turn: a late STX, packet or answer.
    if (stxPending_ || !latePacket_.empty() || late_.Holding()) return;
    const auto silence = now - lastByte_;
    if (silence > kByteWait) {
        frame_.clear();
        loaderLine_.clear();
    }
    if (silence <= kSessionWait) return;
    if (state_ == State::Receive || state_ == State::Sending) {
        state_ = State::Asleep;
        outgoing_.clear();
        inFile_ = false;
        rate_ = 9600;
    } else if (state_ == State::Program) {
        state_ = State::Monitor;
        rate_ = 9600;
    }
}

// Sends at most one kind of held-back output per call: slow answers first, then the late packet,
// then the late STX.
bool SimulatedWand::Tick() {
    Lapse(classlib::TheClock().SteadyNow());
    if (late_.SendDue()) return true;
    if (!latePacket_.empty() && classlib::TheClock().SteadyNow() >= lateDue_) {
        // The exchange empties latePacket_ as it is sent, so the next Tick does not send it again
        // and Lapse may count silence once more.
        Emit(std::exchange(latePacket_, std::string()));
        return true;
    }
    if (!stxPending_ || classlib::TheClock().SteadyNow() < stxDue_) return false;
    stxPending_ = false;
    Emit(std::string(1, kStx));
    return true;
}

std::string SimulatedWand::ReceivedAfter(size_t runs) const {
    std::string bytes;
    for (size_t i = runs; i < received_.size(); ++i) bytes += received_[i].bytes;
    return bytes;
}

void SimulatedWand::Feed(const std::string& bytes) {
    bytesIn_ += bytes.size();
    const auto now = classlib::TheClock().SteadyNow();
    // Has to come before lastByte_ is set, or the silence that ends here would never be seen.
    Lapse(now);
    lastByte_ = now;
    received_.push_back({now, bytes});
    // Checked after logging: a silent wand still records what it gets, but its state does not
    // move.
    if (silent_) return;
    for (char c : bytes) {
        if (options_.echo) Emit(std::string(1, c));
        Take(static_cast<uint8_t>(c));
    }
}

bool SimulatedWand::Serve() {
    const bool moved = Tick();
    const std::string bytes = pty_->ReadAvailable();
    if (bytes.empty()) return moved;
    if (paced_) {
        wireNs_ += LineTime(bytes.size(), rate_).count();
        // The bytes are taken to start when the line was last free, or now if that is past, and
        // are handled only once they would have crossed it.
        rxFree_ = std::max(rxFree_, std::chrono::steady_clock::now()) + LineTime(bytes.size(), rate_);
        std::this_thread::sleep_until(rxFree_);
    }
    Feed(bytes);
    return true;
}

void SimulatedWand::Start() {
    // Set before the thread starts, because Serve reads it there without a lock.
    paced_ = true;
    running_ = true;
    thread_ = std::thread([this] {
        while (running_) {
            pollfd p{pty_->MasterFd(), POLLIN, 0};
            // Waits 1 ms at most, so that late answers and Stop are noticed while nothing arrives.
            poll(&p, 1, 1);
            Serve();
        }
    });
}

void SimulatedWand::Stop() {
    running_ = false;
    // Joined before paced_ changes, as the thread still reads it. Without a thread there is
    // nothing to join, so Stop may be called twice or without Start.
    if (thread_.joinable()) thread_.join();
    paced_ = false;
}

// Tells the PC that the next packet may come. The held-back STX is left to Tick, and the fault
// clears itself here so that it strikes once.
void SimulatedWand::Ready() {
    if (noStx_) {
        noStx_ = false;
        stxPending_ = true;
        stxDue_ = classlib::TheClock().SteadyNow() + std::chrono::milliseconds(4500);
        return;
    }
    Emit(std::string(1, kStx));
}

void SimulatedWand::Take(uint8_t byte) {
    switch (state_) {
        case State::Asleep:
            if (byte == 'U') {
                ++wakes_;
                Emit(std::string(1, options_.data.empty() ? 'C' : 'D'));
                state_ = State::Receive;
                frame_.clear();
                Ready();
            }
            return;
        case State::Receive: {
            if (frame_.empty() && byte == 'U') {
                // Woken again: the PC missed the answer.
                state_ = State::Asleep;
                // The second pass finds the state Asleep, so the wake is counted and answered like
                // a first one and goes no deeper.
                Take(byte);
                return;
            }
            frame_ += static_cast<char>(byte);
            // The five header bytes are needed before length and type can be judged.
            if (frame_.size() < 5) return;
            const size_t length = static_cast<uint8_t>(frame_[0]) | static_cast<uint8_t>(frame_[1]) << 8;
            if (const auto type = static_cast<uint8_t>(frame_[4]); length > kMaxPayload || type < 2 || type > 5) {
                // Not a packet (line noise, a dock's command): dropped.
                frame_.clear();
                return;
            }
            // Payload plus 5 header and 2 CRC bytes: a length of 4 is complete at 11 bytes.
            if (frame_.size() < length + 7) return;
            const std::string body = frame_.substr(0, length + 5);
            const uint16_t crc = static_cast<uint16_t>(static_cast<uint8_t>(frame_[length + 5]) |
                                                       static_cast<uint8_t>(frame_[length + 6]) << 8);
            const uint8_t type = static_cast<uint8_t>(frame_[4]);
            const uint16_t number =
                static_cast<uint16_t>(static_cast<uint8_t>(frame_[2]) | static_cast<uint8_t>(frame_[3]) << 8);
            frame_.clear();
            // NakOnce refuses even a good packet. The STX after the NAK invites the PC to send it
            // again.
            if (nak_ || crc != Crc(body)) {
                nak_ = false;
                Emit(std::string(1, kNak));
                Ready();
                return;
            }
            // The ACK goes out before the packet is acted on, so it precedes whatever the command
            // sends.
            Emit(std::string(1, kAck));
            OnPacket(type, number, body.substr(5));
            return;
        }
        case State::Sending:
            if (byte == 'U') {
                // Woken again: the PC gave up the transfer.
                outgoing_.clear();
                state_ = State::Asleep;
                Take(byte);
                return;
            }
            // An STX asks for the current packet and only an ACK moves on. Other bytes, a NAK
            // among them, change nothing, so the next STX brings the same packet again.
            if (byte == kStx) {
                SendCurrent();
            } else if (byte == kAck) {
                const bool data = static_cast<uint8_t>(outgoing_[current_][4]) == 3;
                const auto number = static_cast<uint16_t>(static_cast<uint8_t>(outgoing_[current_][2]) |
                                                          static_cast<uint8_t>(outgoing_[current_][3]) << 8);
                // Babble rewrites the current data packet with the next number and leaves current_
                // alone, so the end packet is never reached. Repeat does the same by changing
                // nothing at all.
                if (data && babble_ == Babble::Empty) {
                    outgoing_[current_] = Packet(3, static_cast<uint16_t>(number + 1), "");
                } else if (data && babble_ == Babble::Slow) {
                    outgoing_[current_] = Packet(3, static_cast<uint16_t>(number + 1), "x");
                } else if (data && babble_ == Babble::Repeat) {
                } else if (repeat_ && data) {
                    repeat_ = false;
                } else if (++current_ == outgoing_.size()) {
                    // The test above has already moved current_ on. With one data packet and the
                    // end packet, the second ACK makes it 2, the size of the list, and the wand
                    // listens again.
                    outgoing_.clear();
                    state_ = State::Receive;
                    Ready();
                }
            }
            return;
        case State::Monitor:
            OnMonitor(byte);
            return;
        case State::Program:
            OnProgram(byte);
            return;
        case State::FastLoad:
            OnFastLoad(byte);
            return;
    }
}

void SimulatedWand::SendCurrent() {
    // A copy, so that the spoilt CRC stays out of outgoing_ and a resend is good.
    std::string packet = outgoing_[current_];
    if (badCrc_) {
        badCrc_ = false;
        packet.back() = static_cast<char>(packet.back() ^ 0x5A);
    }
    if (static_cast<uint8_t>(packet[4]) == 3) ++dataPacketsSent_;
    // The first data packet goes out at once; later ones wait for Tick, 1.9 s on, just under the 2
    // s allowed between bytes.
    if (babble_ == Babble::Slow && dataPacketsSent_ > 1) {
        latePacket_ = packet;
        lateDue_ = classlib::TheClock().SteadyNow() + std::chrono::milliseconds(1900);
        return;
    }
    Emit(packet);
}

void SimulatedWand::OnPacket(uint8_t type, uint16_t number, const std::string& payload) {
    switch (type) {
        case 2: {
            // The first byte counts the data after the code: payload 02 11 05 0D is command 17
            // with data 05 0D, which sets 9600. A payload that is too short gives code 0 or less
            // data.
            const size_t n = payload.empty() ? 0 : static_cast<uint8_t>(payload[0]);
            const uint8_t code = payload.size() > 1 ? static_cast<uint8_t>(payload[1]) : 0;
            const std::string data = payload.size() > 2 ? payload.substr(2, n) : "";
            commands_.push_back({code, data, number});
            OnCommand(code, data);
            return;
        }
        case 3:
            if (inFile_) fileData_ += payload;
            Ready();
            return;
        case 4:
            // A file is stored only when its end packet comes, so one cut short by a lapse or
            // reset leaves no entry. The same name again replaces the older content.
            if (inFile_) files_[fileName_] = fileData_;
            inFile_ = false;
            Ready();
            return;
        case 5:
            rateAtEnd_ = pty_ ? serial::LineRate::Get(pty_->SlaveFd()) : rate_;
            Emit(std::string(1, options_.closingReply));
            state_ = State::Asleep;
            rate_ = 9600;
            return;
        default:
            Ready();
    }
}

void SimulatedWand::OnCommand(uint8_t code, const std::string& data) {
    switch (code) {
        case 17:
            if (data.size() >= 2)
                rate_ = RateOfPair(static_cast<uint8_t>(data[0]), static_cast<uint8_t>(data[1]));
            // LineTime divides by rate_, so an unknown pair must not leave it at 0. The ACK was
            // paced at the old rate; the STX that follows uses the new one.
            if (rate_ == 0) rate_ = 9600;
            Ready();
            return;
        case 26:
            inFile_ = true;
            // The name starts at the fourth byte; three bytes or fewer give an empty name.
            fileName_ = data.size() > 3 ? data.substr(3) : "";
            fileData_.clear();
            Ready();
            return;
        case 27: {
            // No STX here: the wand has the turn to send and waits for the PC's STX.
            PrepareData();
            state_ = State::Sending;
            return;
        }
        case 28:
            cleared_ = true;
            // With the data gone, the next wake is answered 'C' instead of 'D'.
            options_.data.clear();
            Ready();
            return;
        case 31:
            ResetToMonitor();
            return;
        default:
            Ready();
    }
}

// Cuts the data into packets and adds an end packet: 5000 bytes at 2048 give 2048, 2048 and 904 as
// numbers 1 to 3, and the end as 4. Without data only the end packet is left. packetSize must be
// above 0, or the loop would not advance.
void SimulatedWand::PrepareData() {
    outgoing_.clear();
    current_ = 0;
    uint16_t number = options_.firstPacketNumber;
    for (size_t at = 0; at < options_.data.size(); at += options_.packetSize) {
        outgoing_.push_back(Packet(3, number++, options_.data.substr(at, options_.packetSize)));
    }
    outgoing_.push_back(Packet(4, number, ""));
}

// Ends whatever was under way but keeps the records, such as commands, files and program units.
// frame_ must be emptied, as OnMonitor would take a leftover byte for the start of a command.
void SimulatedWand::ResetToMonitor() {
    ++resets_;
    state_ = State::Monitor;
    frame_.clear();
    outgoing_.clear();
    inFile_ = false;
    stxPending_ = false;
    rate_ = 9600;
}

// The first byte sets the length: 'U' and 'S' stand alone, 0x01 brings one more byte, 0x03 three
// more, and anything else is dropped.
void SimulatedWand::OnMonitor(uint8_t byte) {
    frame_ += static_cast<char>(byte);
    const uint8_t first = static_cast<uint8_t>(frame_[0]);
    if (first == 'U') {
        ++wakes_;
        frame_.clear();
        Emit(std::string(1, options_.monitorReply));
    } else if (first == 'S') {
        frame_.clear();
        programCrc_ = 0;
        state_ = State::Program;
        Emit("A");
    } else if (first == 0x01) {
        if (frame_.size() < 2) return;
        const uint8_t command = static_cast<uint8_t>(frame_[1]);
        frame_.clear();
        if (command == 0x14) {
            state_ = State::FastLoad;
            loaderLine_.clear();
        } else if (command == 0x0E) {
            const uint8_t high = options_.monitorVersion >> 8, low = options_.monitorVersion & 0xFF;
            // The third byte is a sum over the reply: version 0x1015 goes out as 10 15 34.
            Emit({static_cast<char>(high), static_cast<char>(low), static_cast<char>(high + low + 0x0F)});
        } else {
            Emit("A");
        }
    } else if (first == 0x03) {
        if (frame_.size() < 4) return;
        const uint8_t command = static_cast<uint8_t>(frame_[1]);
        const uint8_t a = static_cast<uint8_t>(frame_[2]), b = static_cast<uint8_t>(frame_[3]);
        frame_.clear();
        if (command == 0x15) {
            rate_ = RateOfPair(a, b) ? RateOfPair(a, b) : 9600;
        } else if (command == 0xDE) {
            // High byte first, unlike the packets. The answer is the low byte of the sum of all
            // four: 03 DE 12 34 gives 27. The value is only kept, not compared with programCrc_.
            hostCrc_ = static_cast<uint16_t>(a << 8 | b);
            Emit(std::string(1, static_cast<char>(0x03 + 0xDE + a + b)));
        }
    } else {
        frame_.clear();
    }
}

// Loader lines come without line ends: each is as long as its count says.
void SimulatedWand::OnFastLoad(uint8_t byte) {
    fastLoader_ += static_cast<char>(byte);
    loaderLine_ += static_cast<char>(byte);
    if (loaderLine_.size() < 3) return;
    const size_t count = std::stoul(loaderLine_.substr(1, 2), nullptr, 16);
    // Colon, count, address, type and checksum take 11 characters, and each data byte takes two: a
    // count of 16 makes a line of 43. The end line :00000001FF is 11 long and has its type, 01, at
    // position 7.
    if (loaderLine_.size() < 11 + 2 * count) return;
    const bool end = loaderLine_.substr(7, 2) == "01";
    loaderLine_.clear();
    if (end) {
        fastLoader_ += "\n";
        state_ = State::Monitor;
    }
}

void SimulatedWand::OnProgram(uint8_t byte) {
    frame_ += static_cast<char>(byte);
    // Count, two address bytes, type and checksum surround the data, hence 5 more than the count.
    const size_t total = static_cast<uint8_t>(frame_[0]) + 5u;
    if (frame_.size() < total) return;
    const std::string unit = frame_;
    frame_.clear();
    uint8_t sum = 0;
    for (char c : unit) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // The checksum brings the sum of a good unit to 0 modulo 256: 00 00 00 01 FF adds up to 0x100.
    // A refused unit enters neither units_ nor the CRC, so its resend counts once.
    if (sum != 0) {
        Emit("N");
        return;
    }
    if (units_.empty()) rateAtProgram_ = pty_ ? serial::LineRate::Get(pty_->SlaveFd()) : rate_;
    units_.push_back(unit);
    // Runs on from unit to unit and takes in every byte, count and checksum included.
    for (char c : unit) programCrc_ = CrcUpdate(programCrc_, static_cast<uint8_t>(c));
    Emit("A");
    // Type 1 marks the last unit; after any other the wand waits for more.
    if (static_cast<uint8_t>(unit[3]) != 1) return;
    if (finalCrc_ != FinalCrc::None) {
        const uint16_t crc =
            finalCrc_ == FinalCrc::Wrong ? static_cast<uint16_t>(programCrc_ ^ 0xFFFF) : programCrc_;
        Emit({static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)});
    }
    installed_ = true;
    options_.application = true;
    // The new application starts asleep, so the PC has to wake it at 9600 before the next session.
    state_ = State::Asleep;
    rate_ = 9600;
}

}  // namespace qv::test
