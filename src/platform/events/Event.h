#pragma once
// An event with any number of subscribers, raised on the window thread.
// A handler may connect or disconnect handlers (its own included) and may
// destroy the object that owns the event while it runs: Raise works on a
// snapshot and never touches the event again after the first call.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace events {

template <class... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;
    using Id = int;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { DisconnectAll(); }

    // Adds a handler; the id removes it again.
    Id Connect(Handler handler) {
        auto entry = std::make_shared<Entry>(Entry{++lastId_, std::move(handler), true});
        entries_.push_back(entry);
        return entry->id;
    }

    void Disconnect(Id id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->connected = false;
                entries_.erase(it);
                return;
            }
        }
    }

    void DisconnectAll() {
        for (auto& entry : entries_) entry->connected = false;
        entries_.clear();
    }

    bool HasHandlers() const { return !entries_.empty(); }

    // Calls the handlers in the order they were connected. A handler
    // disconnected by an earlier one in the same raise is not called.
    void Raise(Args... args) const {
        auto snapshot = entries_;
        for (auto& entry : snapshot) {
            if (entry->connected) entry->handler(args...);
        }
    }

  private:
    struct Entry {
        Id id;
        Handler handler;
        bool connected;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    Id lastId_ = 0;
};

}  // namespace events
