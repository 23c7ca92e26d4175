#pragma once
// The end of a call on the serial line or modem (ZON uploads, failed dials and
// calls, and the serial calls of the ATS and wand families): closes the punch
// file, sends the end-of-transmission characters, downloads the validation
// tables when the terminal asked for them, drops the line, imports the file
// and writes its duplicate copies, resets the modem and forgets the clock.
#include <string>

namespace qv {

class ZonEndCall {
  public:
    // Leaves mAbortCall and mModemInitDue set and the current clock cleared;
    // an incomplete upload's punch file is deleted, except an ATS clock's,
    // which is imported (the clock dropped what it was acknowledged for). A failing step is reported
    // ("{0} Error in EndCall, Line {1} - {2}") and the next one runs; after a
    // stop, what it cut short is said once ("End of call stopped").
    static void EndCall();
    // The copy target with every "[ClockName]" and "[FileName]" (the punch
    // file's name) replaced; the target itself when that leaves nothing.
    static std::string ExpandPathTokens(const std::string& target);

  private:
    // False when a stop came before the last one was sent.
    static bool SendEndOfTransmission(int count, double intervalSeconds);
    static void WriteDuplicateCopies(const std::string& targets);
};

}  // namespace qv
