#pragma once
// The main window as the TC clock library's connection, over its one serial
// port: open and close the port, write as given, read what is buffered.
// Nothing is caught: the port's errors reach the library and the pass. A read
// that finds nothing yields to the message loop once, so the window and its
// timers stay alive while the library waits for the clock.
#include <functional>
#include <utility>

#include "core/IMainWindow.h"
#include "tclink/ITCConnection.h"

namespace qv {

class Comm1TcConnection : public tclink::ITCConnection {
  public:
    explicit Comm1TcConnection(IMainWindow& window) : window_(window) {}

    // Runs before each request is written, even one the port then refuses:
    // the clock lets go of what it sent, so the pass keeps that first.
    void SetBeforeSend(std::function<void()> hook) { beforeSend_ = std::move(hook); }

    void Connect() override { window_.Comm1().SetPortOpen(true); }
    void Disconnect() override { window_.Comm1().SetPortOpen(false); }
    bool IsConnected() override { return window_.Comm1().PortOpen(); }
    void Send(const std::string& data) override;
    std::string Receive() override;

  private:
    IMainWindow& window_;
    std::function<void()> beforeSend_;
};

}  // namespace qv
