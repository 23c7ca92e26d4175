// A whole ATS upload over the classic protocol (the model detection, then
// packets to the end of data, each acknowledged) against a clock whose
// replies come from the fuzz input, one reply a text sent, in virtual time.
// Options bit 1 locks the clock with a command first.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "ats/ATSClassicCommunicator.h"
#include "ats/AtsCommLoop.h"
#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzScript.h"
#include "platform/classlib/Clock.h"

namespace {

class ScriptedLine : public qv::IATSConnection {
  public:
    explicit ScriptedLine(qv::fuzz::FuzzScript& script) : script_(script) {}
    bool Connect() override { return true; }
    bool Send(const std::string&) override {
        pending_ += script_.Next();
        return false;
    }
    std::string Receive() override { return std::exchange(pending_, {}); }
    std::string Failure() const override { return {}; }
    void Disconnect() override {}

  private:
    qv::fuzz::FuzzScript& script_;
    std::string pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The communicator keeps its command log in the program folder.
    static const qv::fuzz::FuzzFolder folder("ats_upload_fuzz");
    qv::Globals::ProgramDirectory = folder.Path().string();
    qv::fuzz::FuzzScript script(data, size);
    classlib::VirtualClock time;
    classlib::ScopedClock scoped(time);
    // The session's cap on packets a call, lowered as the tests lower it, so
    // that a clock that keeps sending costs a fuzz run seconds, not minutes.
    qv::AtsCommLoop::MaxPacketsPerCall = 50;
    qv::ATSClassicCommunicator communicator;
    communicator.Init(std::make_shared<ScriptedLine>(script), 1);
    try {
        communicator.Connect();
        if (script.Options() & 0x02) communicator.LockATSClock();
        communicator.GetClockType();
        for (int32_t read = 0; read < qv::AtsCommLoop::MaxPacketsPerCall; ++read) {
            const std::string packet = communicator.GetPacket(true);
            if (packet.empty() || packet == qv::ProtocolChar::EOT()) break;
        }
        communicator.Disconnect();
    } catch (const std::exception&) {
        // A clock that cannot be told by its packets ends the upload.
    }
    std::filesystem::remove(folder.Path() / "ATSDataSent.log");
    return 0;
}
