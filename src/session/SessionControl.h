#pragma once
// The session control of the main window: the "&Auto", "&Call", "&Host" and
// "&End" buttons, the dispatch of a session by terminal type and transmission
// method to the family's loop (SessionFamilies), the automatic start at the
// begin time, the idle prompt and the enabling of the window's controls. It
// owns the poll list window while a session reads its grid, and the event
// schedule of Auto sessions. The session flags are SessionState's.
#include <functional>
#include <memory>
#include <string>

#include "core/EventSchedule.h"
#include "core/SessionFamilies.h"

namespace qv {

class IPollList;
class TermPoll;

class SessionControl {
  public:
    static constexpr const char* kIdlePrompt = "Enter your selection to Begin or Exit to Quit.";

    // The main window's one instance.
    static SessionControl& Instance();

    SessionControl();
    ~SessionControl();
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;

    // The buttons; each returns when the loop it called has returned. Each
    // (and Automate) counts as a handler on the stack, so a close within the
    // session frees what the session holds only once it has returned.
    void AutoDialButton_Click();
    void CallButton_Click();
    void HostBeginButton_Click();
    // The End action: sets the stop flags, stops the family's session, on a
    // modem disables auto-answer, closes the port and enables the window.
    void EndButton_Click();
    // The automatic start at start-up: once, or every day at the begin time.
    void Automate();

    // "Host" for automatic start mode 3, else "Poll".
    static std::string AutoStartModeName();
    void ShowIdlePrompt();
    void DisableControls();
    void EnableControls();

    // Whether a session started by a button (or the automatic start) has not
    // yet been ended by the End action.
    bool SessionActive() const { return sessionActive_; }

    EventSchedule& mEventSchedule() { return schedule_; }
    // The poll list window, loaded (not shown) when there is none.
    TermPoll& PollList();
    IPollList* PollListGrid();
    // Unloads the poll list window and releases it.
    void UnloadPollList();
    // At the main window's unload: the host manager is disposed and the poll
    // list unloaded while the window, its timers and the loop still exist.
    void DisposeSessions();

  private:
    // The poll list window shown for the user's choice (unless unseen) and
    // then confirmed unseen; its grid, or nullptr when the user cancelled.
    IPollList* ChooseEntries(int mode, bool unseen);
    // Makes current the first row that is accepted (the end when none is).
    static void FirstRow(IPollList& grid, const std::function<bool()>& accepted);
    void StartSession(int mode);
    // Runs a family's entry point, or reports the type as not available.
    void Run(const SessionFamilies::Loop& loop);
    // Once the unload has begun no session starts, whatever a button, the
    // automatic start or a choice left behind asks for; true then.
    static bool Unloading();
    void InvalidTerminalType();
    // A mode the terminal type has no session for: a status line, a line in
    // the communications window and an event row, no box (an automatic start
    // must not stop at one), and the window goes back to idle.
    void NotAvailable(const std::string& text);
    // The terminal type has no session in this mode over this method.
    void NotServed(const char* mode);
    // What Auto or Call runs for the terminal type and method: the family's
    // entry point, or else the refusal that says why none runs. No entry of
    // the poll list changes it, so a refusal comes before the list opens.
    struct Dispatch {
        SessionFamilies::Loop SessionFamilies::*loop = nullptr;
        std::function<void()> refusal;
    };
    Dispatch AutoDispatch();
    Dispatch CallDispatch();
    void RunDispatch(const Dispatch& dispatch);
    void DispatchHost();
    void CloseSessionPort();
    // Waits, yielding, until a session that runs on timers and events has
    // ended: by End, or at the end time, where it runs the End action itself.
    void WaitForEventSession();

    EventSchedule schedule_;
    std::unique_ptr<TermPoll> pollList_;
    std::unique_ptr<IHostSession> mKx7Host;
    bool sessionActive_ = false;
    // The last start was refused as not available: its status line stays.
    bool refused_ = false;
};

}  // namespace qv
