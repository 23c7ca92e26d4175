#pragma once
// Reads a received ZON header packet:
//   STX "1" FS "[" FS application FS clock name FS clock number FS type FS check CR LF
#include <string_view>

#include "zon/ZonHeaderPacket.h"

namespace qv {

class ZonHeaderPacketStatic {
  public:
    // Fields 2 to 5 (split at every FS) as they stand; the others are not
    // looked at. Fewer than six fields raise classlib::RuntimeError 9; a clock
    // number that is no number 13, beyond 32 bits 6 (a fraction is rounded
    // half to even); a bad upload type the error of NewZonHeaderPacket.
    static ZonHeaderPacket Parse(std::string_view packet);
};

}  // namespace qv
