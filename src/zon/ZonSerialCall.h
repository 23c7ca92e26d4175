#pragma once
// The one ZON call on the serial line or modem that runs at a time: what the
// session loop, the outbound poll, the upload and the end of the call share,
// and the small steps they all take through the main window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv {

class IMainWindow;

class ZonSerialCall {
  public:
    static constexpr int32_t kModem = 1;
    static constexpr int32_t kZonTerminal = 1;
    static constexpr int32_t kWand = 4;

    // What CommGet delivered between the loops' turns and was not yet dealt
    // with. Emptied whenever the modem is initialised.
    static inline std::string ReceiveBuffer;
    // Upload state of the call: 0 header not yet read, 1 header read, 2 uploading punches.
    static inline int32_t PacketFlag = 0;
    // The packet being dealt with, check character and CR LF included.
    static inline std::string CurrentPacket;
    // Sequence number of the last punch record written in this call.
    static inline int32_t LastSequenceNumber = 0;
    // The punch packet of this call last put in BADPUNCH.TXT, while no other
    // punch has come after it: the terminal sends it again when it missed the ACK.
    static inline std::string LastBadPunch;
    // The terminal ended with "00" FS ENQ and waits for its validation tables.
    static inline bool mTablesRequested = false;
    // The call's punch file is kept out of the start-up recovery until the
    // terminal is sent its final EOT (it keeps its punches until then).
    static inline bool PunchFileDeferred = false;

    // The registered main window; RuntimeError 91 when there is none.
    static IMainWindow& Window();
    static bool OnModem();
    // The first modem pause, in seconds.
    static int32_t FirstPause();
    // End, a stop signal or the window's close ended the session: every wait
    // of the call returns and no loop starts its next turn.
    static bool Stopping();
    // "The program is closing" or "The session was ended": what a row says
    // the stop was.
    static std::string StopCause();
    // Waits the seconds, yielding; false, as soon as it comes, on a stop.
    static bool Pause(double seconds);
    // Waits the first modem pause, yielding; false on a stop.
    static bool WaitFirstPause();

    // A status line: the format with its values, or a text alone as it stands.
    static void Log(const std::string& format, const std::vector<classlib::Variant>& values = {});
    // A status line whose {0} is the present date and time.
    static void LogNow(const std::string& format);
    // Runs a step whose failure is passed over (and traced): the caller goes on with its next step.
    static void Quietly(const std::function<void()>& step);

    // The port would not open: the message box, and the cause (it names the
    // device) in the event log, where an unattended run leaves its trace.
    static void ShowInvalidComPort(const std::string& prompt, const std::string& cause);

    // Clears the upload state before a new call is uploaded.
    static void ResetUpload();
};

}  // namespace qv
