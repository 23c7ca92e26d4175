#include "records/TCDPacket.h"

namespace qv {

// Never reused while the program runs on its one thread.
int32_t TCDPacket::Identity::Next() {
    static uint32_t last = 0;
    return static_cast<int32_t>(++last);
}

}  // namespace qv
