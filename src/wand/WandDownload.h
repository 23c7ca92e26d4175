#pragma once
// The wand call of the main program (terminal type 4): the modem call after
// the outbound step has dialled, the wait for the modem's answer, and the
// download that lends the window's serial port to the wand engine, fetches
// and clears every wand with data into "DOWNLOAD.TXT", sets clocks on
// request, turns the file into a punch file, ends the call and keeps the
// file as "DOWNLOAD.BAK".
#include <chrono>
#include <string>

namespace qv {

class IWandEngine;

class WandDownload {
  public:
    // The dial wait ends with the modem's answer, End, or this limit.
    static constexpr std::chrono::seconds kDialLimit{60};
    static constexpr const char* kDataFile = "DOWNLOAD.TXT";
    static constexpr const char* kBackupFile = "DOWNLOAD.BAK";
    // Where the data-recovery command's output goes, apart from the fetch's.
    static constexpr const char* kRecoverFile = "RECOVER.TXT";
    static constexpr const char* kRefusal = "Only RS232, USB or Modem connections are supported for Pellium Wands";

    // The engine the call uses; the loaded library unless a test sets one.
    static void SetEngine(IWandEngine* engine);
    static IWandEngine& Engine();

    // Plugs the call into the session control's table.
    static void Register();

    static void WandModemSession();
    // True when the modem reported a connection with a speed.
    static bool DialWandModem();
    static void DownloadWands();

    // The wake result's text; empty for a result that is passed over.
    static std::string WakeText(int wake);
};

}  // namespace qv
