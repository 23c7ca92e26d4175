#pragma once
// Readiness of a file descriptor (a socket), delivered on the window thread
// as the Activated event whenever the thread handles its events: in the Qt
// event loop and inside DoEvents. Notification is level-triggered: while a
// kind is enabled and the descriptor stays ready, every turn reports it
// again, so a handler reads or writes until it would block, or disables
// the kind.
#include <array>
#include <memory>

#include "platform/events/Event.h"

class QSocketNotifier;

namespace events {

class SocketNotifier {
  public:
    enum class Kind { Read = 0, Write = 1, Exception = 2 };

    // Watches `fd` (not owned); every kind starts disabled.
    explicit SocketNotifier(int fd);
    ~SocketNotifier();
    SocketNotifier(const SocketNotifier&) = delete;
    SocketNotifier& operator=(const SocketNotifier&) = delete;

    int Socket() const { return fd_; }
    bool IsEnabled(Kind kind) const;
    void SetEnabled(Kind kind, bool enabled);

    // Raised with the kind that became ready. A handler may disable kinds
    // or destroy this object.
    Event<Kind> Activated;

  private:
    int fd_;
    std::array<QSocketNotifier*, 3> notifiers_{};
};

}  // namespace events
