#pragma once
// The serial-port control as the system's code uses it: port number,
// settings text, open state, output, input, buffer counts, carrier detect,
// DTR and RTS, read length, a time-out with a waiting text read, and the OS
// handle. The real port (SerialPort, termios) and the test double
// (FakeSerialLine) derive from it and supply only the device operations, so
// both behave alike towards callers.
//
// Errors are classlib::RuntimeError with the numbers below. Everything runs
// on one thread. The waits (ReadText, a write into a full output queue) yield
// to the message loop (classlib::WaitTurn) and end on a stop of the program
// or End: a handler may run, or close the port, inside them.
#include <string>

#include "platform/classlib/Exception.h"
#include "platform/serial/SerialSettings.h"

namespace serial {

class ISerialPort {
  public:
    // Error numbers.
    // A stop (End, the program's) ended a write before all of it was queued.
    static constexpr int kStopped = 18;
    static constexpr int kDeviceIoError = 57;
    static constexpr int kInvalidPropertyValue = 380;
    static constexpr int kInvalidPortNumber = 8002;
    static constexpr int kPortAlreadyOpen = 8005;
    static constexpr int kPortNotAvailable = 8010;
    static constexpr int kCannotSetCommState = 8015;
    static constexpr int kPortNotOpen = 8018;

    virtual ~ISerialPort() = default;

    // Port number, 1 to 255 (COM1 is 1). Cannot be changed while open.
    int CommPort() const { return commPort_; }
    void SetCommPort(int port);

    // Settings text, kept as written; checked when written and applied at
    // once when the port is open.
    const std::string& Settings() const { return settingsText_; }
    void SetSettings(const std::string& text);

    // Writing true opens the port, applying settings, DTR and RTS; writing
    // true to an open port applies the settings again. Writing false closes.
    bool PortOpen() const { return open_; }
    void SetPortOpen(bool open);

    // Sends the text as it stands (8-bit bytes). While the output queue is
    // full it waits, yielding, up to 10 s without progress (kDeviceIoError);
    // a stop ends the wait (kStopped), and what was queued stays as it is.
    void Output(const std::string& text);
    // What has been received and not yet read, at most InputLen characters
    // (all when InputLen is 0). Returns at once, possibly empty.
    std::string Input();

    // Characters waiting to be read; writing 0 discards them.
    int InBufferCount();
    void SetInBufferCount(int count);
    // Characters not yet sent; writing 0 discards them.
    int OutBufferCount();
    void SetOutBufferCount(int count);

    // Carrier detect. A line without modem signals reads as present.
    bool CDHolding();

    // DTR and RTS lines: raised while open and enabled. DTR starts enabled,
    // RTS disabled. A line without modem signals ignores them.
    bool DTREnable() const { return dtr_; }
    void SetDTREnable(bool on);
    bool RTSEnable() const { return rts_; }
    void SetRTSEnable(bool on);

    // Characters one Input returns at most; 0 means all.
    int InputLen() const { return inputLen_; }
    void SetInputLen(int length);

    // Milliseconds that ReadText waits.
    int Timeout() const { return timeoutMs_; }
    void SetTimeout(int ms);

    // Waits on the clock service up to Timeout for input (InputLen
    // characters, or any when InputLen is 0), yielding, then returns
    // Input(). A stop ends the wait with what has come; a port that a
    // handler closed meanwhile gives "".
    std::string ReadText();

    // The OS handle (file descriptor) of the open port, -1 when closed.
    virtual int Handle() const = 0;

    // A RuntimeError with its number's text, and `detail` in brackets.
    static classlib::RuntimeError Error(int number, const std::string& detail = "");

  protected:
    // Device operations, called only in the states their names imply.
    virtual void OpenDevice(int port) = 0;
    virtual void CloseDevice() = 0;
    virtual void ApplySettings(const SerialSettings& settings) = 0;
    virtual void ApplyDtr(bool on) = 0;
    virtual void ApplyRts(bool on) = 0;
    virtual void WriteBytes(const std::string& bytes) = 0;
    // Up to maxCount received bytes (maxCount > 0), without waiting.
    virtual std::string ReadBytes(int maxCount) = 0;
    virtual int PendingInput() = 0;
    virtual int PendingOutput() = 0;
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;
    virtual bool CarrierDetect() = 0;

  private:
    void RequireOpen() const;

    int commPort_ = 1;
    std::string settingsText_ = "9600,N,8,1";
    SerialSettings settings_;
    bool open_ = false;
    bool dtr_ = true;
    bool rts_ = false;
    int inputLen_ = 0;
    int timeoutMs_ = 0;
};

}  // namespace serial
