#pragma once
// Speaks for one ZON terminal on the RS-485 multidrop line. The session loop
// makes one per terminal id and calls DoIteration on each in turn: one poll
// and the handling of its answer (punches stored and acknowledged, hours
// requests answered, protocol resets). Everything runs on the window thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "records/DatabaseWriter.h"
#include "zon/Employee.h"
#include "zon/VerifoneCrc16.h"
#include "zon/clsRS485Communication.h"

namespace dao {
class Database;
}
namespace serial {
class ISerialPort;
}

namespace qv {

class CommittedLines;
class Company;
class Zon540CommunicatorEvents;

class Zon540Communicator {
  public:
    static constexpr int16_t kFirstSequence = 32;
    static constexpr int16_t kLastSequence = 255;
    static constexpr int16_t kMaxTerminalId = 32;
    // Consecutive bad answers that make the next one a reset exchange.
    static constexpr int32_t kRetryLimit = 10;

    // Binds the communicator to the line's port (not owned), its terminal id
    // (1 to 32) and the open clock database of the loop (may be null: every
    // punch then fails to store). Raises classlib::RuntimeError 5 "Invalid
    // CommDevice" without a port and "Invalid clock ID" for another id; the
    // steps after the error are not done. The clock number becomes the id
    // and the company the current one (Globals::CurrentCompany).
    void Initialize(serial::ISerialPort* device, int16_t terminalId, std::shared_ptr<dao::Database> database);

    Zon540Communicator();
    ~Zon540Communicator();
    Zon540Communicator(const Zon540Communicator&) = delete;
    Zon540Communicator& operator=(const Zon540Communicator&) = delete;

    // The table of each terminal's payload committed last, by terminal id
    // (CommittedLines). A terminal renumbers its frames at a reset, so only
    // the payload tells its resend from a new punch.
    static constexpr const char* kCommittedTable = "ZonLanLastPacketT";

    // The clock number put in front of this terminal's punch lines.
    int32_t ClockNumber() const { return clockNumber_; }
    void SetClockNumber(int32_t clockNumber) { clockNumber_ = clockNumber; }
    // The company whose pay period the hours replies count.
    void SetCompany(std::shared_ptr<Company> company) { company_ = std::move(company); }
    // Who hears the events; none by default. Not owned.
    void SetListener(Zon540CommunicatorEvents* listener) { listener_ = listener; }

    // One poll and the handling of its answer. A new communicator first runs
    // the reset exchange, on every iteration until it succeeds. Raises nothing.
    void DoIteration();

    // Where the day files of a clock database's line are written: a folder
    // named after the database's file stem in the program's folder.
    static std::filesystem::path DayFileFolder(const std::filesystem::path& databaseName);

    int16_t TerminalId() const { return terminalId_; }
    bool ResetNeeded() const { return resetNeeded_; }
    int16_t ExpectedSequence() const { return expectedSequence_; }
    int16_t SendSequence() const { return sendSequence_; }
    int32_t Retries() const { return retries_; }

    // --- the frames on the line ---

    // Poll address: code id + 31; select address: code id + 159.
    static char PollAddress(int16_t terminalId) { return static_cast<char>(terminalId + 31); }
    static char SelectAddress(int16_t terminalId) { return static_cast<char>(terminalId + 159); }
    // ENQ A.
    static std::string PollFrame(int16_t terminalId);
    // ENQ S FF FF, ENQ S CR CR, ENQ S ACK ACK, ENQ S NAK NAK.
    static std::string ResetRequestFrame(int16_t terminalId);
    static std::string ResetAcknowledgeFrame(int16_t terminalId);
    static std::string AckFrame(int16_t terminalId);
    static std::string NakFrame(int16_t terminalId);
    // ENQ S SOH A q STX "1" q 128 255 "Hours: " h pad ETX, CRC low, CRC high;
    // the pad is " ", or "!" when the CRC's low byte would be ENQ.
    static std::string BuildHoursReply(int16_t terminalId, int16_t sequence, double hours);
    // The step after 255 is 32.
    static int16_t NextSequence(int16_t sequence);
    // Characters 9 to length - 4 of a data frame; empty for 12 characters or fewer.
    static std::string Payload(const std::string& frame);

  private:
    // A punch the terminal resends until it is stored: the files it already reached.
    struct PunchInHand {
        std::string payload;
        int16_t sequence = 0;
        bool inDayFile = false;
        bool inArchive = false;
    };
    struct HoursRequest {
        Employee employee;
        double hours = 0;
    };

    std::string Transact(const std::string& frame, int16_t* length = nullptr);
    bool ResetProtocol();
    void CountRetry(const std::string& answer);
    void ClearRetries() { retries_ = 0; }
    void HandleHoursRequest(const std::string& payload);
    void HandleHoursConfirmation();
    void HandlePunch(const std::string& frame, const std::string& payload);
    // False and a bad-punch line when the punch does not make a TCD record.
    bool IsValidPunch(const std::string& payload) const;
    bool ProcessPacket(const std::string& payload);
    // The first punch after a reset equal to the payload committed last: the
    // terminal never took that punch's ACK, as the program died or the ACK was lost.
    bool IsResend(const std::string& payload);
    // Writes the punch's row and remembers its payload in one transaction;
    // false, or what the database raised, when the row is not stored.
    bool Commit(const TcdRecord& record, const std::string& payload);
    // The terminal answered EOT: it holds no punch, so it took every ACK.
    void ForgetCommitted();
    // The bookkeeping of committed payloads; null when the database has none
    // and cannot be given it (every punch is then stored as it comes).
    CommittedLines* Committed();
    std::string DayFilePath() const;
    std::string ArchivePath() const;
    std::string PunchLine(const std::string& text) const { return std::to_string(clockNumber_) + "," + text; }

    serial::ISerialPort* device_ = nullptr;
    clsRS485Communication line_;
    VerifoneCrc16 crc_;
    int16_t terminalId_ = 0;
    bool resetNeeded_ = false;
    int16_t expectedSequence_ = kFirstSequence;
    int16_t sendSequence_ = kFirstSequence;
    std::shared_ptr<dao::Database> database_;
    // One table writer for the loop's length, not one per punch.
    DatabaseWriter databaseWriter_;
    int32_t retries_ = 0;
    std::optional<HoursRequest> pendingHours_;
    std::optional<PunchInHand> punchInHand_;
    std::unique_ptr<CommittedLines> committed_;
    bool committedTried_ = false;
    // Set by a reset: the next punch may be one committed before it.
    bool resendPossible_ = false;
    // The table may hold a payload for this terminal (unknown at the start).
    bool mayRemember_ = true;
    int32_t clockNumber_ = 0;
    std::shared_ptr<Company> company_;
    Zon540CommunicatorEvents* listener_ = nullptr;
};

}  // namespace qv
