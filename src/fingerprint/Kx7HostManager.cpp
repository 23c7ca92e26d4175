/*
 * Runs the cycle that visits fingerprint clocks one after another and moves them between lists.
 * LoadClocks fills mHostedClocks; RunCycle visits a copy of it, and a clock whose visit ends well
 * goes into mNextClocks, which replaces mHostedClocks at the end. A clock that fails goes through
 * QueueClockDrop into mDroppedClocks and is removed after kDropDelayMs by a timer, which also
 * starts the wait for the next reload. Events and clock calls can end hosting, so mCancelled is
 * tested between the steps.
 */
#include "fingerprint/Kx7HostManager.h"

#include "core/ClockAssignments.h"
#include "core/ClockEntry.h"
#include "core/ClockEntryCollection.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/ParameterOverride.h"
#include "core/StepErrors.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7ConnectionFactory.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"

namespace qv {

Kx7HostManager::Kx7HostManager()
    : mTicker(std::make_unique<events::Timer>(kDropDelayMs)),
      mCycleRestart(std::make_unique<events::Timer>(kFirstCycleIntervalMs)),
      mClockListReload(std::make_unique<events::Timer>(kReloadIntervalMs)) {
    mTicker->Elapsed.Connect([this] {
        mTicker->Stop();
        RemoveDroppedClocks();
    });
    mCycleRestart->Elapsed.Connect([this] { RunCycle(); });
    // Only sets a flag: the list is loaded at the start of the next cycle, never in the middle of
    // one.
    mClockListReload->Elapsed.Connect([this] {
        mReloadDue = true;
        mClockListReload->Stop();
        mClockListReload->Start();
    });
}

Kx7HostManager::~Kx7HostManager() { Dispose(); }

bool Kx7HostManager::Has(const ClockList& list, const std::string& id) {
    for (const auto& [key, clock] : list)
        if (key == id) return true;
    return false;
}

void Kx7HostManager::Erase(ClockList& list, const std::string& id) {
    std::erase_if(list, [&](const auto& item) { return item.first == id; });
}

std::vector<std::string> Kx7HostManager::HostedIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, clock] : mHostedClocks) ids.push_back(id);
    return ids;
}

void Kx7HostManager::BeginHosting() {
    LoadClocks();
    mCycleRestart->SetInterval(ParameterOverride().HostCycleInterval());
    mCycleRestart->Start();
    Globals::ShowStatusText("Host Mode.  Press \"End\" to cancel");
    RunCycle();
}

void Kx7HostManager::Dispose() {
    if (mCancelled) return;
    // Set first: handlers raised from here on must not yield (End may run inside a visit, or the
    // message loop may be gone), and a visit under way ends at its next call on its clock.
    mCancelled = true;
    for (auto* timer : {&mTicker, &mCycleRestart, &mClockListReload})
        if (*timer) (*timer)->Stop();
    const ClockList clocks = mHostedClocks;
    for (const auto& [id, clock] : clocks) {
        StepErrors::Quietly("Fingerprint host: announcing the end for " + clock->Name(),
                            [&] { OnDisconnectingClock.Raise(*clock); });
        clock->Dispose();
    }
    // Clocks the cycle holds elsewhere (the one being visited, those waiting to be dropped).
    for (const auto& [id, clock] : mNextClocks) clock->Dispose();
    // A clock already visited in this cycle is in both mHostedClocks and mNextClocks, so Dispose
    // may reach the same clock twice.
    for (const auto& clock : mDroppedClocks) clock->Dispose();
    if (mVisiting) mVisiting->Dispose();
    mAnnouncedIds.clear();
}

// Adds clocks only for ids not yet hosted, so a clock still in the cycle keeps its object and its
// duplicate filter. Clocks missing from the list are not removed here.
void Kx7HostManager::LoadClocks() {
    const auto list = CompanyFactory::Instance().GetClockList();
    for (int32_t i = 1; i <= list->Count(); ++i) {
        const auto entry = list->Item(i);
        const std::string id = entry->UniqueID();
        if (Has(mHostedClocks, id)) continue;
        auto clock = std::make_shared<Kx7Clock>();
        clock->SetListener(this);
        clock->SetStoredCheck(storedCheck_);
        clock->SetClockDatabase(clockDatabase_);
        clock->Init(Kx7ConnectionFactory::Create(*entry, false), entry->Name(), id);
        // A clock back from a drop remembers the punches it delivered.
        const auto kept = mKeptFilters.find(id);
        if (kept != mKeptFilters.end()) {
            clock->Duplicates() = kept->second;
            mKeptFilters.erase(kept);
        }
        mHostedClocks.emplace_back(id, clock);
    }
}

