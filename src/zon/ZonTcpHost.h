#pragma once
// The main window's side of ZON clocks over TCP: what Auto, Call and Host
// start on the Ethernet method, the polls of the clock list's dial times, and
// the status lines, event-log rows and archive lines of the manager's events.
// Nothing here waits: hosting and polls run on socket events. While Auto
// runs, the status line says which entry of the list is polled next and when.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"
#include "records/TransferFiles.h"
#include "platform/events/Timer.h"
#include "zon/ZonEthManager.h"
#include "zon/ZonNextPoll.h"

namespace qv {

class ClockEntry;
class ClockEntryCollection;
struct SessionFamilies;

class ZonTcpHost {
  public:
    // Makes the manager (Init with the data folder) and handles its events
    // and the clock list's TimeHit (none when clocksToPoll is null).
    ZonTcpHost(const std::string& dataFolder, std::shared_ptr<ClockEntryCollection> clocksToPoll);
    ~ZonTcpHost();
    ZonTcpHost(const ZonTcpHost&) = delete;
    ZonTcpHost& operator=(const ZonTcpHost&) = delete;

    ZonEthManager& Manager() { return manager_; }
    // Sets the session table's EthLoop and StopZonHosting to this object.
    void Install(SessionFamilies& families);

    // By Globals::SessionMode: 2 host with timed polls, 3 host, 4 poll every
    // active clock of the list now. Returns at once.
    void EthLoop();
    void PollEthernetClock(const ClockEntry& entry);
    // One manually polled clock has ended; the last one runs the End action.
    void CountDownPolledClocks();
    int32_t OpenPolls() const { return openPolls_; }
    // The End action's part: listening stops, queued polls are dropped and
    // the calls in hand take no further line.
    void StopHosting();
    // Before the program lets go of the host: listening stops, and the punches
    // whose sync runs still get their ACK.
    void Close();

  private:
    // Auto: the next timed poll in the status line (and its window line when
    // it changed); outside Auto the check stops.
    void ShowNextPoll();
    void OnTimeHit(const std::shared_ptr<ClockEntry>& entry);
    void OnNewConnection(ZonClock& clock);
    void OnDataReceived(ZonClock& clock, const std::string& data);
    void OnHeaderReceived(ZonClock& clock, const std::string& header);
    void OnBeforeWrite(ZonClock& clock, std::string& data);
    void OnPunchStored(ZonClock& clock, const std::string& data);
    void OnListenFailed(const std::string& address, int32_t port, const std::string& error);
    void OnListening(const std::string& address, int32_t port);
    void OnClockNameNotFound(ZonClock& clock, const std::string& clockName);
    void OnConnectError(const std::string& address, int32_t port, const std::string& description);
    void OnNoResponse(ZonClock& clock);
    void OnSendingValidationTable(ZonClock& clock, const std::string& tableName);
    void OnUploadCancelled(ZonClock& clock);
    void OnUploadFinished(ZonClock& clock);
    void OnValidationTablesRequested(ZonClock& clock);
    // Appends the line to the archive, which stays open between punches when `keep`.
    static void AppendToArchive(Transfer::HeldAppend& held, const std::filesystem::path& archive,
                                const std::string& line, bool keep);
    void CloseArchives();

    ZonEthManager manager_;
    std::shared_ptr<ClockEntryCollection> clocksToPoll_;
    int timeHitId_ = 0;
    int32_t openPolls_ = 0;
    ZonNextPoll nextPoll_;
    // The poll list may be edited or the day turn while Auto waits.
    events::Timer nextPollCheck_{1000};
    // When the list's timer last polled an entry.
    classlib::OleDate lastTimeHit_;
    // By path.
    std::map<std::string, Transfer::HeldAppend> archives_;
};

}  // namespace qv
