/*
 * Puts the shared session values back to their start-up state; the alias names are references and
 * follow by themselves.
 */
#include "core/SessionState.h"

namespace qv {

void SessionState::Reset() {
    mAutoStartActive = false;
    mStopSession = false;
    mEndPressed = false;
    mAbortCall = false;
    mAutoEnd = false;
    mUploadEnded = false;
    mModemInitDue = false;
    mRestartPollList = false;
    mCurrentPollEntry = classlib::Variant();
    mNextEntryTime = classlib::OleDate();
    mDialAttempts = 0;
    // Clears events::Stop::program through the reference.
    mUnloading = false;
    mEnding = false;
    mStopBy.clear();
}

}  // namespace qv
