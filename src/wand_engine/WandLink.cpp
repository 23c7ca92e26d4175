/*
 * Fills the buffer through the link kind's own ReadByte; bytes before a failure stay.
 */
#include "wand_engine/WandLink.h"

namespace wand {

int WandLink::ReadBytes(uint8_t* bytes, size_t count, int timeoutMs) {
    for (size_t i = 0; i < count; ++i) {
        const int result = ReadByte(bytes[i], timeoutMs);
        if (result != kReadOk) return result;
    }
    return kReadOk;
}

}  // namespace wand
