#pragma once
// The terminal's numbers and replies: wire order (most significant byte
// first), the sum and inverse that close a reply, and the decoders of the
// upload, queue, word-list and text replies. Pure functions over bytes.
#include <cstddef>
#include <cstdint>

#include "fpterm/fpterm.h"

namespace fpterm {

class TerminalReplies {
  public:
    // The word that ends a word list.
    static constexpr uint32_t kEndWord = 0xFFFFFFFFu;
    // AA 55 00 FF: the head of a bulk block and of an upload reply.
    static constexpr uint8_t kBulkHead[4] = {0xAA, 0x55, 0x00, 0xFF};

    static void PutWire32(uint8_t* at, uint32_t value);
    static void PutWire16(uint8_t* at, uint16_t value);
    static uint32_t Wire32(const uint8_t* at);
    static uint16_t Wire16(const uint8_t* at);
    // A number of the caller's record turned into wire order where it lies.
    static void ToWireInPlace32(void* at);
    static void ToWireInPlace16(void* at);

    static uint8_t Sum(const uint8_t* data, size_t length);

    // A fixed reply of `length` bytes: the sum of bytes 12 to length - 3
    // equals byte length - 2 (the last byte is not compared).
    static bool ValueSumOk(const uint8_t* reply, size_t length);
    // An upload reply: AA 55 00 FF, `dataLength` data bytes, their sum and
    // its inverse. `reply` holds dataLength + 6 bytes.
    static bool UploadOk(const uint8_t* reply, size_t dataLength);

    // `count` command-queue entries from reply byte 8 (count x 12 + 8 bytes).
    static void DecodeCommandQueue(const uint8_t* reply, size_t count, CommandQueueEntry* out);
    // `count` verify-queue entries from reply byte 8, then the sum of the
    // entries and its inverse (count x 16 + 10 bytes). False, and `out`
    // untouched, when the check fails.
    static bool DecodeVerifyQueue(const uint8_t* reply, size_t count, VerifyQueueEntry* out);

    // Two 4-bit samples a byte, low nibble first, each v becoming v x 17.
    static void ExpandImageSamples(const uint8_t* data, size_t length, uint8_t* samples);

    // Words in PC order up to the end word, which stays. Returns the number
    // of words before it, or -1 when none of the first `maxWords` ends the list.
    static long ConvertWordList(uint32_t* words, size_t maxWords);

    // Text bytes whose value as a signed byte is below `limit` become 0
    // (`limit` 0x20 keeps blanks, 0x21 clears them too).
    static void CopyText(const uint8_t* from, size_t length, char* to, int limit);
    // Eight version characters: digits and "." kept, anything else a blank,
    // then a terminating zero.
    static void CopyVersion(const uint8_t* from, char* to9);
};

}  // namespace fpterm
