// A whole punch download from a TC100/TC200 clock (the count, then batches of
// ten over one packet stream) against a clock whose replies come from the
// fuzz input, one reply a request, in virtual time. Odd options bytes read one
// batch alone instead of the whole download.
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "fuzz/FuzzScript.h"
#include "platform/classlib/Clock.h"
#include "tclink/GetAllNewPunchesCommand.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/ITCConnection.h"
#include "tclink/PacketStream.h"

namespace {

class ScriptedClock : public tclink::ITCConnection {
  public:
    explicit ScriptedClock(qv::fuzz::FuzzScript& script) : script_(script) {}
    void Connect() override {}
    void Disconnect() override {}
    bool IsConnected() override { return true; }
    void Send(const std::string&) override { pending_ += script_.Next(); }
    std::string Receive() override { return std::exchange(pending_, {}); }

  private:
    qv::fuzz::FuzzScript& script_;
    std::string pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::fuzz::FuzzScript script(data, size);
    classlib::VirtualClock time;
    classlib::ScopedClock scoped(time);
    auto clock = std::make_shared<ScriptedClock>(script);
    try {
        if (script.Options() & 0x02) {
            tclink::PacketStream stream(clock);
            tclink::GetNewPunchesCommand batch;
            batch.SetRequestCount(10);
            batch.Execute(stream);
        } else {
            tclink::GetAllNewPunchesCommand download;
            download.Execute(clock);
        }
    } catch (const std::exception&) {
        // Refusals, time-outs and bad lines are the download's own outcome.
    }
    return 0;
}
