#pragma once
// Fingerprint host mode: every clock of the poll table is visited in an
// endless cycle (connect, template changes and queued tasks, time, new
// punches, clear what was read, disconnect). A visit's punches go to the
// owner as they are read (OnReceivedPunch), are stored together
// (OnStoringVisit) and only then cleared; OnVisitEnded follows every visit,
// so the owner drops whatever it took and did not store. A clock that cannot
// be reached, whose visit could not be stored or failed is dropped, keeping
// its duplicate filter (minus the punches not stored) for its return at the
// next reload of the clock list. Cycles never overlap; End may come inside
// one: the manager stays alive until the cycle has unwound (owners hold it by
// shared_ptr).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fingerprint/DuplicateChecker.h"
#include "fingerprint/IKx7Listener.h"
#include "fingerprint/Kx7Clock.h"
#include "platform/classlib/Variant.h"
#include "platform/events/Event.h"

namespace dao {
class Database;
}
namespace events {
class Timer;
}

namespace qv {

class Kx7Clock;

class Kx7HostManager : public IKx7Listener, public std::enable_shared_from_this<Kx7HostManager> {
  public:
    static constexpr int kDropDelayMs = 1000;
    static constexpr int kFirstCycleIntervalMs = 30000;
    static constexpr int kReloadIntervalMs = 600000;
    static constexpr int32_t kPurgeMinutes = 10080;

    Kx7HostManager();
    ~Kx7HostManager() override;

    // Loads the clocks, starts the cycle timer and runs the first cycle
    // before it returns.
    void BeginHosting();
    // Ends hosting: every hosted clock is announced as disconnecting and
    // disposed; nothing is visited afterwards. Safe at any moment, inside a
    // visit too; it never yields, and neither may its handlers.
    void Dispose();
    bool Cancelled() const { return mCancelled; }

    void ReceivedPunch(Kx7Clock& clock) override;
    void AutoPolled(Kx7Clock& clock) override;

    // A handler sets the flag when the punch can be kept nowhere: the visit
    // then stores nothing and the clock is disconnected and dropped.
    events::Event<Kx7Clock&, bool&> OnReceivedPunch;
    // After a reading, before the clear: the handler stores the visit's
    // punches, and clears the flag when it could not (the log is kept).
    events::Event<Kx7Clock&, bool&> OnStoringVisit;
    // The clock said its attendance log is cleared; never yields.
    events::Event<Kx7Clock&> OnLogCleared;
    // After every visit, however it ended; never yields.
    events::Event<Kx7Clock&> OnVisitEnded;
    // Given to every clock: punches already stored are skipped on reading.
    void SetStoredCheck(Kx7Clock::StoredCheck check) { storedCheck_ = std::move(check); }
    // Given to every clock: the clock database the owner holds open, so a visit opens none.
    void SetClockDatabase(std::shared_ptr<dao::Database> database) { clockDatabase_ = std::move(database); }
    events::Event<Kx7Clock&> OnConnectingClock;
    events::Event<Kx7Clock&> OnDisconnectingClock;
    events::Event<Kx7Clock&> OnFailedToConnect;
    events::Event<> OnNoClocksToHost;
    events::Event<Kx7Clock&> OnAutoPolled;

    // For tests: the ids of the clocks of the cycle in progress.
    std::vector<std::string> HostedIds() const;

  private:
    using ClockList = std::vector<std::pair<std::string, std::shared_ptr<Kx7Clock>>>;

    void LoadClocks();
    void RunCycle();
    void HostClock(const std::shared_ptr<Kx7Clock>& clock);
    void VisitIdleClock(Kx7Clock& clock, bool& commandsRan, bool& logRead);
    // The visit stored nothing: its punches are taken again when the clock returns.
    void ForgetVisit(Kx7Clock& clock);
    void DropClock(Kx7Clock& clock);
    void ReportConnectFailure(Kx7Clock& clock);
    void ReportDisconnect(Kx7Clock& clock);
    void QueueClockDrop(Kx7Clock& clock);
    void RemoveDroppedClocks();
    static bool Has(const ClockList& list, const std::string& id);
    static void Erase(ClockList& list, const std::string& id);

    ClockList mHostedClocks;
    ClockList mNextClocks;
    std::vector<std::shared_ptr<Kx7Clock>> mDroppedClocks;
    // The clock of the visit under way.
    std::shared_ptr<Kx7Clock> mVisiting;
    std::map<std::string, std::string> mAnnouncedIds;
    // Duplicate filters of dropped clocks, for their return.
    std::map<std::string, DuplicateChecker> mKeptFilters;
    // The punches of the visit under way.
    std::vector<std::pair<int32_t, classlib::OleDate>> mVisitPunches;
    Kx7Clock::StoredCheck storedCheck_;
    std::shared_ptr<dao::Database> clockDatabase_;
    bool mReloadDue = false;
    bool mCancelled = false;
    std::unique_ptr<events::Timer> mTicker;
    std::unique_ptr<events::Timer> mCycleRestart;
    std::unique_ptr<events::Timer> mClockListReload;
};

}  // namespace qv
