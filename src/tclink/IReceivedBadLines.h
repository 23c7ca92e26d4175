#pragma once
// The raw lines a command received that did not parse, for callers that must
// keep each where a person finds it as soon as it arrived: the clock counts a
// line handed over once it sent it, readable or not. A caller asks an object
// for it with dynamic_cast; an older library's objects do not offer it.
#include <string>
#include <vector>

#include "tclink/TcLinkObject.h"

namespace tclink {

class IReceivedBadLines : public TcLinkObject {
  public:
    // The lines of the last Execute that did not parse, as received so far:
    // also during Execute (between requests) and after a failure.
    virtual const std::vector<std::string>& BadLines() const = 0;
};

}  // namespace tclink
