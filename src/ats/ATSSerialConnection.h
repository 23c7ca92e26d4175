#pragma once
// An ATS clock on the main window's serial port: a serial line or an RS-485
// LAN (transmission methods 2 and 3). The port is the window's; this object
// owns nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "ats/IATSConnection.h"

namespace qv {

class ATSSerialConnection : public IATSConnection {
  public:
    // "9600,O,7,2"
    static const std::string kPortSettings;

    int32_t TermId() const { return termId_; }
    const std::string& LocationName() const { return locationName_; }
    int32_t ComPort() const { return comPort_; }

    // Opens the port at kPortSettings (re-applied when the session holds it
    // open) and runs the handshake; a failure, or no answer, gives false and
    // disconnects.
    bool Connect() override;
    std::string Failure() const override { return failure_; }
    bool Send(const std::string& text) override;
    std::string Receive() override;
    // Closes the port when Connect opened it. A port the session holds open
    // stays open for its next clock: closed, the session would find it gone.
    void Disconnect() override;

    // The unit of the location id is made here (outside 0-223 raises).
    void Init(int32_t locationId, std::string name, int32_t comPort);

  protected:
    void OpenPort();
    void ClosePort();
    // Up to 4 status polls, each followed by the first modem pause; the reply
    // is kept across them. On success a 1 s pause, then the port is emptied;
    // else the failure says so.
    bool Handshake();
    // The line as the failure texts name it: "COM2 (/dev/ttyS1)".
    virtual std::string Where() const;
    void Fail(const std::string& what) { failure_ = Where() + ": " + what; }
    void ClearFailure() { failure_.clear(); }

  private:
    int32_t termId_ = 0;
    std::string locationName_;
    int32_t comPort_ = 0;
    char unit_ = '!';
    bool openedPort_ = false;
    std::string failure_;
};

std::shared_ptr<ATSSerialConnection> NewATSSerialConnection(int32_t locationId, std::string name, int32_t comPort);

}  // namespace qv
