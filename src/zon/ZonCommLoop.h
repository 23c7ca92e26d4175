#pragma once
// The session loop of ZON/Tranz terminals and wands on the program's serial
// port, over a modem or a direct line, in Auto, Call and Host sessions. It
// opens the port and turns about once a second until mStopSession: in Auto
// and Call sessions the outbound step polls or dials the next due entry; it
// answers the modem's RING, CONNECT and NO CARRIER, a terminal's upload
// request (ENQ CR LF) and its hours inquiries; an automatically started
// session ends at its end time.
#include <functional>
#include <string>

namespace qv {

class ZonCommLoop {
  public:
    static constexpr const char* kProcedureName = "MainForm->CommLoop";
    // The rate of a ZON terminal on a modem.
    static constexpr const char* kModemRate = "1200";

    // The outbound step of Auto and Call sessions (one call attempt on the next
    // due poll-list entry); none leaves those sessions to the line alone.
    static inline std::function<void()> OutBound;

    // Runs the session; returns when mStopSession is found set, or at once
    // when the port cannot be opened.
    static void CommLoop();

    // The rate text of a modem's CONNECT line that starts at `at` in the
    // buffer: the number after "CONNECT ", 0 when there is none; "300" when
    // the line holds no more than a blank and one character after it.
    static std::string ConnectRate(const std::string& buffer, size_t at);

  private:
    static void OpenPort();
    static void ModemLine();
    static void DirectLine();
};

}  // namespace qv
