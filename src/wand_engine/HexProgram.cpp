/*
 * Takes records one line at a time from a text held in memory and joins neighbouring data records
 * where the monitor's version permits. ReadOne checks a line and moves the read position, and Next
 * reads ahead through it. A record read ahead that does not join is given back by restoring the
 * position, so the following call reads it again and reports its error, if it has one.
 */
#include "wand_engine/HexProgram.h"

#include <cstring>

namespace wand {

namespace {

// Counts the ':' and a carriage return, but not the line feed.
constexpr size_t kLongestLine = 295;

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The two's complement of the sum, so a unit's bytes and its checksum add up to 0 modulo 256. For
// 00 00 00 01 the sum is 1 and the checksum FF.
uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(-sum);
}

}  // namespace

// 0x1015 merges. 0x1014 fails on its low byte, and 0x0F30 fails on the whole value although its
// low byte is high enough.
bool HexProgram::Merges(uint16_t version) {
    return version >= 0x1000 && (version & 0xFF) >= 0x15;
}

HexProgram::HexProgram(std::string text, uint16_t monitorVersion)
    : text_(std::move(text)), merge_(Merges(monitorVersion)) {}

HexProgram::Result HexProgram::ReadOne(Unit& unit) {
    const char* start = text_.data() + position_;
    const size_t left = text_.size() - position_;
    const void* lf = std::memchr(start, '\n', left);
    if (!lf) {
        consumed_ += left;
        position_ = text_.size();
        return kNoLineFeed;
    }
    const size_t lineLength = static_cast<const char*>(lf) - start;
    // The position passes the line before any check, so a refused line is not read twice.
    position_ += lineLength + 1;
    consumed_ += lineLength + 1;
    if (lineLength > kLongestLine) return kLineTooLong;
    if (lineLength == 0 || start[0] != ':') return kNoColon;
    auto byteAt = [&](size_t index) -> int {
        const size_t at = 1 + 2 * index;
        if (at + 1 >= lineLength) return -1;
        const int high = Digit(start[at]), low = Digit(start[at + 1]);
        return high < 0 || low < 0 ? -1 : high << 4 | low;
    };
    const int count = byteAt(0);
    if (count < 0) return kBadDigits;
    // Count, two address bytes, type and checksum surround the data, so a record of 16 data bytes
    // has 21 bytes.
    const size_t total = static_cast<size_t>(count) + 5;
    unit.bytes[0] = static_cast<uint8_t>(count);
    for (size_t i = 1; i < total; ++i) {
        const int value = byteAt(i);
        if (value < 0) return kBadDigits;
        unit.bytes[i] = static_cast<uint8_t>(value);
    }
    if (Checksum(unit.bytes.data(), total - 1) != unit.bytes[total - 1]) return kBadChecksum;
    return kOk;
}

HexProgram::Result HexProgram::Next(Unit& unit) {
    const Result result = ReadOne(unit);
    if (result != kOk || !merge_ || unit.Type() != 0) return result;
    // Two joins at most: three records of 16 bytes become one unit of 48.
    for (int joined = 0; joined < 2; ++joined) {
        const size_t position = position_, consumed = consumed_;
        Unit next;
        const bool joins = ReadOne(next) == kOk && next.Type() == 0 &&
                           next.Address() == static_cast<uint16_t>(unit.Address() + unit.Count()) &&
                           unit.Count() + next.Count() <= 255;
        if (!joins) {
            position_ = position;
            consumed_ = consumed;
            break;
        }
        // The new data overwrites the old checksum, which is why it is computed again after the
        // loop.
        std::memcpy(unit.bytes.data() + 4 + unit.Count(), next.bytes.data() + 4, next.Count());
        unit.bytes[0] = static_cast<uint8_t>(unit.Count() + next.Count());
    }
    unit.bytes[4 + unit.Count()] = Checksum(unit.bytes.data(), 4 + unit.Count());
    return kOk;
}

}  // namespace wand
