// Feeds a PacketBuffer received text in pieces of fuzzer-chosen sizes and
// checks that the packets, joined with the terminator, give back the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/PacketBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First byte: terminator length (1..3); then the terminator; the rest is
    // pieces, each introduced by one byte giving its length.
    size_t termLength = data[0] % 3 + 1;
    if (size < 1 + termLength) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string terminator(input.substr(1, termLength));
    input.remove_prefix(1 + termLength);

    qv::PacketBuffer buffer;
    buffer.SetTerminationString(terminator);
    std::string sent;
    std::string received;
    while (!input.empty()) {
        size_t length = static_cast<unsigned char>(input[0]) % 16;
        input.remove_prefix(1);
        std::string_view piece = input.substr(0, length);
        input.remove_prefix(piece.size());
        buffer.Append(piece);
        sent += piece;
        while (buffer.Count() > 0) {
            if (buffer.PeekPacket().find(terminator) != std::string::npos) std::abort();
            received += buffer.GetPacket();
            received += terminator;
        }
    }
    // What was cut off is exactly the text up to the last terminator found.
    if (sent.compare(0, received.size(), received) != 0) std::abort();
    if (sent.find(terminator, received.size()) != std::string::npos) std::abort();
    return 0;
}
