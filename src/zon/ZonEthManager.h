#pragma once
// The one object through which the main window talks to ZON clocks over TCP:
// it polls clocks from a queue, one connect at a time, and hosts clocks that
// call in on the listening port (4001). Every connection gets its own
// ZonClock session; the sessions' reports come out as the events below, and
// a session that finished or was cancelled is dropped. Window thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/events/Event.h"
#include "platform/events/Timer.h"
#include "zon/IZonEthCallback.h"

namespace qv {

class CSocketMaster;
class CompanyFactory;
class IPEndPoint;
class ZonClock;

class ZonEthManager : public IZonEthCallback {
  public:
    static constexpr int32_t kHostPort = 4001;
    // Registry value (under the product key) with the address to listen on;
    // missing or empty: all interfaces.
    static constexpr const char* kListenAddressValue = "ZonListenAddress";
    // A host that could not listen tries again this often until it listens or stops.
    static constexpr int kRelistenMs = 30000;

    ZonEthManager();
    ~ZonEthManager() override;
    ZonEthManager(const ZonEthManager&) = delete;
    ZonEthManager& operator=(const ZonEthManager&) = delete;

    // Qv3Folder = folder without trailing "\"; takes the process-wide company
    // list, reads the listening address from the registry and the session
    // cap (MaxHostSessions) from the settings.
    void Init(const std::string& folder);
    // Queues a poll of "address" or "address:port" (port when none is named).
    // Raises the end-point parser's "Invalid Uri format <{0}>." and queues nothing.
    void Poll(const std::string& address, int32_t port);
    // Listens (again) on the host port; a failure reaches the caller and
    // leaves InHostMode as it was.
    void Host();
    // Host(), and when it fails ListenFailedEvent and a new try every 30 s
    // until it listens (ListeningEvent after a failure) or StopHosting.
    void HostOrRetry();
    // Stops listening; running sessions and polls go on.
    void StopHosting();
    // A stop: queued polls are dropped, and no session takes a further line
    // or asks for one; the ACKs of punches taken still go out.
    void TakeNoMoreLines();
    // Before the program closes the sessions: the ACKs of the punches whose sync
    // runs go out (within `limit`), and no session takes a further line.
    void LetPendingAcksOut(std::chrono::milliseconds limit);
    bool InHostMode() const { return inHostMode_; }
    const std::string& Qv3Folder() const { return qv3Folder_; }

    // The listening port; 0 takes a free port at the next Host() and keeps it.
    int32_t HostPort() const { return hostPort_; }
    void SetHostPort(int32_t port) { hostPort_ = port; }
    // The address to listen on; empty for all interfaces.
    const std::string& ListenAddress() const { return listenAddress_; }
    void SetListenAddress(std::string address) { listenAddress_ = std::move(address); }
    // Calls served at once; a call over the cap is closed and logged.
    int32_t MaxSessions() const { return maxSessions_; }
    void SetMaxSessions(int32_t sessions) { maxSessions_ = sessions; }
    // Live sessions and queued end points.
    int32_t SessionCount() const { return static_cast<int32_t>(sessions_.size()); }
    int32_t QueuedPolls() const { return static_cast<int32_t>(pollQueue_.size()); }

    // --- events (the session's report of the same name, or as said) ---
    events::Event<ZonClock&> NewConnectionEvent;
    events::Event<ZonClock&, const std::string&, bool&> DataReceivedEvent;
    events::Event<ZonClock&> DisconnectedEvent;
    events::Event<ZonClock&> UploadFinishedEvent;
    events::Event<ZonClock&, const std::string&, bool&> HeaderReceivedEvent;
    events::Event<ZonClock&> UploadCancelledEvent;
    events::Event<ZonClock&, const std::string&> SendingValidationTableEvent;
    events::Event<ZonClock&, const std::string&, int32_t> EmployeeEntrySentEvent;
    events::Event<ZonClock&, int32_t> DepartmentEntrySentEvent;
    events::Event<ZonClock&, const std::string&> JobCodeEntrySentEvent;
    events::Event<ZonClock&> ValidationTablesRequestedEvent;
    events::Event<ZonClock&> NoResponseEvent;
    events::Event<ZonClock&, const std::string&> ClockNameNotFoundEvent;
    // address, port, error number, error description
    events::Event<const std::string&, int32_t, int32_t, const std::string&> ConnectErrorEvent;
    events::Event<ZonClock&, const std::string&> BadDataReceivedEvent;
    events::Event<ZonClock&, std::string&, bool&> BeforeWriteEvent;
    events::Event<ZonClock&, const std::string&> PunchStoredEvent;
    // address ("0.0.0.0" for all), port, error description: listening failed
    // (said once per cause while the retries go on).
    events::Event<const std::string&, int32_t, const std::string&> ListenFailedEvent;
    // address, port: listening again after a failure.
    events::Event<const std::string&, int32_t> ListeningEvent;

    // --- IZonEthCallback: each raises the event of the same meaning ---
    void DataReceived(ZonClock& sender, const std::string& data, bool& cancel) override;
    void UploadFinished(ZonClock& sender) override;
    void HeaderReceived(ZonClock& sender, const std::string& header, bool& cancel) override;
    void UploadCancelled(ZonClock& sender) override;
    void EmployeEntrySent(ZonClock& sender, const std::string& name, int32_t cardId) override;
    void DepartmentEntrySent(ZonClock& sender, int32_t department) override;
    void JobCodeEntrySent(ZonClock& sender, const std::string& jobCode) override;
    void SendingValidationTable(ZonClock& sender, const std::string& tableName) override;
    void ValidationTablesRequested(ZonClock& sender) override;
    void NoResponse(ZonClock& sender) override;
    void ClockNameNotFound(ZonClock& sender, const std::string& clockName) override;
    void Disconnected(ZonClock& sender) override;
    void BadDataReceived(ZonClock& sender, const std::string& data) override;
    void BeforeWrite(ZonClock& sender, std::string& data, bool& cancel) override;
    void PunchStored(ZonClock& sender, const std::string& data) override;

  private:
    std::shared_ptr<ZonClock> AddClock(std::unique_ptr<CSocketMaster> socket);
    void RemoveClock(ZonClock& session);
    void EndSession(ZonClock& session);
    void PollNext();
    void OnConnectionRequest(int32_t requestId);
    void OnHostError(int32_t number, const std::string& description);
    std::string ListenAddressText() const;
    void OnPollConnected();
    void OnPollError(int32_t number, const std::string& description);

    std::unique_ptr<CSocketMaster> hostSocket_;
    std::unique_ptr<CSocketMaster> pollSocket_;
    int pollConnectId_ = 0;
    int pollErrorId_ = 0;
    std::map<std::string, std::shared_ptr<ZonClock>> sessions_;
    std::deque<std::shared_ptr<IPEndPoint>> pollQueue_;
    bool inHostMode_ = false;
    std::string qv3Folder_;
    CompanyFactory* companies_ = nullptr;
    int32_t hostPort_ = kHostPort;
    std::string listenAddress_;
    int32_t maxSessions_ = 256;
    // Listening is wanted (HostOrRetry until StopHosting); the last failure said.
    bool hostWanted_ = false;
    std::string listenError_;
    events::Timer relisten_{kRelistenMs};
};

}  // namespace qv
