#pragma once
// The download of the validation tables (active employees with their names,
// departments, job codes) to a ZON terminal on the serial line or modem, at
// the end of a call whose terminal asked for them. Runs on the window thread
// through the main window's port operations.
#include <string>

namespace qv {

class ZonTableDownload {
  public:
    // How long one reply line may take; the wait yields to the window.
    static constexpr int kReplyTimeoutMs = 10000;
    // Sends of one frame before the download is given up.
    static constexpr int kSendsPerFrame = 5;

    // Sends "LEVEL1" to "LEVEL3" from the database of Globals::ClockName,
    // reporting on the communications display and in the event log. Stops
    // when mAbortCall becomes set. Raises nothing.
    static void DownloadTables();

    // The terminal's next line without its CR LF. Raises TimeoutException
    // after kReplyTimeoutMs without one, and "The PacketBuffer is empty."
    // when mAbortCall (set here on a modem whose carrier is lost) ends the wait.
    static std::string ReadReplyLine();
};

}  // namespace qv
