#pragma once
// The program's entry and its four start-up steps: the program folder, the
// database engine's workgroup settings, the company list and the list of
// clocks to poll; then the main window and its automatic start.
#include <string>

namespace qv {

class MainForm;

class modStartup {
  public:
    // The engine's workgroup settings live here in the registry. SQLite has
    // no workgroups: they are read and kept, and change nothing.
    static constexpr const char* kEngineKey = "SOFTWARE\\Tarnwik Time Systems\\Quorivel\\Database Engine";
    static constexpr const char* kWorkgroupFileName = "Quorivel.Lic";

    // Runs the start-up steps in order, shows the main window, calls its
    // automatic start and then handles window messages until the main window
    // is unloaded. A start-up step that fails is shown in a message box and
    // ends the program. Returns the exit code. A QApplication must exist and
    // the command line must have been given to InstallInformation.
    // The application object's name and version. No display name is set: the
    // window system would add it to every title, and the main window's title
    // already names the program. Every window's scroll bars show their handle
    // darker than the groove.
    static void SetUpApplication(const char* version);
    // The first line of the program: a stop signal (SIGTERM, SIGINT, SIGHUP)
    // that comes before Main serves it waits, held back, instead of ending
    // the process half started. Main releases it.
    static void HoldStopSignals();
    // A stop during the start-up ends it at its next step with 0: before the
    // window shows it writes nothing; later the window closes as for any
    // stop, and no automatic start begins.
    static int Main();

    // The stop sweep's exit after End (WaitCount.h): once the session is back
    // in the window's own loop, the program stays open kQuietAfterEnd of its
    // clock, run ahead, as a user's stays open after End; then Exit.
    static constexpr int kQuietAfterEndSeconds = 10;
    static void ExitOnceQuiet(MainForm& form);

    static void LoadProgramDirectory();
    static void InitDatabaseEngine();
    static void InitCompanyFactory();
    static void LoadClockList();

    // What InitDatabaseEngine read: the workgroup information file ("SystemDB",
    // else the data folder's "Quorivel.Lic"), the user ("DefaultUser") and
    // the password ("DefaultPassword"), each with the installation's default.
    // The password is never written to a log or shown.
    static const std::string& SystemDB();
    static const std::string& DefaultUser();
    static const std::string& DefaultPassword();
};

}  // namespace qv
