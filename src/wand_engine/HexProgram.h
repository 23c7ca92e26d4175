#pragma once
// An Intel HEX program text in memory, read record by record into the
// binary units the wand's monitor takes (count, address, type, data,
// checksum). Every record's digits and checksum are checked. For newer
// monitors up to three adjacent data records are merged into one unit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wand {

class HexProgram {
  public:
    enum Result {
        kOk = 0,
        kLineTooLong,  // more than 295 characters before the line feed
        kNoLineFeed,   // the text ends inside a record
        kNoColon,      // the line does not begin with ':'
        kBadDigits,    // not upper-case hex digits, or the line is short
        kBadChecksum,  // the record's checksum does not match its bytes
    };

    struct Unit {
        std::array<uint8_t, 255 + 5> bytes{};
        uint8_t Count() const { return bytes[0]; }
        uint16_t Address() const { return static_cast<uint16_t>(bytes[1] << 8 | bytes[2]); }
        uint8_t Type() const { return bytes[3]; }
        size_t Size() const { return bytes[0] + 5u; }
        const uint8_t* Data() const { return bytes.data(); }
    };

    // Monitors from 0x1000 whose low byte is at least 0x15 take merged units.
    static bool Merges(uint16_t monitorVersion);

    HexProgram(std::string text, uint16_t monitorVersion);

    // The next unit (merging when the monitor takes it).
    Result Next(Unit& unit);
    void Rewind() { position_ = consumed_ = 0; }
    size_t Consumed() const { return consumed_; }
    size_t Size() const { return text_.size(); }

  private:
    Result ReadOne(Unit& unit);

    std::string text_;
    bool merge_;
    size_t position_ = 0;
    size_t consumed_ = 0;
};

}  // namespace wand
