#pragma once
// A connection whose Receive hands out scripted pieces in turn (then
// nothing), and which keeps what was sent. For replies the simulated clock
// would never send.
#include <deque>
#include <string>
#include <vector>

#include "tclink/ITCConnection.h"

namespace tclink::test {

class ScriptedConnection : public ITCConnection {
  public:
    explicit ScriptedConnection(std::deque<std::string> pieces = {}) : pieces_(std::move(pieces)) {}

    void Connect() override { connected_ = true; }
    void Disconnect() override { connected_ = false; }
    bool IsConnected() override { return connected_; }
    void Send(const std::string& data) override { sent.push_back(data); }
    std::string Receive() override {
        ++receives;
        if (pieces_.empty()) return {};
        std::string piece = pieces_.front();
        pieces_.pop_front();
        return piece;
    }

    std::vector<std::string> sent;
    int receives = 0;

  private:
    std::deque<std::string> pieces_;
    bool connected_ = false;
};

}  // namespace tclink::test
