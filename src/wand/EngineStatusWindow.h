#pragma once
// "ENGINE DLL - Status Window": the wand engine's status dialog, shown while
// a session asked for it with -V or -VI. The engine stays free of windows: it
// sends its dialog commands to the sink the program registers, and they land
// here. During the session every readable message is appended; at its end the
// window closes (-V) or stays with OK until the user presses it (-VI).
#include <string>

class QDialog;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class EngineStatusWindow {
  public:
    // Whether the program can show windows (a widget application runs).
    static bool Available();
    // One of the engine's dialog commands (EngineSinks.h): 32 creates the
    // window (OK hidden, Cancel disabled) when none is open, 8 appends the
    // text, 64 and 32 enable and disable Cancel, 128 finishes, 1 closes.
    static void Command(int command, const std::string& text, bool update);

    // The open window and its controls, null when none is open.
    static QDialog* Window();
    static QPlainTextEdit* Edit();
    static QPushButton* OkButton();
    static QPushButton* CancelButton();
};

}  // namespace qv
