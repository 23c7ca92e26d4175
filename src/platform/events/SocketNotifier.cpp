#include "platform/events/SocketNotifier.h"

#include <QSocketNotifier>

#include "platform/events/MessageLoop.h"

namespace events {

namespace {

QSocketNotifier::Type QtType(SocketNotifier::Kind kind) {
    switch (kind) {
        case SocketNotifier::Kind::Read:
            return QSocketNotifier::Read;
        case SocketNotifier::Kind::Write:
            return QSocketNotifier::Write;
        case SocketNotifier::Kind::Exception:
            break;
    }
    return QSocketNotifier::Exception;
}

}  // namespace

SocketNotifier::SocketNotifier(int fd) : fd_(fd) {}

SocketNotifier::~SocketNotifier() {
    // Activated is disconnected first, so that a notifier deleted from its
    // own handler does not call into this object again.
    Activated.DisconnectAll();
    for (auto*& notifier : notifiers_) {
        if (!notifier) continue;
        notifier->setEnabled(false);
        delete notifier;
        notifier = nullptr;
    }
}

bool SocketNotifier::IsEnabled(Kind kind) const {
    const auto* notifier = notifiers_[static_cast<int>(kind)];
    return notifier && notifier->isEnabled();
}

void SocketNotifier::SetEnabled(Kind kind, bool enabled) {
    auto*& notifier = notifiers_[static_cast<int>(kind)];
    if (!notifier) {
        if (!enabled) return;
        // QSocketNotifier needs the thread's event dispatcher.
        EnsureApplication();
        notifier = new QSocketNotifier(fd_, QtType(kind));
        QObject::connect(notifier, &QSocketNotifier::activated, [this, kind] {
            RunGuarded([&] { Activated.Raise(kind); });
        });
    }
    notifier->setEnabled(enabled);
}

}  // namespace events
