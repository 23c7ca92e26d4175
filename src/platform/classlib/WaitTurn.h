#pragma once
// One turn of a wait in code below the message loop (the serial port's): the
// loop, once linked into a program, runs the window's events there and tells
// whether a stop (the program's or End's) ends the wait. Without a loop a
// turn does nothing and hears no stop.
namespace classlib {

using WaitTurnFunction = bool (*)();

// Set by the message loop as the program starts.
void SetWaitTurn(WaitTurnFunction turn);

// One turn; true when a stop ends the wait. The caller sleeps on the clock
// service after it, and asks again whether what it waits on is still there:
// a handler of the turn may have closed it.
bool WaitTurn();

}  // namespace classlib
