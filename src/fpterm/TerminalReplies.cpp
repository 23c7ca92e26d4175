/*
 * Converts between reply bytes and the PC's values by shifting single bytes, so the wire reads and
 * writes give the same result on any byte order. The reply checks share one byte sum, and the
 * queue and word-list decoders share the wire reads. Buffer sizes are not known here beyond the
 * count or length passed in, so a caller has to size the reply from that same count before
 * decoding it.
 */
#include "fpterm/TerminalReplies.h"

#include <cstring>

namespace fpterm {

void TerminalReplies::PutWire32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

void TerminalReplies::PutWire16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint32_t TerminalReplies::Wire32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

uint16_t TerminalReplies::Wire16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// Reads in the PC's order and writes back in wire order, so on a little-endian PC a second call
// undoes the first: 17 becomes 00 00 00 11, then 11 00 00 00 again. memcpy allows an unaligned
// `at`.
void TerminalReplies::ToWireInPlace32(void* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    PutWire32(static_cast<uint8_t*>(at), value);
}

void TerminalReplies::ToWireInPlace16(void* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    PutWire16(static_cast<uint8_t*>(at), value);
}

uint8_t TerminalReplies::Sum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

bool TerminalReplies::ValueSumOk(const uint8_t* reply, size_t length) {
    // An 18-byte reply sums bytes 12 to 15 against byte 16. Below 14 the unsigned subtraction
    // would wrap to a huge length.
    if (length < 14) return false;
    return Sum(reply + 12, length - 14) == reply[length - 2];
}

bool TerminalReplies::UploadOk(const uint8_t* reply, size_t dataLength) {
    if (std::memcmp(reply, kBulkHead, 4) != 0) return false;
    const uint8_t sum = Sum(reply + 4, dataLength);
    // The cast is needed because ~ works on an int: for the sum 05 it gives -6, which no byte
    // equals, while the cast gives FA.
    return reply[4 + dataLength] == sum && reply[5 + dataLength] == static_cast<uint8_t>(~sum);
}

void TerminalReplies::DecodeCommandQueue(const uint8_t* reply, size_t count, CommandQueueEntry* out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = reply + 8 + i * 12;
        for (int c = 0; c < 4; ++c) {
            // As a signed byte 80 to FF is negative, so those become blanks along with the control
            // characters.
            out[i].command[c] = static_cast<int8_t>(e[c]) < 0x20 ? ' ' : static_cast<char>(e[c]);
        }
        out[i].number = static_cast<int32_t>(Wire32(e + 4));
        out[i].outcome = static_cast<int32_t>(Wire32(e + 8));
    }
}

bool TerminalReplies::DecodeVerifyQueue(const uint8_t* reply, size_t count, VerifyQueueEntry* out) {
    const uint8_t* entries = reply + 8;
    const size_t length = count * 16;
    const uint8_t sum = Sum(entries, length);
    if (entries[length] != sum || entries[length + 1] != static_cast<uint8_t>(~sum)) return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * 16;
        VerifyQueueEntry& q = out[i];
        q.number = static_cast<int32_t>(Wire32(e));
        q.byte4 = e[4];
        q.byte5 = e[5];
        q.number6 = static_cast<int16_t>(Wire16(e + 6));
        q.byte8 = e[8];
        q.byte9 = e[9];
        q.byte10 = e[10];
        q.byte12 = e[12];
        q.byte13 = e[13];
        q.number14 = static_cast<int16_t>(Wire16(e + 14));
    }
    return true;
}

void TerminalReplies::ExpandImageSamples(const uint8_t* data, size_t length, uint8_t* samples) {
    for (size_t i = 0; i < length; ++i) {
        // Times 17 spreads 0 to 15 over 0 to 255: the byte A3 gives 3 x 17 = 51, then 10 x 17 =
        // 170.
        samples[2 * i] = static_cast<uint8_t>((data[i] & 0x0F) * 17);
        samples[2 * i + 1] = static_cast<uint8_t>((data[i] >> 4) * 17);
    }
}

long TerminalReplies::ConvertWordList(uint32_t* words, size_t maxWords) {
    for (size_t i = 0; i < maxWords; ++i) {
        // Tested before the conversion, which works because FFFFFFFF reads the same in either byte
        // order.
        if (words[i] == kEndWord) return static_cast<long>(i);
        words[i] = Wire32(reinterpret_cast<const uint8_t*>(&words[i]));
    }
    return -1;
}

void TerminalReplies::CopyText(const uint8_t* from, size_t length, char* to, int limit) {
    for (size_t i = 0; i < length; ++i) {
        to[i] = static_cast<int8_t>(from[i]) < limit ? '\0' : static_cast<char>(from[i]);
    }
}

void TerminalReplies::CopyVersion(const uint8_t* from, char* to9) {
    for (int i = 0; i < 8; ++i) {
        const char c = static_cast<char>(from[i]);
        to9[i] = (c >= '0' && c <= '9') || c == '.' ? c : ' ';
    }
    to9[8] = '\0';
}

}  // namespace fpterm
