// A whole "get" of the wand engine (the command packet, then the wand's data
// packets to the end of data, into the output file) against a wand whose
// bytes come from the fuzz input: its first answer waits on the line, and
// each write of the engine brings the next. Reads wait in virtual time.
// Options bit 1 turns the link's echo on.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzScript.h"
#include "platform/classlib/Clock.h"
#include "wand_engine/Channel.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/WandLink.h"
#include "wand_engine/WandWire.h"

namespace {

class ScriptedWand : public wand::WandLink {
  public:
    explicit ScriptedWand(qv::fuzz::FuzzScript& script) : script_(script), pending_(script.Next()) {}
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    int ReadByte(uint8_t& byte, int timeoutMs) override {
        if (read_ == pending_.size()) {
            classlib::TheClock().Sleep(std::chrono::milliseconds(timeoutMs));
            return wand::kReadTimeout;
        }
        // A byte takes its time on the wire (9600 bits/s), so that a wand
        // that keeps sending meets the get's limits of total time too.
        classlib::TheClock().Sleep(std::chrono::microseconds(1042));
        byte = static_cast<uint8_t>(pending_[read_++]);
        return wand::kReadOk;
    }
    bool Write(const uint8_t*, size_t) override {
        pending_.erase(0, read_);
        read_ = 0;
        pending_ += script_.Next();
        return true;
    }
    bool Flush() override {
        pending_.clear();
        read_ = 0;
        return true;
    }
    bool SetRate(uint32_t) override { return true; }
    bool HardReset() override { return true; }
    bool InfoText(std::string&) override { return true; }

  private:
    qv::fuzz::FuzzScript& script_;
    std::string pending_;
    size_t read_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qv::fuzz::FuzzFolder folder("wand_get_fuzz");
    static const std::string output = (folder.Path() / "GET.TXT").string();
    qv::fuzz::FuzzScript script(data, size);
    classlib::VirtualClock time;
    classlib::ScopedClock scoped(time);
    wand::EngineSession& session = wand::Session();
    session.StartSession();
    session.errorCode = 0;
    session.outputFile = output;
    session.echo = (script.Options() & 0x02) != 0;
    wand::Channel::Adopt(std::make_unique<ScriptedWand>(script));
    wand::WandWire::GetData("CS");
    wand::Channel::Adopt(nullptr);
    std::remove(output.c_str());
    // A failed get leaves its error line in the current folder.
    std::remove("download.tmp");
    return 0;
}
