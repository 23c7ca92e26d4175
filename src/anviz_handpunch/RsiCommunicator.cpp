/*
 * Turns one poll-list entry into an open SDK channel and reads its readers until they run dry.
 * Connect picks the channel by connection type and hands it to an RsiClocks, whose callbacks lead
 * back to this object's own hooks; PollTillEmpty then drives that RsiClocks, and Disconnect closes
 * the channel and drops it. Hooks and window events run in the middle of a poll and stop it
 * through flags that are tested before the next one. Failed connections and finished polls are
 * described in outcome_.
 */
#include "anviz_handpunch/RsiCommunicator.h"

#include <map>
#include <set>
#include <vector>

#include "anviz_handpunch/RsiStoredPunches.h"
#include "core/DialString.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Stopwatch.h"
#include "platform/events/MessageLoop.h"

namespace qv {

namespace {

// A number that is no phone number never reaches the modem.
constexpr int32_t kInvalidNumber = -1;

}  // namespace

RsiCommunicator::~RsiCommunicator() {
    Disconnect();
}

// Returns 0 for an open channel, kInvalidNumber with outcome_ already filled in, or the SDK's own
// error code with outcome_ empty. channel_ can be set even when the opening fails, so the caller
// has to Disconnect on a nonzero result.
int32_t RsiCommunicator::OpenChannel(int32_t type, const std::string& address, int32_t port, int32_t rate,
                                     const std::string& modemInit) {
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    switch (type) {
        case 0: {
            if (const int32_t code = rsi.rsiStartupWsock(); code != 0) {
                throw classlib::RuntimeError(code, code == 8 ? "Could not open channel." : "Unknown error",
                                             "RsiCommunicator");
            }
            const auto [host, socketPort] = SocketAddress(address);
            channel_ = rsi.rsiInitWsock(host, socketPort);
            // Disconnect skips a zero channel, so the startup above has to be undone here.
            if (channel_ == 0) {
                // No socket, no connection.
                rsi.rsiCleanupWsock();
                outcome_ = "no connection to " + host + ":" + std::to_string(socketPort);
                return kInvalidNumber;
            }
            return 0;
        }
        case 1:
            // Tested before any SDK call, so a refused number leaves no channel to close.
            if (!DialString::IsValid(address)) {
                outcome_ = "\"" + address + "\" is no phone number";
                return kInvalidNumber;
            }
            // The SDK's channel number is one below the port: port 2 installs channel 1.
            channel_ = rsi.rsiInstallChannel(port - 1);
            if (!modemInit.empty()) rsi.rsiSetModemInitString(channel_, modemInit);
            return rsi.rsiOpenModemChannel(channel_, rate, address, -1);
        case 2:
        case 3:
            channel_ = rsi.rsiInstallChannel(port - 1);
            return rsi.rsiOpenDirectChannel(channel_, rate);
        default:
            return 0;
    }
}

std::pair<std::string, int32_t> RsiCommunicator::SocketAddress(const std::string& address) {
    const size_t colon = address.find(':');
    // One colon followed by digits only is a port; anything else stays as given.
    if (colon == std::string::npos || colon + 1 == address.size() || address.find(':', colon + 1) != std::string::npos ||
        address.find_first_not_of("0123456789", colon + 1) != std::string::npos || address.size() - colon > 6) {
        return {address, kSocketPort};
    }
    return {address.substr(0, colon), std::stoi(address.substr(colon + 1))};
}

bool RsiCommunicator::Connect(int32_t connectionType, const std::string& address, int32_t port, int32_t rate,
                              int16_t firstReader, int16_t lastReader, const std::string& modemInit) {
    // The old connection is closed while connectionType_ still names its kind, because Disconnect
    // picks the close call by it.
    Disconnect();
    connectionType_ = connectionType;
    records_ = 0;
    outcome_.clear();
    int32_t result = 0;
    try {
        result = OpenChannel(connectionType, address, port, rate, modemInit);
    } catch (const std::exception& error) {
        outcome_ = std::string("no channel: ") + error.what();
        return false;
    }
    lastError_ = result;
    if (result != 0) {
        if (outcome_.empty()) outcome_ = "no channel, error " + std::to_string(result);
        Disconnect();
        return false;
    }
    // One reader is one whatever text of the entry reached it.
    site_ = connectionType == 0   ? RsiStoredPunches::NetworkSite(address)
            : connectionType == 1 ? RsiStoredPunches::ModemSite(address)
                                  : std::string(RsiStoredPunches::kSerialSite);
    clocks_ = std::make_unique<RsiClocks>(channel_, firstReader, lastReader);
    // These lambdas look up the hooks at the time of the call, so a hook set or replaced after
    // Connect takes effect at once. A MayAsk or Asking left empty permits the request.
    clocks_->MayAsk = [this](int32_t reader, bool wait) { return !MayAsk || MayAsk(reader, wait); };
    clocks_->Asking = [this](int32_t reader) { return !Asking || Asking(reader); };
    clocks_->PacketReceived = [this](int32_t reader, const std::string& record) {
        ++records_;
        if (PacketReceived) PacketReceived(reader, record);
    };
    return true;
}

void RsiCommunicator::Disconnect() {
    if (channel_ != 0) {
        // channel_ is cleared before the close, so a second Disconnect finds nothing to close.
        const int32_t channel = channel_;
        channel_ = 0;
        if (connectionType_ == 0) {
            sdk::RsiSdk().rsiCloseWsock(channel);
            sdk::RsiSdk().rsiCleanupWsock();
        } else {
            sdk::RsiSdk().rsiCloseChannel(channel);
        }
    }
    clocks_.reset();
}

void RsiCommunicator::DisplayMessage(const std::string& text, int16_t reader, int32_t value) {
    if (clocks_) clocks_->DisplayMessage(text, reader, value);
}

int32_t RsiCommunicator::PollNext() {
    return clocks_ ? clocks_->PollNext() : 0;
}

// Rounds over the whole range until one brings no more data, so an empty
// reader does not hide the ones after it; an element of any kind but the
// empty log counts as more data. A reader failing three polls in a row is
// passed over for the rest of the call.
void RsiCommunicator::PollTillEmpty() {
    // Flags of an earlier call are dropped, so a stop has to come while this poll runs.
    stop_ = unsafe_ = false;
    records_ = 0;
    outcome_.clear();
    if (!clocks_) return;
    if (PollStarts) PollStarts();
    const int32_t readers = std::max(1, clocks_->toClockId() - clocks_->fromClockId() + 1);
    std::set<int32_t> passedOver;
    std::map<int32_t, int> failures;
    const auto watch = classlib::Stopwatch::StartNew();
    bool cut = false;
    bool unsafe = false;
    for (int32_t round = 0; !stop_ && static_cast<int32_t>(passedOver.size()) < readers; ++round) {
        // Tested between rounds, so a round in progress can run past the time limit.
        if (round >= MaxRoundsPerCall || watch.ElapsedMilliseconds() > kMaxCallMilliseconds) {
            cut = true;
            break;
        }
        bool more = false;
        // Readers held back until their last record is on the disk; a round that brought nothing else waits for the first.
        std::vector<int32_t> waiting;
        bool brought = false;
        // served counts readers finished with, not polls: a failed poll leaves it as it is until
        // the reader is passed over, so the same reader can be tried again in this round. Two
        // failures and a success are three polls but add one.
        for (int32_t served = 0; served < readers && !stop_;) {
            const int32_t address = clocks_->CurrentAddress();
            if (passedOver.count(address)) {
                clocks_->Advance();
                ++served;
                continue;
            }
            const RsiClocks::Poll result = clocks_->PollOnce();
            if (result == RsiClocks::Poll::Waiting) {
                waiting.push_back(address);
                more = true;
                ++served;
                continue;
            }
            brought = brought || result == RsiClocks::Poll::MoreData;
            if (result != RsiClocks::Poll::Failed) {
                failures[address] = 0;
                more = more || result == RsiClocks::Poll::MoreData;
                ++served;
            } else if (++failures[address] >= kFailuresToPassOver) {
                passedOver.insert(address);
                // Without this step the next turn would skip the same reader and count it a second
                // time, leaving another out of the round.
                clocks_->Advance();
                ++served;
            }
            events::DoEvents();
        }
        if (!brought && !waiting.empty() && !stop_ && !(MayAsk && MayAsk(waiting.front(), true))) {
            // A stop, or the disk did not take the last records: they stay with their readers.
            unsafe = true;
            break;
        }
        if (!more) break;
    }
    outcome_ = std::to_string(records_) + (records_ == 1 ? " record collected" : " records collected");
    // StopUnsafe sets both flags; clearing stop_ here makes the outcome name the disk instead of a
    // stopped poll.
    if (unsafe_) {
        unsafe = true;
        stop_ = false;
    }
    if (stop_) outcome_ += ", polling stopped";
    if (cut) outcome_ += ", the call's limit was reached and the rest stays on the readers";
    if (unsafe && !stop_) outcome_ += ", the last records did not reach the disk and stay on the readers";
    if (!passedOver.empty()) {
        std::string list;
        for (int32_t address : passedOver) list += (list.empty() ? "" : ", ") + std::to_string(address);
        outcome_ += passedOver.size() == 1 ? ", no answer from reader " + list : ", no answer from readers " + list;
    } else if (records_ == 0 && !stop_ && !unsafe) {
        outcome_ += ", the readers hold no punches";
    }
}

}  // namespace qv
