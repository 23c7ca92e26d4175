// Feeds outside bytes to the terminal library's reply decoders: as an upload
// reply, a fixed value reply, command and verify queues, a word list, texts
// and image data. Nothing may read or write outside the reply or the
// caller's records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fpterm/TerminalReplies.h"

using fpterm::TerminalReplies;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> reply(data, data + size);
    if (size >= 6) TerminalReplies::UploadOk(reply.data(), size - 6);
    TerminalReplies::ValueSumOk(reply.data(), size);

    if (size >= 8) {
        const size_t commands = (size - 8) / 12;
        std::vector<CommandQueueEntry> entries(commands);
        TerminalReplies::DecodeCommandQueue(reply.data(), commands, entries.data());
    }
    if (size >= 10) {
        const size_t count = (size - 10) / 16;
        std::vector<VerifyQueueEntry> entries(count);
        TerminalReplies::DecodeVerifyQueue(reply.data(), count, entries.data());
    }

    // A word list as it lands in the caller's array of 4,001 words.
    std::vector<uint32_t> words(FPTERM_TEMPLATE_LIST_WORDS, 0);
    if (size > 0) std::memcpy(words.data(), reply.data(), std::min(size, words.size() * 4));
    const long converted = TerminalReplies::ConvertWordList(words.data(), words.size());
    if (converted >= static_cast<long>(words.size())) std::abort();
    if (converted >= 0 && words[static_cast<size_t>(converted)] != TerminalReplies::kEndWord) std::abort();

    if (size >= 78) {
        char text[64];
        TerminalReplies::CopyText(reply.data() + 12, 64, text, 0x21);
        char version[9];
        TerminalReplies::CopyVersion(reply.data() + 12, version);
        if (version[8] != '\0') std::abort();
    }
    std::vector<uint8_t> samples(size * 2);
    TerminalReplies::ExpandImageSamples(reply.data(), size, samples.data());
    for (uint8_t s : samples) {
        if (s % 17 != 0) std::abort();
    }
    return 0;
}
