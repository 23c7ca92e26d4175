#include "anviz_handpunch/RsiCommunicator.h"

#include <map>
#include <set>

#include "core/DialString.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace qv {

namespace {

// A number that is no phone number never reaches the modem.
constexpr int32_t kInvalidNumber = -1;

}  // namespace

RsiCommunicator::~RsiCommunicator() {
    Disconnect();
}

int32_t RsiCommunicator::OpenChannel(int32_t type, const std::string& address, int32_t port, int32_t rate,
                                     const std::string& modemInit) {
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    switch (type) {
        case 0: {
            if (const int32_t code = rsi.rsiStartupWsock(); code != 0) {
                throw classlib::RuntimeError(code, code == 8 ? "Could not open channel." : "Unknown error",
                                             "RsiCommunicator");
            }
            channel_ = rsi.rsiInitWsock(address, kSocketPort);
            if (channel_ == 0) {
                // No socket, no connection.
                rsi.rsiCleanupWsock();
                return kInvalidNumber;
            }
            return 0;
        }
        case 1:
            if (!DialString::IsValid(address)) return kInvalidNumber;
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

bool RsiCommunicator::Connect(int32_t connectionType, const std::string& address, int32_t port, int32_t rate,
                              int16_t firstReader, int16_t lastReader, const std::string& modemInit) {
    Disconnect();
    connectionType_ = connectionType;
    int32_t result = 0;
    try {
        result = OpenChannel(connectionType, address, port, rate, modemInit);
    } catch (...) {
        return false;
    }
    lastError_ = result;
    if (result != 0) {
        Disconnect();
        return false;
    }
    clocks_ = std::make_unique<RsiClocks>(channel_, firstReader, lastReader);
    clocks_->PacketReceived = [this](int32_t reader, const std::string& record) {
        recordSeen_ = true;
        if (PacketReceived) PacketReceived(reader, record);
    };
    return true;
}

void RsiCommunicator::Disconnect() {
    if (channel_ != 0) {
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

// Rounds over the whole range until one brings no record, so an empty reader
// does not hide the ones after it; a reader failing three polls in a row is
// passed over for the rest of the call.
void RsiCommunicator::PollTillEmpty() {
    stop_ = false;
    if (!clocks_) return;
    const int32_t readers = std::max(1, clocks_->toClockId() - clocks_->fromClockId() + 1);
    std::set<int32_t> passedOver;
    std::map<int32_t, int> failures;
    while (!stop_ && static_cast<int32_t>(passedOver.size()) < readers) {
        bool records = false;
        for (int32_t served = 0; served < readers && !stop_;) {
            const int32_t address = clocks_->CurrentAddress();
            if (passedOver.count(address)) {
                clocks_->Advance();
                ++served;
                continue;
            }
            recordSeen_ = false;
            if (clocks_->PollNext() != 0) {
                failures[address] = 0;
                records = records || recordSeen_;
                ++served;
            } else if (++failures[address] >= kFailuresToPassOver) {
                passedOver.insert(address);
                clocks_->Advance();
                ++served;
            }
            events::DoEvents();
        }
        if (!records) break;
    }
}

}  // namespace qv
