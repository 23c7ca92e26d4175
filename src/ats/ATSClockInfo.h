#pragma once
// One ATS clock of the poll list during a call or an hours update: holds the
// clock's communicator and offers what the sessions need of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ats/ATSCommunicator.h"
#include "ats/IATSPacketParser.h"
#include "platform/classlib/Variant.h"

namespace qv {

class ATSEmployeeList;
class ClockEntry;

class ATSClockInfo {
  public:
    ATSClockInfo() = default;
    // Disconnects once more, as the release of the facade does.
    ~ATSClockInfo();
    ATSClockInfo(const ATSClockInfo&) = delete;
    ATSClockInfo& operator=(const ATSClockInfo&) = delete;

    const std::string& Name() const { return name_; }
    int32_t ID() const { return id_; }
    ATSCommunicator& Communicator() const { return *communicator_; }

    // The hours of this clock's employees (by its name): lock, the start
    // display, "LEE01", one "LEC01" record each, the end display, unlock.
    // Nothing at all for an empty selection. A failure after the lock is
    // logged ("Error in SendEmployees", "Error Text") and the unlock is sent.
    void SendEmployees(const ATSEmployeeList& list);
    // Text and RS to ATSSendCmd; whether the clock took it is not reported.
    void SendMessage(const std::string& text);
    // "D00" text, and RS second when given (a number as its decimal text).
    void DisplayMessage(const std::string& text, const std::optional<classlib::Variant>& second = std::nullopt);
    bool Connect();
    // Why the last Connect gave false: the line or address and what failed.
    std::string ConnectFailure() const;
    // Waits 1 s (the window served), then disconnects.
    void Disconnect();
    void LockClock();
    void UnlockClock();
    // Keeps the entry, takes its name and location id, and makes the
    // communicator; its errors of creation reach the caller.
    void Init(const std::shared_ptr<const ClockEntry>& clock);
    // The next packet, not yet answered (the clock holds it until Answer);
    // EOT alone at the end of data; empty when the read failed or a stop came.
    std::string ReadPacket();
    // Acknowledges the packet read last once it is kept (the clock lets go
    // of it), or refuses it (the clock keeps it).
    void Answer(bool kept);
    // The parser of the clock type; nothing for types without one.
    std::shared_ptr<IATSPacketParser> GetParser() const;
    std::string GetClockType();

  private:
    std::string name_;
    int32_t id_ = 0;
    std::shared_ptr<ATSCommunicator> communicator_;
    std::shared_ptr<const ClockEntry> clock_;
};

}  // namespace qv
