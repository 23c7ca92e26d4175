/*
 * Plays the clock's side of the ATS protocol for tests. The Attach overloads and Listen feed what
 * the host writes to Take, which has Receive cut it into polls, replies and command frames and
 * gives the collected answer to late_, to go out after any set delay. OnPoll, OnReply and
 * OnCommand share one queue of packets: a data poll sends the front one, and only an ACK takes it
 * off. The static functions build packet texts and wrap them in frames.
 */
#include "tests/support/SimulatedAtsClock.h"

#include "tests/support/FakeSerialLine.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/ScriptedModem.h"

namespace qv::test {

namespace {

constexpr char kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kNak = 0x15,
               kGs = 0x1D, kRs = 0x1E;

// XORs all bytes and splits the result into two characters, each 48 plus four bits, so values
// above 9 run on from ':' to '?' instead of 'A' to 'F': an XOR of 0x3C gives "3<".
std::string Lrc(std::string_view text) {
    unsigned x = 0;
    for (char c : text) x ^= static_cast<unsigned char>(c);
    return {static_cast<char>(48 + x / 16), static_cast<char>(48 + x % 16)};
}

}  // namespace

SimulatedAtsClock::SimulatedAtsClock(Options options)
    : options_(std::move(options)), unit_(static_cast<char>(32 + options_.unit)) {
    for (size_t i = 0; i < options_.packets.size(); ++i) packets_.push_back({options_.packets[i], i});
    spoiled_ = options_.badCheck;
    notReadyLeft_ = options_.notReadyPolls;
    answering_.Elapsed.Connect([this] { late_.SendDue(); });
}

// Defined here because the header only forward-declares PseudoTerminalPeer, whose full type the
// unique_ptr needs to delete it.
SimulatedAtsClock::~SimulatedAtsClock() = default;

void SimulatedAtsClock::Attach(FakeSerialLine& line) {
    line.OnWrite([this, &line](const std::string& bytes) {
        Take(bytes, [&line](const std::string& answer) { line.Push(answer); });
    });
}

void SimulatedAtsClock::Attach(ScriptedModem& modem) {
    modem.OnData([this, &modem](const std::string& bytes) {
        // A late answer after the hang-up reaches nobody.
        Take(bytes, [&modem](const std::string& answer) {
            if (modem.Online()) modem.Send(answer);
        });
    });
}

void SimulatedAtsClock::Attach(PseudoTerminal& pty) {
    ptyPeer_ = std::make_unique<PseudoTerminalPeer>(pty, [this, &pty](const std::string& bytes) {
        Take(bytes, [&pty](const std::string& answer) { pty.Write(answer); });
        return std::string();
    });
}

int32_t SimulatedAtsClock::Listen() {
    return peer_.Listen([this](const std::string& bytes) {
        Take(bytes, [this](const std::string& answer) { peer_.Send(answer); });
    });
}

void SimulatedAtsClock::SetAnswerDelay(std::chrono::milliseconds delay) {
    late_.SetDelay(delay);
    answering_.SetEnabled(late_.Slow());
}

void SimulatedAtsClock::Take(std::string_view bytes, const Writer& write) {
    const std::string answer = Receive(bytes);
    // Copies of the writer and the answer go along, since they may be used after this call has
    // returned.
    if (!answer.empty()) late_.Give([write, answer] { write(answer); });
}

std::string SimulatedAtsClock::Receive(std::string_view bytes) {
    received_.append(bytes);
    in_.append(bytes);
    std::string out;
    // A write may end in the middle of a frame: each break leaves the rest in in_ until the next
    // call adds to it.
    while (!in_.empty()) {
        if (in_[0] == kEnq) {
            if (in_.size() < 5) break;
            const std::string poll = in_.substr(0, 5);
            in_.erase(0, 5);
            if (poll[2] == unit_ && poll[4] == kEot) OnPoll(poll[3], out);
        } else if (in_[0] == kSoh) {
            if (in_.size() < 5) break;
            // Replies and commands both begin with SOH; the fourth byte tells them apart, ACK or
            // NAK against the STX of a command.
            if (in_[3] == kAck || in_[3] == kNak) {
                const bool ack = in_[3] == kAck;
                const bool mine = in_[2] == unit_;
                in_.erase(0, 5);
                if (mine) OnReply(ack);
                continue;
            }
            // The text starts at index 8, after GS; behind ETX come two check characters and EOT,
            // hence the 4.
            const size_t etx = in_.find(kEtx, 8);
            if (etx == std::string::npos || in_.size() < etx + 4) break;
            const std::string frame = in_.substr(0, etx + 4);
            in_.erase(0, etx + 4);
            if (frame[2] == unit_) OnCommand(frame, out);
        } else {
            in_.erase(0, 1);
        }
    }
    return out;
}

void SimulatedAtsClock::OnPoll(char code, std::string& out) {
    if (silent_) return;
    if (code == 'S') {
        ++statusPolls_;
        if (notReadyLeft_ > 0) {
            --notReadyLeft_;
            if (!options_.silentWhenNotReady) out += std::string{kSoh, '!', unit_, kNak, kEot};
            return;
        }
        out += std::string{kSoh, '!', unit_, kAck, kEot};
    } else if (code == 'P') {
        ++dataPolls_;
        if (packets_.empty()) {
            out += kEot;
            return;
        }
        const Packet& next = packets_.front();
        // Erasing the index spoils just the first sending; the packet stays in front, so the poll
        // after a NAK gets it with a good check.
        const bool spoil = spoiled_.erase(next.index) > 0;
        out += Frame(options_.unit, next.text, !spoil);
    }
}

void SimulatedAtsClock::OnReply(bool ack) {
    if (ack) {
        ++acks_;
        if (!packets_.empty()) packets_.pop_front();
    } else {
        ++naks_;
    }
}

void SimulatedAtsClock::OnCommand(const std::string& frame, std::string& out) {
    if (silent_) return;
    // For "S00" and RS the frame has 16 bytes: the check is at 13 and the text is the 4 bytes from
    // 8, without the ETX.
    const size_t checkAt = frame.size() - 3;
    if (frame.substr(checkAt, 2) != Lrc(frame.substr(0, checkAt)) || frame[3] != kStx || frame[7] != kGs) {
        ++badCommands_;
        out += std::string{kSoh, '!', unit_, kNak, kEot};
        return;
    }
    const std::string command = frame.substr(8, checkAt - 1 - 8);
    commands_.push_back(command);
    out += std::string{kSoh, '!', unit_, kAck, kEot};
    if (command == std::string("S00") + kRs && options_.eSeries)
        packets_.push_front({std::string("BS00") + kRs, kNoIndex});
    // The ACK is already in out, so with a limit of 2 the second command is still acknowledged
    // before the clock falls silent.
    if (options_.dropAfterCommands >= 0 && static_cast<int>(commands_.size()) >= options_.dropAfterCommands)
        silent_ = true;
}

std::string SimulatedAtsClock::Frame(int32_t unit, const std::string& text, bool goodCheck) {
    const char u = static_cast<char>(32 + unit);
    std::string frame{kSoh, '!', u, kStx, '\\', 'A', u, kGs};
    frame += text;
    frame += kEtx;
    std::string check = Lrc(frame);
    // Changes one character to a value it did not have, so the check is sure to be wrong.
    if (!goodCheck) check[1] = check[1] == '0' ? '1' : '0';
    return frame + check + kEot;
}

std::string SimulatedAtsClock::ESeriesPunch(int functionCode, const std::string& badge,
                                            const std::string& yymmddhhnn, const std::string& department,
                                            const std::optional<std::string>& job, bool closeLastField) {
    std::string text = "PB001" + std::to_string(functionCode) + kRs + badge + kRs + "T" + yymmddhhnn + kRs +
                       department;
    // An empty job still makes a field of its own; only a missing one adds nothing.
    if (job) text += kRs + *job;
    if (closeLastField) text += kRs;
    return text;
}

std::string SimulatedAtsClock::TaggedPunch(int functionCode, const std::string& badge,
                                           const std::string& yymmddhhnn, const std::string& department,
                                           const std::string& job) {
    std::string text = "PN001" + yymmddhhnn + kRs + std::to_string(functionCode) + "   A " + badge + kRs;
    if (!department.empty()) text += "    B " + department + kRs;
    if (!job.empty()) text += "    C " + job + kRs;
    return text;
}

}  // namespace qv::test
