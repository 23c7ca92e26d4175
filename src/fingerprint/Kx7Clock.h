#pragma once
// The driver of one fingerprint clock over the program's one SDK control.
// TFT clocks (IsTFTMachine) take badges as text through the SSR_ members,
// the others as numbers. It reads the attendance log one punch at a time
// through a duplicate filter, clears the logs, sets the time and options, and
// answers small queries; control calls that take too long are written to the
// debug log. With RegisterEvents it also takes punches as the clock makes
// them and checks every 30 seconds that none was missed.
//
// A reader stops at kMaxLogRecords (a clock that never says "no more" would
// hang the program); the reading is then incomplete and the log is not
// cleared until a later reading completes.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fingerprint/DuplicateChecker.h"
#include "fingerprint/Kx7Enrollment.h"
#include "fingerprint/Kx7StoredPunches.h"
#include "platform/classlib/Variant.h"

namespace events {
class Timer;
}
namespace dao {
class Database;
}
namespace sdk {
class IZkemSdk;
struct ZkAttendance;
}  // namespace sdk

namespace qv {

class IKx7Connection;
class IKx7Listener;

class Kx7Clock {
  public:
    static constexpr int32_t kDuplicateThreshold = 15;
    static constexpr int64_t kSlowCallSeconds = 10;
    static constexpr int64_t kSlowLogReadSeconds = 30;
    static constexpr int kTickerIntervalMs = 30000;
    static constexpr int32_t kRestartWaitMs = 15000;
    // Far above any clock's log or user list.
    static constexpr int64_t kMaxLogRecords = 1'000'000;
    static constexpr int64_t kMaxUsers = 100'000;

    Kx7Clock();
    ~Kx7Clock();
    Kx7Clock(const Kx7Clock&) = delete;
    Kx7Clock& operator=(const Kx7Clock&) = delete;

    // Keeps the connection and takes the control and the device number from
    // it; the name loses its trailing CR and LF.
    void Init(std::shared_ptr<IKx7Connection> connection, const std::string& name, const std::string& id);

    bool Connect();
    bool RegisterEvents();
    // Closes the link; stops and releases the ticker.
    void Disconnect();
    // The control's last error as text.
    std::string GetLastError();
    // Where the last Connect tried and why it failed: "10.0.0.5:4370:
    // Connection refused".
    std::string ConnectFailure();

    const std::string& ID() const { return id_; }
    const std::string& Name() const { return name_; }
    // Where the clock is reached, its machine number included: "10.0.0.5:4370",
    // "COM2 device 7". The road only: the user may change it, and two entries
    // may reach one clock.
    std::string Target() const;
    int32_t DeviceNumber() const { return device_; }
    IKx7Listener* Listener() const { return listener_; }
    void SetListener(IKx7Listener* listener) { listener_ = listener; }

    // The current punch; its moment loses the seconds unless they are included.
    classlib::OleDate Timestamp() const { return timestamp_; }
    // Its moment as the clock gave it, seconds included.
    classlib::OleDate Moment() const { return moment_; }
    int32_t BadgeId() const { return badgeId_; }
    int32_t InOut() const { return inOut_; }
    // Empty for work code 0.
    std::string WorkCode() const;

    // Disconnect; no more events, no listener. Every later call on the
    // clock raises InvalidOperationException, so a visit under way ends.
    void Dispose();
    bool IsDisposed() const { return disposed_; }
    // The session's stop (End, the window closing): the work on the clock's
    // users, templates, tasks and zones ends before its next unit, leaving
    // what it did not finish to the next visit (the supervisor log uncleared,
    // the tasks queued).
    void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Disposed, or the session's stop was given.
    bool Stopped() const { return disposed_ || (stop_ && stop_()); }
    // Connected by the last Connect and not disconnected since.
    bool IsConnected() const { return connected_; }

    bool BeginRead();
    // The next punch that is not skipped or a duplicate, given to the
    // listener; false at the end of the log (or at the cap).
    bool Read(bool includeSeconds);
    // ClearGLog.
    bool EndRead();
    // Empties the attendance log, unless the last reading was incomplete.
    // True when the clock says it did.
    bool ClearGLog();
    bool ClearSLog();
    // False after a reading that stopped at the cap, until the next BeginRead.
    bool ReadComplete() const { return readComplete_; }
    // Records fetched since BeginRead, skipped ones included.
    int64_t RecordsRead() const { return recordsRead_; }
    // The punches fetched since BeginRead, skipped ones included: what a
    // clear after a complete reading covers.
    const std::vector<Kx7StoredPunches::Punch>& PunchesRead() const { return punchesRead_; }

    void PurgeDuplicateList(int32_t minutes) { duplicates_.PurgeRecords(minutes); }
    DuplicateChecker& Duplicates() { return duplicates_; }
    // Tells whether the clock's current punch is already stored (or kept);
    // such a punch is skipped on reading, as a duplicate is. Its failure ends
    // the reading.
    using StoredCheck = std::function<bool(const Kx7Clock& clock)>;
    void SetStoredCheck(StoredCheck check) { storedCheck_ = std::move(check); }
    // The current company's clock database: the one the owner holds open
    // (host mode, so a visit opens none), else opened for each use.
    void SetClockDatabase(std::shared_ptr<dao::Database> database) { clockDatabase_ = std::move(database); }
    std::shared_ptr<dao::Database> ClockDatabase() const;

    void SetTime(classlib::OleDate time);
    void ClearAdmin();
    void SetDeviceInfo(int16_t item, int16_t value);
    void RequirePunchType(bool required);
    void UseLongID(int32_t width);

