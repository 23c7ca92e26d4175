#include "platform/classlib/WaitTurn.h"

namespace classlib {

namespace {
// Constant-initialised: set before or after, never lost to the order of start-up.
WaitTurnFunction gTurn = nullptr;
}  // namespace

void SetWaitTurn(WaitTurnFunction turn) {
    gTurn = turn;
}

bool WaitTurn() {
    return gTurn && gTurn();
}

}  // namespace classlib
