/*
 * Plays the terminal's side of the exchange as a state machine driven by the bytes the program
 * sends. Each Attach routes them into Receive, which buffers them in in_, cuts off whole tokens,
 * frames or reply lines, and passes tokens and frames to handlers that act according to phase_ and
 * append to one output string. Answer returns that output to be sent now, or leaves it with late_.
 * Attach must come before CallIn or Inquire, since both send through callbacks it sets.
 */
#include "tests/support/SimulatedZonTerminal.h"

#include "tests/support/FakeSerialLine.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/ScriptedModem.h"

namespace qv::test {

namespace {

constexpr char kSoh = 1;
constexpr char kStx = 2;
constexpr char kEtx = 3;
constexpr char kEot = 4;
constexpr char kEnq = 5;
constexpr char kAck = 6;
constexpr char kNak = 21;
constexpr char kFs = 28;
const std::string kLineEnd = "\r\n";

}  // namespace

SimulatedZonTerminal::SimulatedZonTerminal(Options options) : options_(std::move(options)) {
    if (options_.answerDelay.count() <= 0) return;
    late_.SetDelay(options_.answerDelay);
    // The timer runs only for a positive delay; each tick has late_ send the held answers that are
    // due.
    lateTimer_.Elapsed.Connect([this] { late_.SendDue(); });
    lateTimer_.Start();
}

// Defined here, where PseudoTerminalPeer is a complete type: the header only declares it, and
// ptyPeer_ cannot destroy its object without the full definition.
SimulatedZonTerminal::~SimulatedZonTerminal() = default;

void SimulatedZonTerminal::Attach(FakeSerialLine& line) {
    // Carries what is not returned from Receive at once: the ENQ of CallIn, inquiries and late
    // answers. The line is held by reference and must outlive these uses.
    send_ = [&line](const std::string& bytes) { line.Push(bytes); };
    line.OnWrite([this, &line](const std::string& bytes) {
        const std::string answer = Answer(Receive(bytes));
        if (!answer.empty()) line.Push(answer);
    });
}

void SimulatedZonTerminal::Attach(ScriptedModem& modem) {
    modem_ = true;
    // A late answer after the hang-up goes nowhere.
    send_ = [&modem](const std::string& bytes) {
        if (modem.Online()) modem.Send(bytes);
    };
    hangUp_ = [&modem] { modem.RemoteHangUp(); };
    modem.OnData([this, &modem](const std::string& bytes) {
        const std::string answer = Answer(Receive(bytes));
        if (!answer.empty()) modem.Send(answer);
    });
    calling_ = [&modem] { modem.Ring(1); };
}

void SimulatedZonTerminal::Attach(PseudoTerminal& pty) {
    send_ = [&pty](const std::string& bytes) { pty.Write(bytes); };
    ptyPeer_ = std::make_unique<PseudoTerminalPeer>(
        pty, [this](const std::string& bytes) { return Answer(Receive(bytes)); });
}

void SimulatedZonTerminal::CallIn() {
    // Set before anything goes out, so an ENQ that comes back during the call already starts the
    // upload instead of counting as a poll.
    phase_ = Phase::AwaitUploadEnq;
    if (calling_) {
        calling_();
    } else {
        send_(std::string(1, kEnq) + kLineEnd);
    }
}

void SimulatedZonTerminal::Inquire(const std::string& fields) {
    phase_ = Phase::Inquiring;
    ++pendingInquiries_;
    send_(kEnq + fields + kLineEnd);
}

std::string SimulatedZonTerminal::Receive(std::string_view bytes) {
    std::string out;
    if (phase_ == Phase::Dropped) return out;
    in_.append(bytes);
    while (!in_.empty() && phase_ != Phase::Dropped) {
        // Control characters have no meaning here: everything up to CR LF is one reply. Bytes
        // after the last reply owed go through the normal parsing below, in the same loop.
        if (phase_ == Phase::Inquiring) {
            const size_t end = in_.find(kLineEnd);
            if (end == std::string::npos) break;
            hoursReplies_.push_back(in_.substr(0, end));
            in_.erase(0, end + kLineEnd.size());
            if (--pendingInquiries_ == 0) phase_ = Phase::Idle;
            continue;
        }
        const char c = in_[0];
        if (c != kStx) {
            in_.erase(0, 1);
            if (c == kEnq) OnEnq(out);
            if (c == kAck) OnAck(out);
            if (c == kNak) OnNak(out);
            if (c == kEot) OnEot(out);
            continue;
        }
        if (in_.size() < 2) break;
        if (in_[1] == kSoh) {
            // A table frame: STX SOH data ETX check.
            const size_t etx = in_.find(kEtx, 2);
            // The check character follows ETX, so the frame is whole only at etx + 2 bytes; until
            // then it stays in in_ for the next call.
            if (etx == std::string::npos || in_.size() < etx + 2) break;
            const std::string frame = in_.substr(0, etx + 2);
            in_.erase(0, frame.size());
            OnFrame(frame, out);
            continue;
        }
        // The modem answers (STX ACK ETX ENQ, ...) and the header request (STX type ETX check).
        if (in_.size() < 4) break;
        const std::string token = in_.substr(0, 4);
        in_.erase(0, 4);
        // The ACK, NAK and EOT tests come before the ETX test because STX ACK ETX ENQ also has ETX
        // in third place and would otherwise pass as a header request of type ACK.
        if (token[1] == kAck) {
            OnAck(out);
        } else if (token[1] == kNak) {
            OnNak(out);
        } else if (token[1] == kEot) {
            OnEot(out);
        } else if (token[2] == kEtx) {
            OnHeaderRequest(token[1], out);
        }
    }
    return out;
}

void SimulatedZonTerminal::OnEnq(std::string& out) {
    if (phase_ == Phase::Idle) {
        // A poll.
        out += modem_ ? std::string(1, kAck) : std::string(1, kAck) + kLineEnd;
        phase_ = Phase::Polled;
    } else if (phase_ == Phase::AwaitUploadEnq) {
        phase_ = Phase::Uploading;
        next_ = 0;
        SendItem(out, false);
    }
}

void SimulatedZonTerminal::OnHeaderRequest(char type, std::string& out) {
    if (phase_ != Phase::Polled) return;
    headerRequests_.emplace_back(1, type);
    options_.uploadType = std::string(1, type);
    if (modem_) {
        // Over a modem the header follows the answer at once.
        out += kAck;
        phase_ = Phase::Uploading;
        next_ = 0;
        SendItem(out, false);
    } else {
        out += kEnq + kLineEnd;
        phase_ = Phase::AwaitUploadEnq;
    }
}

void SimulatedZonTerminal::OnAck(std::string& out) {
    if (phase_ != Phase::Uploading) return;
    ++acks_;
    // next_ is still the item being acknowledged, so the header (0) is not counted. With
    // dropAfterPunches 2, the ACK for punch index 1 (next_ 2) brings the count to 2 and drops the
    // call before another item goes out. The first comparison is with 1, so 0 never matches, nor
    // does a negative value.
    if (next_ >= 1 && next_ <= options_.punches.size() && ++punchesAcked_ == options_.dropAfterPunches) {
        Drop();
        return;
    }
    ++next_;
    SendItem(out, false);
}

void SimulatedZonTerminal::OnNak(std::string& out) {
    if (phase_ != Phase::Uploading) return;
    ++naks_;
    SendItem(out, true);
}

void SimulatedZonTerminal::OnEot(std::string& out) {
    if (phase_ == Phase::Ended) {
        ++eots_;
        if (options_.requestTables && !goAheadSent_) {
            out += kEnq + kLineEnd;
            goAheadSent_ = true;
            phase_ = Phase::Tables;
        } else {
            done_ = true;
        }
    } else if (phase_ == Phase::Tables) {
        ++eots_;
        done_ = true;
    }
}

void SimulatedZonTerminal::OnFrame(const std::string& frame, std::string& out) {
    if (phase_ != Phase::Tables) return;
    // The check character covers SOH, the data and ETX.
    if (frame.back() != Check(frame.substr(1, frame.size() - 2))) {
        ++badFrames_;
        out += kNak + kLineEnd;
        return;
    }
    frames_.push_back(frame.substr(2, frame.size() - 4));
    out += std::string{kStx, kAck, kEot} + kLineEnd;
}

void SimulatedZonTerminal::SendItem(std::string& out, bool resend) {
    const size_t punches = options_.punches.size();
    if (next_ == 0) {
        Emit(out, Packet(HeaderPayload()));
    } else if (next_ <= punches) {
        const size_t index = next_ - 1;
        // insert reports true only the first time, so the first sending of a listed punch is wrong
        // and the repeat after a NAK is right, unless alwaysBadCheck is set.
        const bool spoil = options_.badCheck.count(index) &&
                           (options_.alwaysBadCheck || (!resend && spoiled_.insert(index).second));
        Emit(out, Packet(options_.punches[index], !spoil));
    } else {
        Emit(out, EndMarker(options_.requestTables));
        phase_ = Phase::Ended;
    }
}

void SimulatedZonTerminal::Drop() {
    // This phase ends the loop in Receive and makes it ignore later input. hangUp_ is set only for
    // a modem.
    phase_ = Phase::Dropped;
    in_.clear();
    late_.Drop();
    if (hangUp_) hangUp_();
}

std::string SimulatedZonTerminal::Answer(const std::string& out) {
    if (out.empty() || !late_.Slow()) return out;
    late_.Give([this, out] { send_(out); });
    return {};
}

void SimulatedZonTerminal::Emit(std::string& out, const std::string& packet) {
    sent_.push_back(packet);
    out += packet;
}

char SimulatedZonTerminal::Check(std::string_view payload) {
    unsigned char x = 0;
    for (char c : payload) x ^= static_cast<unsigned char>(c);
    return static_cast<char>(x);
}

std::string SimulatedZonTerminal::Packet(const std::string& payload, bool goodCheck) {
    const char check = Check(payload);
    // XOR with 0x55 always gives a character other than the right one: 0x03 becomes 0x56.
    return payload + static_cast<char>(goodCheck ? check : check ^ 0x55) + kLineEnd;
}

std::string SimulatedZonTerminal::HeaderPayload() const {
    const std::string fs(1, kFs);
    return std::string{kStx, '1'} + fs + "[" + fs + options_.application + fs + options_.clockName + fs +
           options_.clockNumber + fs + options_.uploadType + fs;
}

std::string SimulatedZonTerminal::EndMarker(bool tables) {
    return std::string("00") + kFs + (tables ? kEnq : kEot) + kLineEnd;
}

}  // namespace qv::test
