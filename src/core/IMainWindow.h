#pragma once
// What the lower layers and the clock families use of the main window. The
// window implements it and registers itself at start-up (MainWindow.h), so
// nothing below the session folder includes the window.
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"
#include "platform/serial/ISerialPort.h"

namespace qv {

class EventSchedule;
class IMainView;
class IPollList;

class IMainWindow {
  public:
    virtual ~IMainWindow() = default;

    // --- communications display ---

    // Appends text to the serial control's terminal display as it stands.
    virtual void AppendDisplay(const std::string& text) = 0;
    // One line (CR LF added) to the display and the screen log. No values:
    // format as it stands; else "{0}", "{1}", ... filled from values.
    virtual void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) = 0;
    // As LogLine, without the line end.
    virtual void WriteScreen(const std::string& format, const std::vector<classlib::Variant>& values) = 0;
    // Makes ErrorLabel visible (" Errors detected in communications. See log for details.").
    virtual void ShowError() = 0;

    // --- status line (StatusWindow) ---

    // Whether the window is shown; the status line is changed only then.
    virtual bool IsShown() const = 0;
    virtual std::string StatusCaption() const = 0;
    virtual void SetStatusCaption(const std::string& caption) = 0;
    // Repaints the status line at once, while the caller keeps the thread busy.
    virtual void RepaintStatus() = 0;

    // --- punch file and session ---

    // Opens the next free punch file of the day and makes Globals::TcdWriter
    // write to it; on failure reports it and ends the session.
    virtual void OpenFile() = 0;
    // The end of a serial or modem call.
    virtual void EndCall() = 0;
    // The End command; session loops call it to end their session.
    virtual void EndButton_Click() = 0;

    // --- the serial port ---

    // The window's one serial-port control; the window opens and closes it.
    virtual serial::ISerialPort& Comm1() = 0;
    // Writes text and waits, yielding, until the output buffer is empty.
    virtual void CommPut(const std::string& text) = 0;
    // What the port holds now, without waiting; empty when nothing.
    virtual std::string CommGet() = 0;
    // Waits waitMs without yielding; a time-out above 0 becomes the port's
    // time-out setting; then the port's text read, possibly empty.
    virtual std::string CommGetText(int waitMs, int timeoutMs) = 0;
    // Resets and initialises the modem on the open port.
    virtual void InitModem() = 0;

    // --- added for the session control and the families; the defaults do nothing ---

    // Empties the communications display (the serial control's display text).
    virtual void ClearDisplay() {}
    // Drops DTR until the carrier falls (modem), then discards both buffers.
    virtual void ResetModem() {}
    // Imports the call's punch file with the gauge, then purges old punch files.
    virtual void SendBatchToDatabase() {}
    // Deletes the ".TCD" files of the folder more than 60 days old by their names.
    virtual void DeleteHistoryFiles(const std::string& folder) {}
    // The poll list window's grid, the window loaded (not shown) when needed;
    // nullptr when there is none.
    virtual IPollList* PollListGrid() { return nullptr; }
    // The next dial times of an Auto session (mEventSchedule); nullptr when none.
    virtual EventSchedule* Schedule() { return nullptr; }
    // The window as the view of workers (IMainView); nullptr when none.
    virtual IMainView* View() { return nullptr; }

    // SendLight: 12 while CommPut waits for the output, 15 at rest; repainted at once.
    virtual void SetSendLight(int value) {}
    // The "&Host", "&Auto", "&Call", "&Setup", "E&xit", "&Log" buttons and
    // the "Sessio&n..." and "E&xit" menu items.
    virtual void SetSessionControlsEnabled(bool enabled) {}
    virtual bool SessionControlsEnabled() const { return true; }
    virtual void SetEndButtonEnabled(bool enabled) {}
    virtual void SetLogButtonEnabled(bool enabled) {}
    // The hourglass pointer on or off.
    virtual void SetBusyPointer(bool busy) {}
    // The batch import's progress frame: gauge at 0 with that maximum, room
    // made at the right of the status line, frame shown; End puts the gauge
    // at its maximum, hides the frame and gives the status line its width back.
    virtual void BeginBatchProgress(int maximum) {}
    virtual void EndBatchProgress() {}
    // Unloads the main window (the automatic shutdown).
    virtual void CloseMainWindow() {}
    // The help dialog shows the topic of a help context.
    virtual void ShowHelp(int helpContext) {}
    // The wand session on the connected line; it ends the call itself.
    virtual void DownloadWands() {}
};

}  // namespace qv