    // Punches delivered by events since the last tick equal the log's count.
    bool CountsMatch();
    bool IsIdle();
    int32_t QueryState();
    int32_t GetDeviceStatus(int32_t status);
    // Turns the end-of-communication beep off: restarts the clock and connects again.
    void DisableEndCommBeep();
    std::string ReadTimeZone(int32_t index);
    bool SetTimeZone(int32_t index, const std::string& zone);
    std::vector<int32_t> ReadUserList();
    void EnableDevice();
    void DisableDevice();

    bool IsTft() const { return tft_; }
    bool HasStatus22() const { return status22_; }

    // --- users and templates ---

    // Users enrolled or changed at the clock (supervisor log) go to the
    // "Templates" table and, as "Add User" tasks, to the other clocks.
    void ProcessSLog();
    Kx7EnrollmentList GetEnrollments();
    // As ProcessSLog for every user of the clock.
    void ImportAllTemplates();
    // The clock database can be opened and has "ClockTasks".
    bool EnableCommands();
    // Runs this clock's queued tasks.
    void ProcessCommands();
    // Writes users, cards and templates to the clock.
    void LoadEmployees(const Kx7EnrollmentList& enrollments);
    void RemoveEmployee(int32_t badge);
    void RemoveAllTemplates();
    // Names from "Employee Table", cut to 24 characters.
    void AssignEmployeeNames();
    // Zone texts by badge text; users without one get the empty text, users
    // in keep (badge texts) are not written.
    void UpdateEmployeeTimeZones(const std::map<std::string, std::string>& zones,
                                 const std::set<std::string>& keep = {});
    void RestoreAllTemplates();
    void BackupAllTemplates();
    // False after a supervisor-log reading that stopped at the cap, until the next one.
    bool SupervisorReadComplete() const { return supervisorReadComplete_; }

  private:
    struct SupervisorRecord {
        int32_t sup = 0, eventId = 0, param1 = 0, param2 = 0, param3 = 0, param4 = 0;
        classlib::OleDate time;
    };
    struct UserInfo {
        int32_t badge = 0;
        std::string name;
        std::string password;
        int32_t privilege = 0;
        bool enabled = false;
    };
    // A control call timed for the slow-call log; failLabel (when given) on false.
    bool Timed(const std::string& label, const std::function<bool()>& call, const std::string& failLabel = "");
    Kx7EnrollmentList ReadSupervisorLog();
    bool ReadNextSupervisorRecord(SupervisorRecord& record);
    int32_t ReadUserCard(int32_t badge);
    bool ReadUserInfo(int32_t badge, UserInfo& user, bool withFailLabel);
    void ReadUserRecords(Kx7EnrollmentList& enrollments);
    void ReadTemplates(Kx7EnrollmentList& enrollments, bool withProgress);
    Kx7EnrollmentList ReadAllUsers();
    Kx7EnrollmentList ReadClockEnrollments();
    Kx7Enrollment& GetOrAddEnrollment(Kx7EnrollmentList& enrollments, int32_t badge, bool withFingers);
    void QueueNewEnrollments(const Kx7EnrollmentList& enrollments);
    void StoreEnrollments(const Kx7EnrollmentList& enrollments);
    void DeleteUser(int32_t badge);
    std::map<std::string, std::string> LoadEmployeeNames();
    // ReadAllUserID, then the next-user member until it says false (or the cap).
    bool StartUserRead(bool timed);
    bool NextUser(UserInfo& user, bool timed);
    // The badges of the clock's users; none when ReadAllUserID fails.
    std::optional<std::vector<int32_t>> ReadBadges(bool timedStart, bool timedNext);

    void NoteCallStart();
    void LogSlowCall(const std::string& label, int64_t threshold = kSlowCallSeconds);
    bool HasProductCode();
    bool ReadNextLogRecord(int32_t& badge, int32_t& verify, int32_t& inOut, int32_t& year, int32_t& month,
                           int32_t& day, int32_t& hour, int32_t& minute, int32_t& second, int32_t& workCode);
    bool IsDuplicate();
    bool IsStored();
    bool CountsMatch(int32_t onClock);
    // The control while the clock is in use and the control not released;
    // else InvalidOperationException.
    sdk::IZkemSdk& Zk();
    bool ControlAlive() const;
    void HandleAttendanceEvent(const sdk::ZkAttendance& punch);
    void mTicker_Elapsed();
    void CheckReceivedPunches();
    void RestartTicker();

    std::shared_ptr<IKx7Connection> connection_;
    sdk::IZkemSdk* zk_ = nullptr;
    // zk_ is the window's control of that generation (frmCZKEM).
    bool formControl_ = false;
    uint64_t controlGeneration_ = 0;
    int eventSubscription_ = 0;
    int32_t device_ = 0;
    std::string name_;
    std::string id_;
    classlib::OleDate timestamp_;
    classlib::OleDate moment_;
    int32_t badgeId_ = 0;
    int32_t inOut_ = 0;
    int32_t workCode_ = 0;
    IKx7Listener* listener_ = nullptr;
    bool tft_ = false;
    bool status22_ = false;
    DuplicateChecker duplicates_;
    StoredCheck storedCheck_;
    std::shared_ptr<dao::Database> clockDatabase_;
    classlib::OleDate callStart_;
    bool disposed_ = false;
    bool connected_ = false;
    bool readComplete_ = true;
    int64_t recordsRead_ = 0;
    std::vector<Kx7StoredPunches::Punch> punchesRead_;
    std::function<bool()> stop_;
    bool supervisorReadComplete_ = true;
    int64_t usersRead_ = 0;

    // Live events.
    bool eventsRegistered_ = false;
    bool punchesReceived_ = false;
    int32_t eventPunchCount_ = 0;
    std::unique_ptr<events::Timer> mTicker_;
    // Inside mTicker_Elapsed: a Disconnect there leaves the ticker to the tick's end.
    bool inTick_ = false;
};

}  // namespace qv
