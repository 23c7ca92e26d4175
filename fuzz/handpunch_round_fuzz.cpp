// A whole HandPunch round (readers polled round after round until one brings
// no record) through the hand-reader SDK, whose answers come from the fuzz
// input: each reader selection and each data-log read takes the next answer,
// its first byte the result and the rest the element. Options bits 1-2 pick
// the connection (socket, modem, direct line), bits 3-5 the last reader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "anviz_handpunch/RsiCommunicator.h"
#include "fuzz/FuzzScript.h"
#include "platform/classlib/Clock.h"
#include "platform/sdk/IRsiSdk.h"

namespace {

class ScriptedSdk : public sdk::IRsiSdk {
  public:
    explicit ScriptedSdk(qv::fuzz::FuzzScript& script) : script_(script) {}
    int32_t rsiStartupWsock() override { return 0; }
    int32_t rsiInitWsock(const std::string&, int32_t) override { return 1; }
    int32_t rsiCloseWsock(int32_t) override { return 0; }
    int32_t rsiCleanupWsock() override { return 0; }
    int32_t rsiInstallChannel(int32_t) override { return 1; }
    int32_t rsiSetModemInitString(int32_t, const std::string&) override { return 0; }
    int32_t rsiOpenModemChannel(int32_t, int32_t, const std::string&, int32_t) override { return 0; }
    int32_t rsiOpenDirectChannel(int32_t, int32_t) override { return 0; }
    int32_t rsiCloseChannel(int32_t) override { return 0; }
    int32_t rsiSetHandReader(int32_t, int32_t, sdk::RsiReaderStatus&) override {
        const std::string answer = script_.Next();
        // A reader that says nothing does not respond.
        return answer.empty() ? 4 : static_cast<uint8_t>(answer[0]);
    }
    int32_t rsiGetDataLogElement(int32_t, sdk::RsiDataLogElement& element, int32_t) override {
        const std::string answer = script_.Next();
        if (answer.empty()) return 4;
        std::memcpy(element.bytes, answer.data() + 1, std::min(answer.size() - 1, sizeof element.bytes));
        return static_cast<uint8_t>(answer[0]);
    }
    int32_t rsiHereIsDisplayMessage(int32_t, const sdk::RsiDisplayMessage&) override { return 0; }

  private:
    qv::fuzz::FuzzScript& script_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::fuzz::FuzzScript script(data, size);
    classlib::VirtualClock time;
    classlib::ScopedClock scoped(time);
    ScriptedSdk rsi(script);
    sdk::SetRsiSdk(&rsi);
    {
        qv::RsiCommunicator communicator;
        size_t records = 0;
        communicator.PacketReceived = [&](int32_t, const std::string& record) { records += record.size(); };
        const int32_t type = (script.Options() >> 1) % 3;
        const int16_t last = static_cast<int16_t>((script.Options() >> 3) & 0x07);
        if (communicator.Connect(type, type == 1 ? "5551234" : "10.0.0.5", 1, 9600, 0, last, "")) {
            communicator.PollTillEmpty();
        }
        communicator.Disconnect();
    }
    sdk::SetRsiSdk(nullptr);
    return 0;
}
