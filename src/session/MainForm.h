#pragma once
// The main window, the program's one long-lived window: the session buttons,
// the communications window (the display of the serial control Comm1), the
// status line, the progress gauge, the error indicator, the send and receive
// lights and the menus. It owns the program's one serial port.
//
// What the buttons, the End action and the port and punch-file operations do
// is the session control's: it plugs in through SessionHooks(); an empty hook
// keeps a harmless default, so the window works on its own. The windows that
// the menus open are registered by form name with SetWindowFactory; a menu
// whose window is not registered does nothing.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/IMainView.h"
#include "core/IMainWindow.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Variant.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace events {
class StopSignals;
}

namespace qv {

class ClockEntryCollection;
class CommDisplay;

class MainForm : public QMainWindow, public IMainWindow, public IMainView {
  public:
    // Layout sizes are in twips, as the window's size rules give them.
    static constexpr int kTwipsPerPixel = 15;
    static constexpr const char* kErrorText = " Errors detected in communications. See log for details.";
    // What the automatic start shows when no session control is plugged in.
    static constexpr const char* kIdlePrompt = "Enter your selection to Begin or Exit to Quit.";
    static constexpr const char* kHelpFile = "QVComm.hlp";
    static constexpr int kHelpContents = 15;
    // The lights' fill colours (QBColor numbers).
    static constexpr int kLightAtRest = 15;
    static constexpr int kLightSending = 12;

    // What the session control supplies. Each empty member keeps its default:
    // the buttons, InitModem, ResetModem, OpenFile, EndCall,
    // SendBatchToDatabase, DeleteHistoryFiles and UnloadTermPoll do nothing;
    // EndButton_Click closes an open port; Automate shows the idle prompt;
    // CommPut, CommGet and CommGetText use the port as it stands;
    // PollListGrid and Schedule give none.
    struct Hooks {
        std::function<void()> AutoDialButton_Click;
        std::function<void()> CallButton_Click;
        std::function<void()> HostBeginButton_Click;
        std::function<void()> EndButton_Click;
        std::function<void()> Automate;
        std::function<void(const std::string& text)> CommPut;
        std::function<std::string()> CommGet;
        std::function<std::string(int waitMs, int count)> CommGetText;
        std::function<void()> InitModem;
        std::function<void()> ResetModem;
        std::function<void()> OpenFile;
        std::function<void()> EndCall;
        std::function<void()> SendBatchToDatabase;
        std::function<void(const std::string& folder)> DeleteHistoryFiles;
        std::function<IPollList*()> PollListGrid;
        std::function<EventSchedule*()> Schedule;
        // Unloads the poll list window when the main window unloads.
        std::function<void()> UnloadTermPoll;
        // Whether a session runs that End has not ended (one on timers and
        // events, or one waiting for its connect time, holds no port).
        std::function<bool()> SessionRunning;
        // Stops and releases every session object at the unload, while the
        // window, its timers and the message loop still exist.
        std::function<void()> DisposeSessions;
    };
    // Makes the window a menu opens; owner is the main window for the
    // windows it owns, else null.
    using WindowFactory = std::function<QWidget*(QWidget* owner)>;

    // The one main window of the program, made on first use.
    static MainForm& Instance();

    // Without a port: the real serial port on the registry's port map.
    explicit MainForm(std::unique_ptr<serial::ISerialPort> port = nullptr);
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    Hooks& SessionHooks() { return hooks_; }
    // Puts another port in the window's (a modem scripted in a test); returns
    // the one it held. Taken up by the program's next start (modStartup::Main).
    std::unique_ptr<serial::ISerialPort> ReplacePort(std::unique_ptr<serial::ISerialPort> port) {
        port_.swap(port);
        return port;
    }
    // Form names: "ComSetup" (modal: "&Setup" and "Sessio&n..."),
    // "frmDownLoad", "ModemSetup", "ATSConfiguration", "ZKConfiguration",
    // "frmAnvizUtilities" (modeless).
    void SetWindowFactory(const std::string& formName, WindowFactory factory);
    // The window a menu opened and that is still open; null when none.
    QWidget* OpenedWindow(const std::string& formName) const;

    // --- life cycle ---

