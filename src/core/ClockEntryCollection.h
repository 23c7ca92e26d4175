#pragma once
// The poll list: the clocks of the company database's "PollT" table keyed by
// name (case ignored), and a one-second timer that raises TimeHit for every
// entry whose dial time has come. Runs on the window thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ClockEntry.h"
#include "platform/classlib/Variant.h"
#include "platform/events/Event.h"
#include "platform/events/Timer.h"

namespace qv {

class ClockEntryCollection {
  public:
    using Entries = std::vector<std::shared_ptr<ClockEntry>>;
    static constexpr int kTickMs = 1000;

    ClockEntryCollection();
    ~ClockEntryCollection();
    ClockEntryCollection(const ClockEntryCollection&) = delete;
    ClockEntryCollection& operator=(const ClockEntryCollection&) = delete;

    // Appends a new entry, or returns null when the name is listed already.
    std::shared_ptr<ClockEntry> Add(const std::string& name, const std::string& address,
                                    const classlib::Variant& timeOfDay, bool active, int32_t locationId);
    // By 1-based position (RuntimeError 9 when there is none) or by key
    // (RuntimeError 5 when there is none).
    std::shared_ptr<ClockEntry> Item(int32_t index) const;
    std::shared_ptr<ClockEntry> Item(const std::string& key) const;
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    void Remove(int32_t index);
    void Remove(const std::string& key);
    void RemoveAll() { entries_.clear(); }
    bool Contains(const std::string& name) const;

    // Whether timed polling runs. Switching it off inside a TimeHit handler
    // keeps the timer stopped after the handler returns.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // The entries in list order.
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }

    // Replaces the entries by the rows of "PollT" in the database at the
    // path (the company database when empty). Failing to open the database
    // or the table reaches the caller; rows that do not convert and names
    // listed already are dropped.
    void Load(const std::string& databasePath);
    // Load from the path of the last Load.
    void Refresh();

    // The entry whose dial time has come; raised with the timer stopped.
    events::Event<std::shared_ptr<ClockEntry>> TimeHit;

  private:
    Entries::const_iterator Find(const std::string& key) const;
    void Tick();

    Entries entries_;
    events::Timer timer_{kTickMs};
    bool enabled_ = false;
    bool ticking_ = false;
    std::string databasePath_;
    classlib::OleDate lastScannedMinute_;
    // Cleared by the destructor, so a tick notices a handler that destroyed the list.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
