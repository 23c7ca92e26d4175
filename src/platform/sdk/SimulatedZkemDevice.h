#pragma once
// One simulated fingerprint clock behind SimulatedZkem: what the clock keeps
// (attendance and supervisor logs, users with their templates, options,
// device info, time zones, its own clock) and the hooks through which a test
// or the demo makes it misbehave. Plain data: the control reads and changes
// it, tests set it up and look at it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/IZkemSdk.h"

namespace sdk {

// One supervisor-log record: who did what at the clock (6 finger enrolled,
// 7 or 30 card changed), with its four parameters.
struct ZkSupervisorRecord {
    int32_t sup = 0;
    int32_t eventId = 0;
    int32_t param1 = 0, param2 = 0, param3 = 0, param4 = 0;
    int32_t year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct ZkUser {
    int32_t badge = 0;
    std::string name;
    std::string password;
    int32_t privilege = 0;
    bool enabled = true;
    int32_t card = 0;
    int32_t verifyType = 0;
    // The user's time zones, "{0}:{1}:{2}".
    std::string zones;
    // Template text by finger index (0 to 9, 50).
    std::map<int32_t, std::string> templates;
};

class SimulatedZkemDevice {
  public:
    static constexpr int kZoneCount = 50;
    // The seconds a restarted clock stays off the line.
    static constexpr int kRestartSeconds = 15;

    SimulatedZkemDevice();

    // --- what the clock keeps ---
    bool tft = false;
    int32_t status22 = 0;
    bool enabled = true;
    // The answers of QueryState, in turn.
    int32_t states[2] = {0, 0};
    std::vector<ZkAttendance> attendance;
    std::vector<ZkSupervisorRecord> supervisor;
    // By badge, in the clock's order.
    std::map<int32_t, ZkUser> users;
    std::map<std::string, std::string> options;
    std::map<int32_t, int32_t> deviceInfo;
    // Zone texts by number 1 to 50 (56 characters each).
    std::map<int32_t, std::string> zones;
    std::string productCode = "SIM";
    // The clock's own time runs this far from the clock service's wall time.
    std::chrono::seconds clockOffset{0};
    // After a restart the clock takes no link until then (clock service, steady time).
    std::chrono::steady_clock::time_point downUntil{};

    // --- hooks ---
    bool refuseConnect = false;
    // Nothing answers at its link (a clock switched off, a dead line or modem):
    // each connect waits the control's time-out (SimulatedZkem::kNoAnswerWait),
    // a wait a stop ends, and fails unanswered (IZkemSdk::kNoAnswer).
    bool silent = false;
    // Members (by name) that fail, with the error code they leave.
    std::map<std::string, int32_t> failing;
    // Members (by name; SimulatedZkem::kEveryCall for all others) that take
    // this long, a wait on the clock service that a stop ends.
    std::map<std::string, std::chrono::milliseconds> delays;
    // The attendance reader, after the log, returns this record for ever.
    std::optional<ZkAttendance> endlessRecord;
    // The attendance reader stops after this many records.
    std::optional<size_t> readerEndsAfter;
    // The user reader, after the users, returns this badge for ever.
    std::optional<int32_t> endlessUser;
    // Punches made at the clock the moment it is enabled again.
    std::vector<ZkAttendance> punchOnEnable;
    // Told each member (by name) that reaches the device, before it acts or fails (`failing`).
    std::function<void(const std::string& member)> onCall;
    // Each call as it reaches the device, a connect included, before its delay: what the program
    // asked and when.
    std::function<void(const std::string& member)> onBegin;
    // After its log is cleared, its next connect finds this many new punches
    // (a demo clock that has something for every call); 0: it stays empty.
    int32_t refill = 0;
    // Cleared (or started with nothing new) since its last refill.
    bool refillDue = false;
    // The badges the refills take in turn, and the state each was last given in.
    size_t refillTurn = 0;
    std::map<std::string, int32_t> lastInOut;

    // --- the clock's side, for tests and the demo ---

    // A punch in the attendance log.
    void AddPunch(const ZkAttendance& punch) {
        attendance.push_back(punch);
        lastInOut[punch.badge] = punch.inOut;
    }
    // A finger enrolled at the clock: the user (made when new) gets the
    // template, and the supervisor log event 6.
    void Enroll(int32_t badge, int32_t finger, const std::string& templateText);
    // A card given at the clock: supervisor event 7 (30 with replaced true).
    void ChangeCard(int32_t badge, int32_t card, bool replaced = false);
    // The clock's own time now.
    std::chrono::system_clock::time_point DeviceTime() const;
    // A zone never written reads as the empty text.
    std::string Zone(int32_t index) const;
};

}  // namespace sdk
