#pragma once
// The outgoing calls of Auto and Call sessions: one step on the poll list of
// the poll-list window per call. It returns at once when the current entry is
// not due, or makes one call attempt on it and then decides whether the same
// entry is tried again (a modem call that did not complete, up to the third
// failed call of the session) or the loop moves on to the next entry. ZON/Tranz
// terminals are polled on a direct line or dialled over the modem and then
// uploaded; wand entries are dialled and handed to the wand session; HandPunch
// readers are polled through the hand-reader communicator.
#include <chrono>
#include <string>

namespace qv {

class IPollList;

class ZonOutBound {
  public:
    // Makes OutBound the outbound step of the ZON serial and modem loop and of
    // the session table (the HandPunch loop calls it from there).
    static void Register();

    // How long a dialled call may wait for the modem's answer: longer than a
    // modem's own wait for the far carrier (S7, 50 seconds by default).
    static constexpr std::chrono::seconds kCarrierWait{60};

    static void OutBound();

    // STX, the poll type, ETX, and the type's first character XOR ETX; empty
    // for an empty type.
    static std::string HeaderRequest(const std::string& pollType);
    // The rate of a modem's CONNECT line found at `at`: the whole number after
    // "CONNECT ", "300" when it is 0 or missing.
    static std::string ConnectRate(const std::string& buffer, size_t at);

  private:
    // Auto, while the entry found is not yet due: the entry and its time in
    // the status line, and once in the window. `found`: the walk has just
    // placed the grid on it.
    static void ShowNextPoll(IPollList& grid, bool found);
    static void Attempt(IPollList& grid);
    static void CallZonTerminal(IPollList& grid);
    static void PollDirectLine(const std::string& pollType);
    // One turn of the modem wait; false when the attempt has ended.
    static bool ModemTurn(const std::string& pollType);
    static void UploadAfterConnect(const std::string& pollType);
    static void PollHandReaders(IPollList& grid);
};

}  // namespace qv