    // The program's start: stop signals are served from here on. One that
    // comes before the window has loaded closes a box waiting for a click and
    // is kept (StartUpStopped); one during the load closes the window as soon
    // as the load is done.
    void BeginStartUp();
    // A stop signal came before the window loaded: the start-up goes no further.
    bool StartUpStopped() const { return startUpStop_ != 0; }
    // Handles a stop signal that came while the start-up did not yield.
    void TakeWaitingStop();
    // Loads the window (once) and shows it.
    void Show();
    void Form_Load();
    bool IsLoaded() const { return loaded_; }
    // Layout for the window's present size.
    void Form_Resize();
    // Layout for a window of that outer size; at a height of 1000 or less nothing moves.
    void Form_Resize(int widthTwips, int heightTwips);
    void Form_QueryUnload();
    // Ends whatever runs (the session, its waits, open boxes and windows),
    // logs "Close" and closes the files; nothing of a session runs after it.
    // Called inside a handler (a session's wait), it stops the session at
    // once and does the rest when the outermost handler has returned, so a
    // session never walks what was freed under it.
    void Form_Unload();
    // Between the stop of a close and the rest of its unload.
    bool IsUnloading() const { return unloading_; }
    // A timer, socket or button handler failed: the failure is shown and
    // logged with the clock's name, the session that runs is ended, and the
    // program goes on. Form_Load makes this the message loop's failure sink.
    void HandlerFailed(const std::exception& failure);
    void ExitButton_Click();
    // SIGTERM, SIGINT or SIGHUP: an event-log row, then what Exit does, so the
    // session ends and the files and the port are closed before the program ends.
    void StopSignal_Received(int signal);
    // The percentage label follows the gauge.
    void Gauge1_Change();
    // The parameter file that Form_Load reads; beside the executable unless set.
    std::filesystem::path ParameterFilePath;
    // Called at the end of Form_Unload; the program's entry ends the message loop here.
    std::function<void()> Unloaded;

    // --- status output ---

    // An empty line.
    void LogLine() { WriteScreen("\r\n", {}); }
    // One value: the text as it stands; more: a composite format and its values.
    template <class... Args>
    void LogLine(const std::string& format, const Args&... values) {
        LogLine(format, std::vector<classlib::Variant>{classlib::ToVariant(values)...});
    }
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override;
    // args[0] is the format, the rest its values; a line end is added.
    void WriteFormattedLine(const std::vector<classlib::Variant>& args);
    // Formats when there are values, then shows the text and copies it to the screen log.
    void WriteScreen(const std::string& text, const std::vector<classlib::Variant>& values) override;
    void ShowError() override;
    void SetTitle();
    // Major, minor and revision, joined by ".".
    static std::string VersionText();
    // The window caption for the program run under that executable name.
    static std::string Caption(const std::string& executableName);
    const std::string& HelpFile() const { return helpFile_; }

    // --- control states (the session control sets them through IMainWindow) ---

    // Fill colour of the send light, a QBColor number.
    void SetSendLight(int qbColor) override;
    int SendLightColor() const { return sendLight_; }
    void SetSessionControlsEnabled(bool enabled) override;
    bool SessionControlsEnabled() const override;
    void SetEndButtonEnabled(bool enabled) override;
    void SetLogButtonEnabled(bool enabled) override;
    void SetBusyPointer(bool busy) override;
    // The batch import's gauge at the right of the status line, and back.
    void BeginBatchProgress(int maximum) override;
    void EndBatchProgress() override;
    void CloseMainWindow() override { ExitButton_Click(); }
    // Help command 15 is the help file's contents.
    void ShowHelp(int helpContext) override;
    // The wand family's download (SessionFamilies::DownloadWands); nothing without one.
    void DownloadWands() override;
    bool RecoverDataChecked() const override;
    void SetRecoverDataChecked(bool checked) override;
    bool UpdateClockChecked() const override;

    // --- buttons and menus ---

    void AutoDialButton_Click();
    void CallButton_Click();
    void HostBeginButton_Click();
    void EndButton_Click() override;
    // The End button's click: End as the user gives it (SessionState::mEndPressed).
    void EndButton_Pressed();
    void SetupButton_Click();
    void LogButton_Click();
    void Automate();
    void MenuPrint_Click();
    void MenuExit_Click() { ExitButton_Click(); }
    void MenuSession_Click() { SetupButton_Click(); }
    void mnuSetPrompts_Click();
    void mnuClkUpdt_Click();
    void mnuDatRecv_Click();
    void mnuRemModem_Click();
    void mnuATS_Click();
    void mnuFP_Click();
    void MenuContents_Click();
    void MenuAbout_Click();