// The timer stays stopped for the whole cycle and starts again only at the end, so the interval
// counts from the end of one cycle to the start of the next, and events handled in between cannot
// start a second.
void Kx7HostManager::RunCycle() {
    // End may arrive inside the cycle: the manager outlives it.
    const auto self = shared_from_this();
    mCycleRestart->Stop();
    if (mReloadDue) {
        mReloadDue = false;
        mClockListReload->Stop();
        LoadClocks();
    }
    // The visits and DoEvents can let the drop timer run, which erases from mHostedClocks; the
    // copy keeps the loop and the clocks valid.
    const ClockList clocks = mHostedClocks;
    for (const auto& [id, clock] : clocks) {
        if (mCancelled) return;
        // A clock dropped meanwhile is not visited.
        if (!Has(mHostedClocks, id)) continue;
        mVisiting = clock;
        mVisitPunches.clear();
        HostClock(clock);
        mVisiting.reset();
        OnVisitEnded.Raise(*clock);
        if (mCancelled) return;
        events::DoEvents();
        if (mCancelled) return;
    }
    // Clocks not in mNextClocks, such as those whose visit failed, leave the cycle here even if
    // the drop timer has not removed them yet.
    mHostedClocks = std::move(mNextClocks);
    mNextClocks.clear();
    mCycleRestart->Start();
}

// Announces the clock on its first visit since it joined, connects, and hands an idle clock to
// VisitIdleClock. It goes into the next cycle only if it is still connected after that; a failed
// connection, an exception, a refused punch or a failed store drops it instead.
void Kx7HostManager::HostClock(const std::shared_ptr<Kx7Clock>& clock) {
    bool firstVisit = false;
    if (!mAnnouncedIds.count(clock->ID())) {
        OnConnectingClock.Raise(*clock);
        if (mCancelled) return;
        mAnnouncedIds[clock->ID()] = clock->ID();
        firstVisit = true;
    }
    Globals::ShowStatusText("Connecting to " + clock->Name() + "...");
    bool connected = false;
    try {
        connected = clock->Connect();
    } catch (const std::exception& error) {
        if (mCancelled) return;
        Globals::WriteEventLog("Host Mode Error", "Clock: " + clock->Name() + ", " + error.what());
    }
    Globals::RestoreStatusText();
    if (mCancelled) return;
    if (!connected) {
        ReportConnectFailure(*clock);
        return;
    }
    try {
        // May restart the clock and wait for it, so hosting can end inside this call.
        if (firstVisit) clock->DisableEndCommBeep();
        if (mCancelled || clock->IsDisposed()) return;
        bool commandsRan = false;
        bool logRead = false;
        if (!mCancelled && clock->IsConnected() && clock->IsIdle()) VisitIdleClock(*clock, commandsRan, logRead);
        if (mCancelled || clock->IsDisposed()) return;
        if (!clock->IsConnected()) return;  // its punch handler had it dropped
        mNextClocks.emplace_back(clock->ID(), clock);
        clock->Disconnect();
        clock->PurgeDuplicateList(kPurgeMinutes);
    } catch (const std::exception& error) {
        // One clock's failure ends its visit; the cycle goes on.
        Globals::WriteEventLog("Host Mode Error", "Clock: " + clock->Name() + ", " + error.what());
        if (mCancelled || clock->IsDisposed()) return;
        // Must come before DropClock, which saves a copy of the duplicate filter: punches still in
        // that copy would be skipped when the clock returns, and any not stored would be lost.
        ForgetVisit(*clock);
        DropClock(*clock);
    }
}

