#pragma once
// The main window's one serial port and its modem, as every family borrows
// them: send and wait (CommPut), take what has arrived (CommGet), wait and
// read (CommGetText), prepare the modem for a session (InitModem), hang up by
// escape sequence (HangUpModem) and reset by DTR (ResetModem). Opening and
// closing the port belong to the session loops and the End action.
//
// Runs on the window thread; every wait yields to the message loop and is
// bounded.
#include <chrono>
#include <string>

#include "platform/serial/ISerialPort.h"

namespace qv {

class ModemPort {
  public:
    // The default initialisation string, put in place of an empty one.
    static constexpr const char* kDefaultInitString = "ATE1Q0V1X4S0=1";
    // How long InitModem waits for the modem's first character.
    static constexpr std::chrono::seconds kAnswerLimit{10};
    // CommPut gives up when the output count has not fallen for this long.
    static constexpr std::chrono::seconds kDrainStallLimit{10};
    // ResetModem waits this long for the carrier to fall after DTR drops.
    static constexpr std::chrono::seconds kCarrierDropLimit{10};
    // SendLight's two values.
    static constexpr int kSendPending = 12;
    static constexpr int kSendAtRest = 15;

    explicit ModemPort(serial::ISerialPort& port) : port_(port) {}
    ModemPort(const ModemPort&) = delete;
    ModemPort& operator=(const ModemPort&) = delete;

    serial::ISerialPort& Port() { return port_; }
    // What the ZON loops gather from CommGet between their turns; InitModem
    // empties it and collects the modem's answer in it.
    std::string& ReceiveBuffer() { return receiveBuffer_; }

    // Sends the text as it stands and waits, yielding, until the output has
    // left. Output that stops leaving for kDrainStallLimit is discarded,
    // reported and ends the session; a stop ends the wait (the queued output
    // still leaves while the port is open). Port errors reach the caller.
    void CommPut(const std::string& text);
    // What the port holds now; empty when nothing waits.
    std::string CommGet();
    // Waits waitMs without sleeping (BusyWait: a stop ends it); a time-out
    // above 0 becomes the port's time-out setting (and stays); then the
    // port's text read.
    std::string CommGetText(int waitMs, int timeoutMs);
    // Prepares the port and, on a modem line, the modem for a session; a
    // modem that does not answer "OK" within kAnswerLimit, or that holds a
    // carrier afterwards, ends the session. A stop on the way (End closes the
    // port) ends it at once and leaves the port and the session's flags alone.
    void InitModem();
    // With a carrier: "+++" and "ATH" between guard times of the first modem
    // pause, at least 2 seconds. Without one: nothing. A stop ends it at once.
    void HangUpModem();
    // On a modem line drops DTR until the carrier falls (at most
    // kCarrierDropLimit, then reported and the session ended), raises it
    // again; on every line discards both buffers. A closed port (End closed
    // it) is left alone; a stop ends the wait for the carrier, and nothing
    // follows it.
    void ResetModem();

  private:
    serial::ISerialPort& port_;
    std::string receiveBuffer_;
};

}  // namespace qv