    // --- IMainWindow ---

    void AppendDisplay(const std::string& text) override;
    bool IsShown() const override;
    std::string StatusCaption() const override;
    void SetStatusCaption(const std::string& caption) override;
    void RepaintStatus() override;
    void OpenFile() override;
    void EndCall() override;
    void ClearDisplay() override;
    serial::ISerialPort& Comm1() override { return *port_; }
    void CommPut(const std::string& text) override;
    std::string CommGet() override;
    std::string CommGetText(int waitMs, int count) override;
    void InitModem() override;
    void ResetModem() override;
    void SendBatchToDatabase() override;
    void DeleteHistoryFiles(const std::string& folder) override;
    IPollList* PollListGrid() override;
    EventSchedule* Schedule() override;
    IMainView* View() override { return this; }

    // --- IMainView ---

    void WriteLine(const std::vector<classlib::Variant>& values) override;
    void WriteText(const std::string& text, const std::vector<classlib::Variant>& values) override;
    void SetError() override { ShowError(); }
    void ClearError() override;
    void UpdateProgress(int32_t value) override;

    // --- controls, by their names ---

    QWidget* Picture1;
    QWidget* Picture2;
    // The communications window: Comm1's terminal display.
    CommDisplay* Comm1Display;
    QLabel* StatusWindow;
    QLabel* Version;
    QPushButton* AutoDialButton;
    QPushButton* CallButton;
    QPushButton* HostBeginButton;
    QPushButton* EndButton;
    QPushButton* SetupButton;
    QPushButton* ExitButton;
    QPushButton* LogButton;
    QFrame* PctCompleteFrame;
    QProgressBar* Gauge1;
    QLabel* PctComplete;
    QLabel* ErrorLabel;
    QLabel* SendLabel;
    QLabel* ReceiveLabel;
    QLabel* SendLight;
    QLabel* ReceiveLight;
    QMenu* MenuFile;
    QAction* MenuPrint;
    QAction* MenuExit;
    QMenu* MenuSetup;
    QAction* MenuSession;
    QMenu* mnuPellium;
    QAction* mnuSetPrompts;
    QAction* mnuClkUpdt;
    QAction* mnuDatRecv;
    QAction* mnuRemModem;
    QAction* mnuATS;
    QAction* mnuFP;
    QMenu* MenuHelp;
    QAction* MenuContents;
    QAction* MenuAbout;

    // The poll list, whose TimeHit events reach the window.
    std::shared_ptr<ClockEntryCollection> mClocksToPoll;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    void PlaceBars();
    void OpenLogDatabase();
    // Sets every flag a wait of a session, a call or the automatic start looks at.
    static void RaiseStopFlags();
    // Refuses a session while the start-up recovery of imports runs; true when refused.
    bool RecoveryRefuses();
    // Closes the boxes and the other windows, so their loops return.
    void CloseOtherWindows();
    // Makes the stop signals' handler, once.
    void ServeStopSignals();
    // The unload once no session is on the stack: "Close", the files, the session objects.
    void FinishUnload();
    // Shows the registered window of that name; modal ones run until closed.
    void ShowForm(const std::string& formName, bool modal, bool owned);

    std::unique_ptr<serial::ISerialPort> port_;
    // Taken over at the first load, kept for the window's life.
    std::unique_ptr<events::StopSignals> stopSignals_;
    Hooks hooks_;
    std::map<std::string, WindowFactory> factories_;
    std::map<std::string, QPointer<QWidget>> opened_;
    std::string helpFile_;
    int sendLight_ = kLightAtRest;
    // The status line's width while the batch import's gauge stands beside it.
    int statusWidth_ = 0;
    bool busy_ = false;
    bool loaded_ = false;
    // Form_Load runs: a stop waits for its end.
    bool loading_ = false;
    // The stop signal that came before the load was done; 0 for none.
    int startUpStop_ = 0;
    // The close comes from Exit (a stop signal's too), which names its stop itself.
    bool exitClicked_ = false;
    // The stop signal being served ("SIGTERM"), named in the rows of what it stops.
    std::string stopSignal_;
    bool unloading_ = false;
    // A close waits for the unload that a session on the stack holds back.
    bool closeWhenUnloaded_ = false;
};

}  // namespace qv
