#pragma once
// A wand link that hands out the given bytes, then times out at once; what
// is written goes nowhere. For the engine's receive paths without a line.
#include <string>

#include "wand_engine/WandLink.h"

namespace qv::test {

class ByteStreamLink : public wand::WandLink {
  public:
    explicit ByteStreamLink(std::string bytes) : bytes_(std::move(bytes)) {}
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
    bool InfoText(std::string&) override { return true; }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

}  // namespace qv::test
