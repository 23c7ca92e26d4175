#pragma once
// One TCP conversation with one ZON clock, from the connection to the last
// EOT: greeting, upload request (polled clocks), header, punch lines with
// their check character, the end markers and, when the clock asks, the
// validation tables. Punches go to the clock database of the company that
// the header names. Everything runs on the window thread, on the socket's
// events and the reply timer; every step is reported to the callback.
//
// Always held by std::shared_ptr: the callback may drop the session while it
// is reporting, and the session keeps itself alive until its handler returns.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/events/Timer.h"
#include "records/PunchSync.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class CSocketMaster;
class Company;
class CompanyFactory;
class ITcdWriter;
class TcdRecord;
class IZonEthCallback;
class CommittedLines;

class ZonClock : public std::enable_shared_from_this<ZonClock> {
  public:
    enum LineState : int32_t {
        Greeting = 0,
        RequestSent = 1,
        Receiving = 2,
        AwaitingHeader = 3,
        SendingEmployees = 4,
        SendingDepartments = 5,
        SendingJobCodes = 6,
        TablesRequested = 7,
    };
    static constexpr int kEnqIntervalMs = 1500;
    // Each terminal's line committed last (CommittedLines), by clock number.
    static constexpr const char* kCommittedTable = "ZonLastPacketT";
    static constexpr int kMaxEnqs = 10;
    static constexpr int kReplyTimeoutSeconds = 10;
    // The longest line the clock sends is well under 200 characters; a
    // longer one is not a clock talking.
    static constexpr size_t kMaxLineLength = 1024;
    // Lines that failed, kept where "BADPUNCH.TXT" is (BadPacketFile).
    static constexpr const char* kBadPacketFile = "BadPacket.txt";
    static std::filesystem::path BadPacketFile();
    // Tests: called once a line is written to BadPacketFile, before it is put
    // on the disk; what it throws is taken for a failed sync.
    static inline std::function<void()> BadPacketSyncFault;

    ZonClock();
    ~ZonClock();
    ZonClock(const ZonClock&) = delete;
    ZonClock& operator=(const ZonClock&) = delete;

    // The clock name of the header; empty before it.
    const std::string& Name() const { return name_; }
    // The clock number of the header as sent; empty before it.
    const std::string& ClockNumber() const { return clockNumber_; }
    // The company the header named; null before it or when none has that clock name.
    const std::shared_ptr<Company>& GetCompany() const { return company_; }
    // The peer's address and port.
    std::string Address() const;
    int32_t Port() const;
    const std::string& Qv3Folder() const { return qv3Folder_; }
    int32_t State() const { return state_; }
    // Ends the session as cancelled.
    void Cancel() { CancelUpload(); }
    // Why the session was cancelled; empty when it was not, or for Cancel().
    const std::string& CancelReason() const { return cancelReason_; }

    // --- for the manager ---

    // Takes the connection (and handles its events from now on), the
    // callback (not owned), the company list (not owned) and the data folder.
    void Init(std::unique_ptr<CSocketMaster> socket, IZonEthCallback* callback, CompanyFactory* companies,
              std::string qv3Folder);
    // "Key_" and a number of this session.
    const std::string& Key() const { return key_; }
    // A polled clock: ENQ every 1500 ms until it answers.
    void Start();
    // A clock that called in: the 10 s limit runs from now, so that a caller
    // that never speaks does not hold its connection for ever.
    void AwaitFirstLine();
    // Stops the timer, closes the connection and the databases; reports nothing more.
    void Dispose();
    // A committed punch waits for its sync before its ACK.
    bool Syncing() const { return syncing_; }
    // A stop (End, the window's close, SIGTERM): the ACK of a punch whose sync runs
    // still goes out, but no further line is taken (the clock keeps it) and no ENQ sent.
    void TakeNoMoreLines() { noMoreLines_ = true; }

  private:
    void OnDataArrival();
    void OnSendComplete();
    void OnConnectionLost();
    void OnTimer();

    // The complete lines in the buffer, one by one.
    void HandleLines();
    // The program has taken a stop in (or TakeNoMoreLines): no further line
    // is taken and nothing more asked; the ACKs of punches taken still go out.
    bool Stopped();
    void HandleLine(const std::string& line);
    void HandleHeader(const std::string& line);
    void HandlePunch(const std::string& line);
    // The first good punch line of the call is the one committed last, sent
    // again because its ACK never reached the terminal.
    bool IsResend(const std::string& line);
    // The punch's row and the line that brought it, in one transaction.
    void Commit(const TcdRecord& record, const std::string& line);
    // At the end marker: the terminal took every ACK.
    void ForgetCommitted();
    // The ACK once the sync has ended well (at once without one).
    void AckWhenSynced(const std::shared_ptr<PunchSync::Ticket>& synced);
    // The punch's sync has ended: its ACK, then the lines that came meanwhile.
    void AfterSync(const std::string& error);
    void BeginTables();
    void BeginTable(int32_t index);
    void SendNextRow();

    void Send(const std::string& text);
    void ResetTimeout(int seconds);
    void CancelUpload(const std::string& reason = {});
    // A database step failed where the protocol has no answer: log it, give up.
    void GiveUp(const std::string& what, const std::exception& error);
    // Appends the line to BadPacketFile, on the disk when it returns true;
    // false, with an event row that holds its bytes, when it could not be kept.
    bool KeepBadPacket(const std::string& line) const;
    // A line over kMaxLineLength: logged, and the session ends.
    void EndLongLine();

    std::unique_ptr<CSocketMaster> socket_;
    events::Timer timer_{kEnqIntervalMs};
    IZonEthCallback* callback_ = nullptr;
    CompanyFactory* companies_ = nullptr;
    std::string qv3Folder_;
    std::string key_;

    int32_t state_ = Greeting;
    bool calledIn_ = true;
    bool finalEot_ = false;
    int32_t enqCount_ = 0;
    bool answered_ = false;
    bool syncing_ = false;
    std::chrono::steady_clock::time_point syncStarted_;
    bool noMoreLines_ = false;
    // UploadFinished or UploadCancelled sent, or disposed.
    bool ended_ = false;

    std::string name_;
    std::string clockNumber_;
    std::shared_ptr<Company> company_;
    std::shared_ptr<dao::Database> database_;
    std::unique_ptr<ITcdWriter> writer_;
    // Null when the clock database cannot keep it: then every line is stored.
    std::unique_ptr<CommittedLines> committed_;
    // The line the database remembers from the last call; cleared once the
    // first good punch line of this call has been seen.
    std::string lastCommitted_;
    std::shared_ptr<dao::Database> tablesDb_;
    std::unique_ptr<dao::Recordset> table_;
    int32_t tableIndex_ = 0;
    std::string lastFrame_;
    std::string lastName_;
    int32_t lastCardId_ = 0;
    int32_t lastDepartment_ = 0;
    std::string lastJobCode_;
    std::string buffer_;
    // The front of buffer_ known to hold no CR LF.
    size_t scanned_ = 0;
    std::string cancelReason_;
    // Kept when the connection is released.
    std::string address_;
    int32_t port_ = 0;
};

}  // namespace qv
