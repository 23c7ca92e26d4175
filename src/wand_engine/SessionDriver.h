#pragma once
// One whole session for a command line (Engine), and the connection-only
// start (Engine_InitWandComm): error file, parse, status dialog, channel,
// the steps in their fixed order, end of the wand session, close, result.
#include <cstdint>
#include <string>

namespace wand {

class SessionDriver {
  public:
    // 1 success, 0 failure, -1 the user aborted.
    static int16_t Run(const std::string& line);
    // 1 with the channel open and the station selected, else 0.
    static int16_t InitWandComm(const std::string& line);
    static bool RunSteps();
    static void Banner();
};

}  // namespace wand
