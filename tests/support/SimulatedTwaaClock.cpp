/*
 * Plays a clock that receives framed text from the host and answers it from a queue of punches.
 * Incoming bytes are cut into frames at EOT, stripped of their envelope and recorded, and the text
 * then decides the reply. " ATS TWY" starts the upload, and each ACK from the host releases one
 * more punch. Replies go out through SendFrame, which can split them to exercise the host's
 * reassembly.
 */
#include "tests/support/SimulatedTwaaClock.h"


namespace qv::test {

namespace {
constexpr char kEot = 0x04, kGs = 0x1D, kRs = 0x1E;
const std::string kAckText = " ATS ACK";
}  // namespace

// punches_ is filled from options_, not from the moved-from parameter, so options_ must be
// declared before it.
SimulatedTwaaClock::SimulatedTwaaClock(Options options)
    : options_(std::move(options)), punches_(options_.punches.begin(), options_.punches.end()) {}

SimulatedTwaaClock::~SimulatedTwaaClock() = default;

std::string SimulatedTwaaClock::Frame(const std::string& text) {
    return std::string("\\A!") + kGs + text + kRs + kEot;
}

std::vector<std::string> SimulatedTwaaClock::Commands() const {
    std::vector<std::string> commands;
    for (const std::string& frame : frames_)
        if (frame != kAckText && frame != " ATS TWY") commands.push_back(frame);
    return commands;
}

int32_t SimulatedTwaaClock::Listen() {
    return peer_.Listen([this](const std::string& bytes) { OnData(bytes); });
}

void SimulatedTwaaClock::OnData(const std::string& bytes) {
    in_ += bytes;
    // Bytes after the last EOT stay in in_ until the rest of their frame arrives.
    for (size_t eot = in_.find(kEot); eot != std::string::npos; eot = in_.find(kEot)) {
        std::string frame = in_.substr(0, eot);
        in_.erase(0, eot + 1);
        // "\A!" GS text RS
        if (frame.size() >= 4) frame = frame.substr(4);
        if (!frame.empty() && frame.back() == kRs) frame.pop_back();
        OnFrame(frame);
    }
}

void SimulatedTwaaClock::OnFrame(const std::string& text) {
    frames_.push_back(text);
    if (silent_) return;
    if (text == " ATS TWY") {
        // With an ACK delay set, this only starts a timer, so the opening and the first punch can
        // go out ahead of the ACK.
        SendAck();
        SendFrame(options_.opening);
        SendNextPunch();
    } else if (text == kAckText) {
        ++hostAcks_;
        SendNextPunch();
    } else if (options_.ackCommands) {
        SendAck();
    }
}

void SimulatedTwaaClock::SendNextPunch() {
    if (punches_.empty()) return;
    SendFrame(punches_.front());
    // The punch leaves the queue once sent, without waiting for its ACK, so it is not offered
    // again.
    punches_.pop_front();
    if (!sentFirstPunch_ && options_.repeatOpening) SendFrame(options_.opening);
    sentFirstPunch_ = true;
}

void SimulatedTwaaClock::SendAck() {
    const int copies = options_.doubleAcks ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        if (options_.ackDelayMs <= 0) {
            SendFrame(kAckText);
            continue;
        }
        auto timer = std::make_unique<events::Timer>(options_.ackDelayMs);
        timer->SetAutoReset(false);
        timer->Elapsed.Connect([this] { SendFrame(kAckText); });
        timer->Start();
        // later_ keeps the timer alive after this function returns; a local one would be destroyed
        // before it fired.
        later_.push_back(std::move(timer));
    }
}

void SimulatedTwaaClock::SendFrame(const std::string& text) {
    if (!options_.splitFrames) {
        Write(Frame(text));
        return;
    }
    // Half now, the rest (with whatever follows) 1 ms later, in order.
    const bool flushing = !pending_.empty();
    pending_ += Frame(text);
    if (flushing) return;
    const size_t half = pending_.size() / 2;
    Write(pending_.substr(0, half));
    pending_.erase(0, half);
    auto timer = std::make_unique<events::Timer>(1);
    timer->SetAutoReset(false);
    timer->Elapsed.Connect([this] {
        // Emptied before writing, so that a frame sent from then on starts a new split with its
        // own timer.
        const std::string rest = std::move(pending_);
        pending_.clear();
        Write(rest);
    });
    timer->Start();
    later_.push_back(std::move(timer));
}

void SimulatedTwaaClock::Write(const std::string& bytes) { peer_.Send(bytes); }

}  // namespace qv::test

