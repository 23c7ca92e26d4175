// The wand engine's parsers of outside input: the command line, Intel HEX
// program records, and packets received from a wand. The first byte picks one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "wand_engine/Channel.h"
#include "wand_engine/CommandLine.h"
#include "wand_engine/HexProgram.h"
#include "wand_engine/WandLink.h"
#include "wand_engine/WandWire.h"

namespace {

// A wand that sends the given bytes, then falls silent at once.
class MemoryLink : public wand::WandLink {
  public:
    explicit MemoryLink(std::string bytes) : bytes_(std::move(bytes)) {}
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    int ReadByte(uint8_t& byte, int) override {
        if (at_ >= bytes_.size()) return wand::kReadTimeout;
        byte = static_cast<uint8_t>(bytes_[at_++]);
        return wand::kReadOk;
    }
    bool Write(const uint8_t*, size_t) override { return true; }
    bool Flush() override { return true; }
    bool SetRate(uint32_t) override { return true; }
    bool HardReset() override { return true; }
    bool InfoText(std::string& text) override { return true; }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The engine writes its error file into the current folder.
    static const bool inTemp = [] {
        char pattern[] = "/tmp/qv-wand-fuzz-XXXXXX";
        return mkdtemp(pattern) && chdir(pattern) == 0;
    }();
    (void)inTemp;
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            wand::CommandLine::Parse(input);
            break;
        case 1: {
            wand::HexProgram program(input, data[0] & 0x80 ? 0x1015 : 0x0F30);
            wand::HexProgram::Unit unit;
            while (program.Next(unit) == wand::HexProgram::kOk && unit.Type() != 1) {
            }
            break;
        }
        default: {
            wand::Channel::Adopt(std::make_unique<MemoryLink>(input));
            wand::WandWire::Packet packet;
            while (wand::WandWire::ReceivePacket(packet)) {
            }
            wand::Channel::Adopt(nullptr);
            break;
        }
    }
    return 0;
}