void Kx7HostManager::VisitIdleClock(Kx7Clock& clock, bool& commandsRan, bool& logRead) {
    const ClockAssignments assignments(Globals::GetWorkingDirectory());
    const std::string& name = clock.Name();
    const bool commands = clock.EnableCommands() && !assignments.DisableTemplateManagement(name);
    if (assignments.SetTime(name)) {
        Globals::WriteDebugLog("Setting Clock Time");
        // The offset is in hours and "n" means minutes: an offset of 2 adds 120 minutes.
        clock.SetTime(classlib::DateAdd("n", assignments.GetTimeOffset(name) * 60, classlib::Now()));
    }
    // Counted before the clock is disabled, so a punch made in between is read too. With 2
    // counted, reading 3 still clears the log, while reading 1 keeps it.
    const int32_t records = clock.GetDeviceStatus(6);
    if (!commands && records == 0) return;
    // Logs are read and cleared in one disabled period: a punch made meanwhile waits on the clock.
    clock.DisableDevice();
    const auto gone = [&] { return mCancelled || clock.IsDisposed() || !clock.IsConnected(); };
    if (commands) {
        clock.ProcessSLog();
        clock.ClearSLog();
        clock.ProcessCommands();
        commandsRan = true;
    }
    if (records != 0 && !gone() && clock.BeginRead()) {
        const bool seconds = assignments.IncludeSeconds(name);
        // The visit's punches are stored together before the clear. Nothing yields from here to the
        // clear, so that End or the window closing cannot come between them.
        while (!gone() && clock.Read(seconds)) {
        }
        // No enabling here: a dropped clock was enabled by DropClock before its link closed.
        if (gone()) return;
        logRead = true;
        bool stored = true;
        OnStoringVisit.Raise(clock, stored);
        if (mCancelled || clock.IsDisposed()) return;
        if (!stored) {
            Globals::WriteEventLog("Attendance Log Kept",
                                   "Clock: " + name + ", its punches were not stored; the log is not cleared.");
            ForgetVisit(clock);
            DropClock(clock);
            return;
        }
        // Only a reading that fetched every record the clock counted clears it; what it stored is
        // skipped as stored at the next reading.
        if (clock.ReadComplete() && clock.RecordsRead() >= records) {
            // If the clock refuses, the event is not raised and the records stay for the next
            // visit.
            if (clock.ClearGLog()) OnLogCleared.Raise(clock);
        } else {
            Globals::WriteEventLog("Attendance Log Kept", "Clock: " + name + ", " + std::to_string(records) +
                                                              " records expected; the log is not cleared.");
        }
    }
    if (!gone()) clock.EnableDevice();
}

void Kx7HostManager::ReceivedPunch(Kx7Clock& clock) {
    // Hosting ended: the punch is not stored, and its visit clears nothing.
    if (mCancelled) return;
    // Noted before the event, so that a punch its handler refuses is forgotten with the rest.
    mVisitPunches.emplace_back(clock.BadgeId(), clock.Timestamp());
    bool disconnect = false;
    OnReceivedPunch.Raise(clock, disconnect);
    if (!disconnect || clock.IsDisposed()) return;
    ForgetVisit(clock);
    // Closes the link, which ends the read loop in VisitIdleClock and keeps HostClock from putting
    // the clock into mNextClocks.
    DropClock(clock);
}

void Kx7HostManager::ForgetVisit(Kx7Clock& clock) {
    for (const auto& [badge, time] : mVisitPunches) clock.Duplicates().Forget(badge, time);
    mVisitPunches.clear();
}

void Kx7HostManager::DropClock(Kx7Clock& clock) {
    // A visit may have left the clock disabled, and enabling it needs the open link, so this comes
    // before Disconnect.
    StepErrors::Quietly("Enabling " + clock.Name() + " before it is dropped", [&] { clock.EnableDevice(); });
    clock.Disconnect();
    ReportDisconnect(clock);
}

void Kx7HostManager::AutoPolled(Kx7Clock& clock) { OnAutoPolled.Raise(clock); }

void Kx7HostManager::ReportConnectFailure(Kx7Clock& clock) {
    OnFailedToConnect.Raise(clock);
    QueueClockDrop(clock);
}

void Kx7HostManager::ReportDisconnect(Kx7Clock& clock) {
    OnDisconnectingClock.Raise(clock);
    QueueClockDrop(clock);
}

void Kx7HostManager::QueueClockDrop(Kx7Clock& clock) {
    if (mCancelled) return;
    for (const auto& [id, hosted] : mHostedClocks)
        if (hosted.get() == &clock) mDroppedClocks.push_back(hosted);
    mKeptFilters[clock.ID()] = clock.Duplicates();
    mTicker->Start();
}

// Erases from both lists, because the timer can fire during a cycle or after its end, when
// mNextClocks has already become mHostedClocks. Forgetting the announced id makes a returning
// clock be announced again.
void Kx7HostManager::RemoveDroppedClocks() {
    for (const auto& clock : mDroppedClocks) {
        Erase(mHostedClocks, clock->ID());
        Erase(mNextClocks, clock->ID());
        mAnnouncedIds.erase(clock->ID());
    }
    mDroppedClocks.clear();
    if (mHostedClocks.empty()) OnNoClocksToHost.Raise();
    mClockListReload->Start();
}

}  // namespace qv
