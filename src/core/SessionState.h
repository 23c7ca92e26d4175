#pragma once
// The session state that the main window's session loops and its End command
// share. It belongs to the main window; it is kept here as process-wide
// values so that the clock families read and set it without the window. All
// flags start cleared.
#include <cstdint>
#include <string>

#include "platform/classlib/Variant.h"
#include "platform/events/MessageLoop.h"

namespace qv {

class SessionState {
  public:
    // An automatic start is active (the session was not started by a button).
    static inline bool mAutoStartActive = false;
    // The running session is to stop; loops test it after every wait. Set by End.
    static inline bool mStopSession = false;
    // Give up the current call: its waits and reads return. Set by End and by
    // the end of a call.
    static inline bool mAbortCall = false;
    // The user gave End (the End button): unlike a session that ends itself,
    // an import that starts after it stores nothing, and its batch waits in
    // its punch file for the next start. Cleared with mStopSession.
    static inline bool mEndPressed = false;
    // The session ends because its end time was reached (set just before the
    // loop calls End).
    static inline bool mAutoEnd = false;
    // The terminal of the current call finished its upload; the end of a call
    // imports the batch only then.
    static inline bool mUploadEnded = false;
    // The modem is to be initialised before the next call.
    static inline bool mModemInitDue = false;
    // The next outbound step first looks for the next due poll-list entry.
    static inline bool mRestartPollList = false;
    // Bookmark of the poll-list row of the current or next call; Empty for none.
    static inline classlib::Variant mCurrentPollEntry;
    // When the awaited Auto entry is due.
    static inline classlib::OleDate mNextEntryTime;
    // Failed modem calls of the session; End sets 3.
    static inline int32_t mDialAttempts = 0;
    // The main window is being unloaded: the program's stop. Every common
    // wait ends on it (events::Stop).
    static inline bool& mUnloading = events::Stop::program;
    // End was given and the session it ended has not yet returned: every
    // common wait ends on it too. Unlike mStopSession, which stays set after
    // End until the next session clears it, it is spent once that session
    // is over, so a later wait outside any session (a configuration window's
    // Apply) runs in full. mAbortCall is no stop of the waits: the end of
    // every call sets it, and that call's last pauses still run.
    static inline bool& mEnding = events::Stop::end;
    // Who stopped the program (Exit, the close of the main window, SIGTERM):
    // the rows of the steps it cut short name it.
    static inline std::string mStopBy;

    // The same state under the names some families use for it.
    static inline bool& mStopRequested = mStopSession;
    static inline bool& mStopReading = mAbortCall;
    static inline bool& mUserStopped = mAbortCall;
    static inline bool& mAutoStarted = mAutoStartActive;
    static inline bool& mAutoEnded = mAutoEnd;
    static inline bool& mUploadComplete = mUploadEnded;
    static inline bool& mDataReceived = mUploadEnded;
    static inline bool& mFindNextEntry = mRestartPollList;
    static inline bool& mSeekEntry = mRestartPollList;
    static inline classlib::Variant& mCurrentEntry = mCurrentPollEntry;
    static inline int32_t& mAttempts = mDialAttempts;
    static inline int32_t& mAttemptCount = mDialAttempts;

    // Clears everything, as at start-up.
    static void Reset();
    // What a loop clears as it starts or turns again: a stop of the program
    // (the unload) stands, so no loop runs on after it.
    static void ClearStop() {
        mStopSession = mUnloading;
        mEndPressed = false;
    }
    static void ClearAbort() { mAbortCall = mUnloading; }
    // A stop that ends the common waits is raised (events::StopDue).
    static bool StopDue() { return events::StopDue(); }
};

}  // namespace qv
