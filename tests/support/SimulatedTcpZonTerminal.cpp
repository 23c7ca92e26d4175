/*
 * Plays the terminal's side of a ZON upload as a state machine driven by socket events and timers.
 * Bytes from the host collect in pending_ and are cut into messages, and phase_ steers the
 * replies: greeting, header, one punch per ACK, end marker, hang-up. CallIn dials out and redials
 * while the host has answered nothing; AnswerPoll listens and resumes each new poll where the ACKs
 * stopped. Both ways share the same upload path. Outgoing lines pass through late_, so whatever
 * ends or replaces a call must also drop the lines still queued there.
 */
#include "tests/support/SimulatedTcpZonTerminal.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "comm/CSocketMaster.h"
#include "platform/classlib/Variant.h"

namespace qv::test {

namespace {

const char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kFs = 28;

// Needed to build lines with +: adding a bare char to a string literal would move the literal's
// pointer instead of joining text.
std::string Char(char c) {
    return std::string(1, c);
}

}  // namespace

SimulatedTcpZonTerminal::SimulatedTcpZonTerminal(Options options) : options_(std::move(options)) {
    wrongRepliesLeft_ = options_.wrongTableReplies;
    redial_.SetAutoReset(false);
    redial_.SetInterval(std::max(1, options_.redialPauseMs));
    redial_.Elapsed.Connect([this] { Dial(); });
    connectTimeout_.SetAutoReset(false);
    connectTimeout_.SetInterval(options_.connectTimeoutMs);
    connectTimeout_.Elapsed.Connect([this] {
        // Connected already, with the event still on its way: not a lost call.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (socket_ && getpeername(socket_->SocketHandle(), reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            return;
        OnLost();
    });
    late_.SetDelay(options_.answerDelay);
    looking_.Elapsed.Connect([this] {
        if (options_.logArrivals) {
            if (listener_) arrivals_.LookForCallers(listener_->SocketHandle());
            if (socket_) arrivals_.Look(socket_->SocketHandle());
        }
        late_.SendDue();
    });
    // One timer serves both the arrival log and the delayed lines, so it runs when either needs it
    // and stays stopped otherwise.
    if (options_.logArrivals || late_.Slow()) looking_.Start();
}

SimulatedTcpZonTerminal::~SimulatedTcpZonTerminal() = default;

// Starts from 0 and XORs in each character, so an empty text gives 0 and "12" gives 0x31 ^ 0x32 =
// 0x03.
char SimulatedTcpZonTerminal::Lrc(const std::string& text) {
    char lrc = 0;
    for (char c : text) lrc ^= c;
    return lrc;
}

std::string SimulatedTcpZonTerminal::HeaderLine() const {
    const std::string fs = Char(kFs);
    const std::string header = Char(kStx) + "1" + fs + "[" + fs + "VQ59" + fs + options_.clockName + fs +
                               options_.clockNumber + fs + "F" + fs;
    return header + Lrc(header);
}

// --- the call ---

void SimulatedTcpZonTerminal::CallIn(const std::string& address, int32_t port) {
    address_ = address;
    port_ = port;
    polled_ = false;
    Dial();
}

// Starts a call afresh on a new socket. phase_ has to leave Over before Connect, because OnLost
// ignores a failure in Over and no redial would follow.
void SimulatedTcpZonTerminal::Dial() {
    socket_ = std::make_unique<CSocketMaster>();
    Attach(*socket_);
    socket_->ConnectEvent.Connect([this] { OnConnected(); });
    heardHost_ = false;
    pending_.clear();
    nextPunch_ = 0;
    phase_ = Phase::Idle;
    if (options_.connectTimeoutMs > 0) connectTimeout_.Start();
    try {
        socket_->Connect(address_, classlib::Variant(port_));
    } catch (const std::exception&) {
        OnLost();
    }
}

int32_t SimulatedTcpZonTerminal::AnswerPoll() {
    polled_ = true;
    listener_ = std::make_unique<CSocketMaster>();
    // It keeps listening: a poll after the first is seen, and answered.
    listener_->ConnectionRequestEvent.Connect([this](int32_t requestId) {
        arrivals_.Connected();
        // A queued line looks up socket_ only when it is written, so without this an answer meant
        // for the old call would go out on the new one.
        late_.Drop();
        socket_ = std::make_unique<CSocketMaster>();
        Attach(*socket_);
        phase_ = Phase::Greeting;
        heardHost_ = false;
        pending_.clear();
        // It lets go of a punch at its ACK: the next poll gets the rest.
        nextPunch_ = ackAfter_.size();
        socket_->Accept(requestId);
    });
    // Port 0 lets the system pick a free port, so LocalPort is read only after the bind.
    listener_->Bind(classlib::Variant(0), std::string("127.0.0.1"));
    listener_->Listen();
    return listener_->LocalPort();
}

void SimulatedTcpZonTerminal::Attach(CSocketMaster& socket) {
    socket.DataArrivalEvent.Connect([this](int32_t) { OnData(); });
    socket.CloseSckEvent.Connect([this] { OnLost(); });
    socket.ErrorEvent.Connect(
        [this](int16_t, std::string&, int32_t, std::string, std::string, int32_t, bool&) { OnLost(); });
}

void SimulatedTcpZonTerminal::OnConnected() {
    connectTimeout_.Stop();
    // Calling in: the terminal speaks first.
    phase_ = Phase::AwaitHeaderEnq;
    SendLine(Char(kEnq));
}

// Phase Over comes first to filter out events that follow the terminal's own hang-up. Of the rest,
// only an outgoing call that heard nothing is redialled; a polled call, or one with data received,
// counts as hung up by the host.
void SimulatedTcpZonTerminal::OnLost() {
    connectTimeout_.Stop();
    // The late lines of a call that has ended go nowhere.
    late_.Drop();
    if (phase_ == Phase::Over) return;
    if (!polled_ && !heardHost_) {
        // Refused, or dropped from the host's queue before being served: call again.
        ++refused_;
        phase_ = Phase::Over;
        socket_.reset();
        redial_.Start();
        return;
    }
    hungUp_ = true;
    phase_ = Phase::Over;
    socket_.reset();
}

// phase_ becomes Over before the socket closes, so a close event finds OnLost inert and hungUp_
// stays false.
void SimulatedTcpZonTerminal::HangUp() {
    phase_ = Phase::Over;
    late_.Drop();
    if (socket_) socket_->CloseSck();
}

void SimulatedTcpZonTerminal::DropCall() {
    dropped_ = true;
    HangUp();
}

// --- what the host sends ---

void SimulatedTcpZonTerminal::OnData() {
    if (!socket_) return;
    const auto at = std::chrono::steady_clock::now();
    std::string data;
    socket_->GetData(data);
    if (options_.logArrivals) {
        dataAfter_ = arrivals_.Note(at, data);
        arrivals_.Look(socket_->SocketHandle());
    }
    // An empty read must not set heardHost_, or a call dropped before any answer would count as a
    // hang-up instead of being redialled.
    if (data.empty()) return;
    heardHost_ = true;
    received_ += data;
    pending_ += data;
    // One read may hold several messages or only part of one. The loop also stops once a message
    // has ended the call, so nothing behind it is answered.
    while (phase_ != Phase::Over && TakeMessage()) {
    }
}

// Works out the length of the first message from its opening bytes: 4 for STX 'F', up to the check
// character for STX SOH, otherwise 1. An incomplete message stays in pending_ until more data
// arrives.
bool SimulatedTcpZonTerminal::TakeMessage() {
    if (pending_.empty()) return false;
    size_t length = 1;
    if (pending_[0] == kStx) {
        if (pending_.size() < 2) return false;
        if (pending_[1] == 'F') {
            length = 4;
        } else if (pending_[1] == kSoh) {
            const size_t etx = pending_.find(kEtx, 2);
            if (etx == std::string::npos) return false;
            // One byte for the zero-based index and one for the check character behind ETX: with
            // ETX at index 4 the message is 6 bytes long.
            length = etx + 2;
        }
        if (pending_.size() < length) return false;
    }
    const std::string message = pending_.substr(0, length);
    pending_.erase(0, length);
    Handle(message);
    return true;
}

void SimulatedTcpZonTerminal::Handle(const std::string& message) {
    if (message.size() > 2 && message[1] == kSoh) {
        // STX and SOH in front, ETX and the check character behind make 4 bytes around the data,
        // so a 6-byte message carries 2. The check covers SOH through ETX, not STX.
        const std::string data = message.substr(2, message.size() - 4);
        if (message.back() != Lrc(Char(kSoh) + data + Char(kEtx))) ++badFrames_;
        // Stored whatever the check or the reply, so a frame the host sends again after the wrong
        // "X" appears here twice.
        frames_.push_back(data);
        if (wrongRepliesLeft_ > 0) {
            --wrongRepliesLeft_;
            SendLine("X");
        } else {
            SendLine(Char(kStx) + Char(kAck) + Char(4));
        }
        return;
    }
    if (message.size() == 4 && message[1] == 'F') {
        if (phase_ == Phase::AwaitRequest) {
            phase_ = Phase::AwaitHeaderEnq;
            SendLine(Char(kEnq));
        }
        return;
    }
    switch (message[0]) {
        case kEnq:
            if (phase_ == Phase::Greeting) {
                ++enqs_;
                if (options_.silent) return;
                phase_ = Phase::AwaitRequest;
                SendLine(Char(kEnq));
            } else if (phase_ == Phase::AwaitHeaderEnq) {
                if (options_.silent) return;
                phase_ = Phase::AwaitPunchEnq;
                SendLine(HeaderLine());
            } else if (phase_ == Phase::AwaitPunchEnq) {
                phase_ = Phase::Uploading;
                SendNextPunch();
            }
            break;
        case kAck: {
            if (phase_ != Phase::Uploading) return;
            // nextPunch_ already points past the punch being acknowledged: with dropAt 2 it is 3
            // when that punch's ACK comes.
            const bool at = nextPunch_ == options_.dropAt + 1;
            if (at && options_.drop == Drop::InsteadOfAck) return DropCall();
            if (lastWasGoodPunch_) ++acknowledged_;
            // Gets one entry per ACK taken, including those for bad-check punches, which
            // acknowledged_ leaves out. AnswerPoll resumes at its size: 3 entries mean index 3 is
            // next.
            ackAfter_.push_back(dataAfter_);
            if (at && options_.drop == Drop::AfterAck) return DropCall();
            SendNextPunch();
            break;
        }
        case kEot:
            ++eots_;
            // With tables requested the first EOT only opens the table phase and the second ends
            // the call; without them the first one ends it.
            if (phase_ == Phase::AwaitEot && options_.requestTables) {
                phase_ = Phase::Tables;
                SendLine(Char(kEnq));
            } else if (phase_ == Phase::AwaitEot || phase_ == Phase::Tables) {
                done_ = true;
                HangUp();
            }
            break;
        default:
            break;
    }
}

void SimulatedTcpZonTerminal::SendNextPunch() {
    if (nextPunch_ < options_.punches.size()) {
        const std::string& punch = options_.punches[nextPunch_];
        const bool bad = options_.badCheck.count(nextPunch_) > 0;
        lastWasGoodPunch_ = !bad;
        ++nextPunch_;
        // Flipping the lowest bit makes the check character wrong for certain: 0x03 goes out as
        // 0x02.
        SendLine(punch + static_cast<char>(Lrc(punch) ^ (bad ? 1 : 0)), true);
        if (nextPunch_ == options_.dropAt + 1 && options_.drop == Drop::AfterSending) DropCall();
        return;
    }
    phase_ = Phase::AwaitEot;
    SendLine("00" + Char(kFs) + Char(options_.requestTables ? kEnq : kEot));
}

void SimulatedTcpZonTerminal::SendLine(const std::string& line, bool punch) {
    late_.Give([this, line, punch] { WriteLine(line, punch); });
}

void SimulatedTcpZonTerminal::WriteLine(const std::string& line, bool punch) {
    // The line may have waited in late_, so the socket is checked at writing time, not when the
    // line was given.
    if (!socket_) return;
    // The line may be with the host as soon as the write begins; the time
    // after it may come when the host has answered it already.
    if (punch) punchSent_.push_back(std::chrono::steady_clock::now());
    try {
        socket_->SendData(line + "\r\n");
    } catch (const std::exception&) {
        OnLost();
    }
}

// Subtracts the ACKs from the punch lines timed up to `moment`: 3 lines out and 2 ACKs leave 1
// due. The ACK times are lower bounds and may precede their punch, hence the floor of 0.
int32_t SimulatedTcpZonTerminal::AcksDueAt(std::chrono::steady_clock::time_point moment) const {
    const auto before = [&](const std::vector<std::chrono::steady_clock::time_point>& times) {
        return std::count_if(times.begin(), times.end(), [&](auto at) { return at <= moment; });
    };
    return static_cast<int32_t>(std::max<long>(0, before(punchSent_) - before(ackAfter_)));
}

}  // namespace qv::test
