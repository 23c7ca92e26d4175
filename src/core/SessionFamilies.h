#pragma once
// The session entry points of the clock families, which the session control
// dispatches to by terminal type and transmission method, and the windows of
// the families that the main window's menus open. Each family sets its
// entries at start-up; an entry left empty is a family that is not built, and
// the dispatch then shows "Invalid terminal type: " with the type number.
//
// Every loop keeps the session contract of SessionState.h: it clears the call
// flags when it starts, stops on mStopSession, sets mAutoEnd and calls the End
// action at its end time, and returns when its session has ended (the ZON
// Ethernet session returns at once, the fingerprint host after its first cycle).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class IRsiCommunicator;

// A session that runs on timers and events until End (the fingerprint host).
class IHostSession {
  public:
    virtual ~IHostSession() = default;
    // Starts hosting; the fingerprint host runs its first cycle before it returns.
    virtual void BeginHosting() = 0;
    // Disconnects every hosted clock and stops the timers.
    virtual void Dispose() = 0;
};

struct SessionFamilies {
    using Loop = std::function<void()>;

    // ZON/Tranz and wand: serial and modem loop, Ethernet, RS-485 LAN.
    Loop CommLoop;
    Loop EthLoop;
    Loop LANLoop;
    // ATS: serial and modem loop, RS-485 LAN loop of host mode.
    Loop CommLoopATS;
    Loop LANLoopATS;
    // HandPunch: modem loop, serial LAN loop, Ethernet loop (0 from the Host button).
    Loop CommLoopRSI;
    Loop LANLoopRSI;
    std::function<void(int16_t&)> EthLoopRSI;
    // TC100/TC200 (serial) and D-Series (USB).
    Loop CommLoopTC;
    Loop CommLoopTCB;
    // Fingerprint: Auto and Call handlers, and a new host manager for Host.
    Loop BuildTimedPollList;
    Loop BuildSelectedPollList;
    std::function<std::unique_ptr<IHostSession>()> NewKx7HostManager;
    // Shows the poll-list window modally and unloads it (Globals::SelectionMade
    // tells whether it was confirmed); the fingerprint sessions choose with it.
    Loop ShowPollList;

    // The fingerprint clock task queue that the poll list keeps in step with
    // its rows (by clock identifier: location number, "_", address).
    std::function<void(const std::string&)> CreateAddAllEmployees;
    std::function<void(const std::string&)> DeleteAllTasks;

    // The outbound step of Auto and Call sessions: one call attempt on the
    // next due poll-list entry (ZON/Tranz, wand and HandPunch entries).
    Loop OutBound;
    // The wand call after the outbound step has dialled; it ends the call itself.
    Loop WandModemSession;
    // The wand download on a connected line (MainForm::DownloadWands).
    Loop DownloadWands;
    // The main window's hand-reader communicator that the outbound step polls
    // HandPunch entries with; nullptr when there is none.
    std::function<IRsiCommunicator*()> RsiClocks;

    // What the End action stops: the HandPunch communicator's polling (set
    // while one exists) and ZON TCP hosting.
    Loop StopRsiPolling;
    Loop StopZonHosting;

    // Windows of the families, shown modeless by the main window's menus.
    Loop ShowAnvizUtilities;
    Loop ShowPrompts;

    // The process-wide table.
    static SessionFamilies& Instance() {
        static SessionFamilies families;
        return families;
    }
};

}  // namespace qv
