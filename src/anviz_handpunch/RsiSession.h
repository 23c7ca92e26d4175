#pragma once
// The steps that the HandPunch session loops share: the start of a session
// (flags, history files, transfer schedule), the serial port with its
// invalid-port report, the opening event-log description, the import of one
// record into the day's TCD file, the archive and the clock database, and
// the closing.
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace serial {
class ISerialPort;
}

namespace qv {

class IMainWindow;

class RsiSession {
  public:
    // Runs one step with its errors ignored, as the loops do.
    static void Quietly(const std::function<void()>& step);
    // A status line with the current time as {0}.
    static void LogNow(const std::string& format, std::vector<classlib::Variant> values = {});

    // Clears the session's flags, deletes old history files and reloads the transfer schedule.
    static void Begin(IMainWindow& window);
    // "{0} Opening Com Port", then CommPort at "9600,N,8,1", emptied. When it
    // cannot open, "Select valid Com Port and then restart." ("Invalid Com
    // Port"): a message box when no session runs, else a status line and an
    // event-log row, for no one may be there to answer; then End. Null then.
    static serial::ISerialPort* OpenCommPort(IMainWindow& window);
    // A failure that ends the session before it began (the same two forms).
    static void ReportAndEnd(IMainWindow& window, const std::string& title, const std::string& text);
    // "Port = 2 (Autostart Poll) End at 17:00".
    static std::string OpenDescription();
    // Imports a HandPunch record into the day's "mmdd000A.TCD", "<clock>.ARC"
    // and the clock database; false when the import failed. A record that
    // cannot be decoded goes to BADPUNCH.TXT as a "Hex: " line.
    static bool Import(const std::string& record);
    // Closes the transfer's clock data and the serial port.
    static void Close(IMainWindow& window);
};

}  // namespace qv
