#pragma once
// Host mode for ATS E-Series terminals on an RS-485 line: terminals 1 to
// TerminalCount polled in turn until End, every punch stored at once in the
// company's clock database, the day's TCD file and the archive, and the
// hours sent at the first pass of every day.
#include <string>

namespace qv {

class AtsLanLoop {
  public:
    // Reads of a reply, each 0.25 s apart, before a unit that never pauses is cut short.
    static constexpr int kMaxReadSteps = 40;

    static void LANLoopATS();

    // "<program folder>/<clock name>/<mmdd>000A.TCD" of today.
    static std::string DailyFile(const std::string& clockName);

  private:
    // False when the day's files cannot be written (the session ends).
    static bool StartDay(const std::string& clockName, std::string& daily, std::string& archive);
    static void PollTerminal(int32_t terminal, const std::string& daily, const std::string& archive);
};

}  // namespace qv
