#pragma once
// The main window as the TC clock library's connection, over its one serial
// port: open and close the port, write as given, read what is buffered.
// Nothing is caught: the port's errors reach the library and the pass. A read
// that finds nothing yields to the message loop once, so the window and its
// timers stay alive while the library waits for the clock.
//
// End and the window's close run inside those yields, but leave the port to
// the session: the clock lets go of what it sends, so the reply in flight is
// still read to its end, and only a new request is refused. A reply that has
// not ended kStopGrace after the stop gives up, so the session still ends in
// time.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "core/IMainWindow.h"
#include "tclink/ITCConnection.h"

namespace qv {

class Comm1TcConnection : public tclink::ITCConnection {
  public:
    static constexpr std::chrono::seconds kStopGrace{3};

    explicit Comm1TcConnection(IMainWindow& window) : window_(window) {}

    // Runs before each request is written, even one the port then refuses:
    // the clock lets go of what it sent, so the pass keeps that first.
    void SetBeforeSend(std::function<void()> hook) { beforeSend_ = std::move(hook); }

    void Connect() override { window_.Comm1().SetPortOpen(true); }
    void Disconnect() override { window_.Comm1().SetPortOpen(false); }
    bool IsConnected() override { return window_.Comm1().PortOpen(); }
    // Refused once the session is to stop.
    void Send(const std::string& data) override;
    std::string Receive() override;

    // The session's stop ended the exchange: a request was refused, or the
    // reply in flight gave up after kStopGrace.
    bool Stopped() const { return refused_ || gaveUp_; }
    // The reply in flight gave up after part of it came: what the clock had
    // still to send of it is lost.
    bool ReplyCutShort() const { return gaveUp_ && replying_; }
    // The wait for a reply gave up before any of it came.
    bool NoReply() const { return gaveUp_ && !replying_; }

  private:
    IMainWindow& window_;
    std::function<void()> beforeSend_;
    std::optional<std::chrono::steady_clock::time_point> stopSeen_;
    bool refused_ = false;
    bool gaveUp_ = false;
    // Some of the reply to the last request has come.
    bool replying_ = false;
};

}  // namespace qv
