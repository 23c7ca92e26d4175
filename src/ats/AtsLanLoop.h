#pragma once
// Host mode for ATS E-Series terminals on an RS-485 line: terminals 1 to
// TerminalCount polled in turn until End, every punch stored at once in the
// company's clock database, the day's TCD file and the archive, and the
// hours sent at the first pass of every day.
#include <cstdint>
#include <string>

#include "ats/AtsSessionSteps.h"

namespace qv {

class AtsLanLoop {
  public:
    // Reads of a reply, each 0.25 s apart, before a unit that never pauses is cut short.
    static constexpr int kMaxReadSteps = 40;
    // Tries to open the port again once something closed it (the hours update's
    // connections do), and the pause between them.
    static constexpr int kReopenTries = 3;
    static constexpr int kReopenPauseMs = 5000;
    // What an acknowledgement takes on the wire once it left the port's buffer.
    static constexpr int kAckLeavesMs = 50;
    // Each unit's line committed last (CommittedLines), by terminal number.
    static constexpr const char* kCommittedTable = "AtsLastPacketT";

    static void LANLoopATS();

    // "<program folder>/<clock name>/<mmdd>000A.TCD" of today.
    static std::string DailyFile(const std::string& clockName);

  private:
    // What the session knows of each unit's last stored punch.
    struct Resends;
    using Kept = AtsSessionSteps::Kept;

    // Opens the session's port with the loop's settings; the cause when it fails.
    static bool OpenPort(std::string& cause);
    // The port open again after something closed it; false (said in the window
    // and the event log, the session ended) when it stays closed.
    static bool EnsurePortOpen();
    // False when the day's files cannot be written (the session ends).
    static bool StartDay(const std::string& clockName, std::string& daily, std::string& archive);
    static void PollTerminal(int32_t terminal, const std::string& daily, const std::string& archive,
                             Resends& resends);
    // Stores a punch before the unit is acknowledged, with the line as its
    // unit's last in the same transaction; one whose function key does not
    // read or that cannot be stored is kept in BADPUNCH.TXT. A resend of the line stored last
    // counts as stored.
    static Kept StorePunch(int32_t terminal, const std::string& frame, const std::string& line,
                           const std::string& daily, const std::string& archive, Resends& resends);
    // After the reply to a punch that could not be stored: said, and polling stops.
    static void StopPolling(Kept kept);
    // The unit has nothing more to send: it took every acknowledgement.
    static void Forget(int32_t terminal, Resends& resends);
};

}  // namespace qv
