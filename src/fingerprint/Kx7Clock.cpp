/*
 * Drives one fingerprint clock through the SDK control its connection supplies. Init comes first,
 * then Connect, which finds out whether the SSR_ calls or the older ones apply. Punches arrive by
 * reading the log (BeginRead, Read until false, EndRead) or as live events checked by a ticker;
 * both ways fill the same current-punch fields and share the duplicate filter and the listener.
 * The clock's logs are cleared only while readComplete_ or supervisorReadComplete_ holds. Users
 * and templates travel as enrollments, from the clock to database and task queue, and back through
 * LoadEmployees.
 */
#include "fingerprint/Kx7Clock.h"

#include <limits>

#include "core/ClockAssignments.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "core/status.h"
#include "fingerprint/IKx7Connection.h"
#include "fingerprint/IKx7Listener.h"
#include "fingerprint/Kx7EnrollmentUpdater.h"
#include "fingerprint/Kx7Task.h"
#include "fingerprint/Kx7TaskManager.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "platform/sdk/IZkemSdk.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {
// The seconds handed to DisableDevice; mTicker_Elapsed enables the clock again itself once its
// check is done.
constexpr int32_t kDisableSeconds = 15;
constexpr int32_t kAllEvents = 255;
}  // namespace

Kx7Clock::Kx7Clock() { duplicates_.SetThreshold(kDuplicateThreshold); }

// Ends only the event subscription; the link is closed by Disconnect or Dispose. After Dispose zk_
// is null, so nothing is unsubscribed twice.
Kx7Clock::~Kx7Clock() {
    if (ControlAlive()) zk_->AttendanceEvent.Disconnect(eventSubscription_);
}

// Tells whether zk_ may still be used. A control that wasn't the window's at Init counts as alive
// while zk_ is set. One of the window must still be the current control and match the generation
// noted in Init; an equal pointer alone is not enough.
bool Kx7Clock::ControlAlive() const {
    if (!zk_) return false;
    // A control of the window may have been released (the window unloaded) before this clock.
    return !formControl_ || (controlGeneration_ == frmCZKEM::Generation() && frmCZKEM::IsCurrent(zk_));
}

// The gate to the control. It checks anew on each use, because the window can be unloaded or the
// clock disposed between two calls, for instance while messages are served. Don't keep the
// reference across such a wait.
sdk::IZkemSdk& Kx7Clock::Zk() {
    if (disposed_ || !ControlAlive())
        throw classlib::InvalidOperationException("The clock " + name_ + " is no longer in use: hosting ended.");
    return *zk_;
}

// zk_ is taken first, since the window check and the subscription rest on it; formControl_ and the
// generation are what ControlAlive compares later. The event handler captures this, so the
// subscription has to end before the clock is destroyed.
void Kx7Clock::Init(std::shared_ptr<IKx7Connection> connection, const std::string& name, const std::string& id) {
    connection_ = std::move(connection);
    zk_ = &connection_->CZKEM();
    formControl_ = frmCZKEM::IsCurrent(zk_);
    controlGeneration_ = frmCZKEM::Generation();
    eventSubscription_ =
        zk_->AttendanceEvent.Connect([this](const sdk::ZkAttendance& punch) { HandleAttendanceEvent(punch); });
    device_ = connection_->DeviceNumber();
    name_ = classlib::Strings::TrimEnd(name, "\r\n");
    id_ = id;
}

// --- slow-call log ---

void Kx7Clock::NoteCallStart() { callStart_ = classlib::Now(); }

// Measures from the latest NoteCallStart, so a nested call that notes its own start shortens the
// span. The threshold itself still passes: with 5, a call from 10:00:00 to 10:00:05 is not logged,
// one until 10:00:06 is.
void Kx7Clock::LogSlowCall(const std::string& label, int64_t threshold) {
    const OleDate now = classlib::Now();
    const int64_t seconds = classlib::DateDiff("s", callStart_, now);
    if (seconds <= threshold) return;
    Globals::WriteDebugLog(
        "Slow Response to Function Call.  FunctionName: {0}, Begin Time: {1:HH:mm:ss}, "
        "Fininsh Time: {2:HH:mm:ss}, Elapsed: {3}, Clock: {4}",
        label, callStart_, now, seconds, name_);
}

// --- link ---

bool Kx7Clock::Connect() {
    Zk();  // a disposed clock is not linked again
    connected_ = connection_->Connect();
    if (!connected_) return false;
    // Stopped while the link was made: linked, and asked nothing.
    if (Stopped()) return true;
    NoteCallStart();
    // Reading punches, users and templates branches on this answer: TFT clocks take the badge as
    // text, the others as a number. It therefore has to be known before any of that starts.
    tft_ = Zk().IsTFTMachine(device_);
    int32_t value = 0;
    // Stopped meanwhile: linked, and asked nothing more.
    if (Stopped() || !Zk().GetDeviceStatus(device_, 22, value)) value = 0;
    // A refused query or a stop has put value back to 0, which leaves the flag false. When true,
    // no supervisor records are read and index 50 joins the templates asked for.
    status22_ = value >= 1;
    LogSlowCall("IsTFTMachine");
    return true;
}

// connected_ goes false first, so that a live check running further up the stack sees it: its
// reading loop stops and mTicker_Elapsed starts no new interval. The connection isn't touched once
// the control is gone.
void Kx7Clock::Disconnect() {
    connected_ = false;
    if (connection_ && ControlAlive()) connection_->Disconnect();
    if (mTicker_) {
        mTicker_->Stop();
        // Inside its own tick the ticker goes when the tick has ended.
        if (!inTick_) mTicker_.reset();
    }
}

// Closing the link and unsubscribing both need zk_, so it is cleared after them. A second Dispose
// finds no control and sends nothing; from then on Zk() throws.
void Kx7Clock::Dispose() {
    Disconnect();
    if (ControlAlive()) zk_->AttendanceEvent.Disconnect(eventSubscription_);
    zk_ = nullptr;
    listener_ = nullptr;
    disposed_ = true;
}

// Fetches the code the control kept from its last call, so ask before making another one. A code
// outside the table keeps its number in the text: 7 gives "Unexpected Error Code '7'".
std::string Kx7Clock::GetLastError() {
    int32_t code = 0;
    Zk().ReadLastError(code);
    switch (code) {
        case sdk::IZkemSdk::kLinkRefused: return "Connection refused";
        case sdk::IZkemSdk::kNoAnswer: return "No answer (time-out)";
        case -100: return "Operation failed or data not exist";
        case -10: return "Transmitted data length is incorrect";
        case -5: return "Data already exists";
        case -4: return "Space is not enough";
        case -3: return "Error size";
        case -2: return "Error in file read/write";
        case -1: return "SDK is not initialized and needs to be reconnected";
        case 0: return "Data not found or data repeated";
        case 1: return "Operation is correct";
        case 4: return "Parameter is incorrect";
        case 101: return "Error in allocating buffer";
        default: return classlib::CompositeFormat("Unexpected Error Code '{0}'", code);
    }
}

std::string Kx7Clock::Target() const {
    if (!connection_) throw classlib::InvalidOperationException("The clock " + name_ + " has no connection.");
    return connection_->Target();
}

std::string Kx7Clock::ConnectFailure() {
    return (connection_ ? connection_->Target() + ": " : std::string()) + GetLastError();
}

// 0 stands for no work code and gives an empty text; 12 gives "12".
std::string Kx7Clock::WorkCode() const { return workCode_ == 0 ? std::string() : std::to_string(workCode_); }

// --- attendance log ---

bool Kx7Clock::BeginRead() {
    // The counter, the list and the flag of the previous reading are reset here, so a reading must
    // start with this call. The flag starts true, and Read takes it back at the record limit.
    readComplete_ = true;
    recordsRead_ = 0;
    punchesRead_.clear();
    NoteCallStart();
    const bool ok = Zk().ReadGeneralLogData(device_);
    LogSlowCall("ReadGeneralLogData", kSlowLogReadSeconds);
    return ok;
}

// Delivers a record of either log format in the same out parameters. The TFT call gives the badge
// as text, which is converted only after success; on failure badge keeps the caller's value.
bool Kx7Clock::ReadNextLogRecord(int32_t& badge, int32_t& verify, int32_t& inOut, int32_t& year, int32_t& month,
                                 int32_t& day, int32_t& hour, int32_t& minute, int32_t& second,
                                 int32_t& workCode) {
    NoteCallStart();
    if (tft_) {
        std::string badgeText;
        const bool ok = Zk().SSR_GetGeneralLogData(device_, badgeText, verify, inOut, year, month, day, hour,
                                                   minute, second, workCode);
        if (ok) badge = classlib::CLng(Variant(badgeText));
        LogSlowCall("SSR_GetGeneralLogData");
        return ok;
    }
    int32_t reserved = 0;
    const bool ok = Zk().GetGeneralExtLogData(device_, badge, verify, inOut, year, month, day, hour, minute,
                                              second, workCode, reserved);
    LogSlowCall("GetGeneralExtLogData");
    return ok;
}

// Advances to the next new punch and returns true with the current-punch fields describing it.
// Rejected records are passed over inside the loop, so the caller sees accepted punches only.
// False means that the control gave no further record or that the limit was reached.
bool Kx7Clock::Read(bool includeSeconds) {
    static const OleDate kNoDate = classlib::DateTimeSerial(2000, 1, 1, 0, 0, 0);
    for (;;) {
        if (recordsRead_ >= kMaxLogRecords) {
            // A clock that never says "no more": stop, and keep its log.
            if (readComplete_) {
                // Lowered once per reading: a further Read finds it false and returns without
                // logging the same again, and ClearGLog refuses until BeginRead sets it anew.
                readComplete_ = false;
                const std::string text = classlib::CompositeFormat(
                    "Clock: {0}, reading stopped after {1} records; the log is not cleared.", name_,
                    kMaxLogRecords);
                Globals::WriteEventLog("Attendance Log Incomplete", text);
                Globals::WriteClockDebugLog(name_, text);
            }
            return false;
        }
        int32_t badge = 0, verify = 0, inOut = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0,
                second = 0, workCode = 0;
        if (!ReadNextLogRecord(badge, verify, inOut, year, month, day, hour, minute, second, workCode))
            return false;
        // Counted before the filters below, because CheckReceivedPunches compares this figure with
        // the clock's own count, which includes the records skipped here.
        ++recordsRead_;
        Globals::WriteClockDebugLog(name_,
                                    "Device #{0}, Clock ID:{1}, Mode:{2}, Status: {3}, Year: {4}, "
                                    "Month: {5}, Day: {6}, Hour: {7}, Minute: {8}, Second: {9}, WorkCode: {10}",
                                    device_, badge, verify, inOut, year, month, day, hour, minute, second,
                                    workCode);
        if (!tft_ && inOut == 7) continue;
        moment_ = classlib::DateTimeSerial(year, month, day, hour, minute, second);
        // The duplicate filter compares timestamp_, which may lack the seconds, while moment_
        // keeps them. A punch at 08:15:42 read without includeSeconds has timestamp_ 08:15:00 and
        // moment_ 08:15:42.
        timestamp_ = classlib::DateTimeSerial(year, month, day, hour, minute, includeSeconds ? second : 0);
        badgeId_ = badge;
        inOut_ = inOut;
        workCode_ = workCode;
        Globals::WriteClockDebugLog(name_, "(B&W) Parsed PunchLog - Badge: {0}, TimeStamp: {1}, Status: {2}, "
                                           "WorkCode: {3}",
                                    badgeId_, timestamp_, inOut_, workCode_);
        // Badge 0 or midnight of 1 January 2000 is taken as no punch. Without includeSeconds the
        // whole first minute of that day is dropped, since 00:00:30 has become 00:00:00.
        if (badgeId_ == 0 || timestamp_ == kNoDate) continue;
        // Noted ahead of the two checks, so the list also holds punches that are then rejected as
        // stored or duplicate.
        punchesRead_.push_back({badgeId_, moment_});
        // Stored before the filter takes it: a check that fails leaves the filter as it was.
        if (IsStored() || IsDuplicate()) continue;
        if (listener_) listener_->ReceivedPunch(*this);
        return true;
    }
}

// More than a question: the filter takes the punch while it looks, so ask once per punch.
bool Kx7Clock::IsDuplicate() {
    if (!duplicates_.FindDuplicate(badgeId_, timestamp_)) return false;
    Globals::WriteEventLog("Duplicate Punch", classlib::CompositeFormat("Clock: {0}, BadgeID: {1}, TimeStamp: {2}",
                                                                      name_, badgeId_, timestamp_));
    return true;
}

// Without a storedCheck_ no punch counts as stored, and the duplicate filter decides alone. The
// log entry names moment_, with seconds, not the possibly shortened timestamp_.
bool Kx7Clock::IsStored() {
    if (!storedCheck_ || !storedCheck_(*this)) return false;
    Globals::WriteEventLog("Duplicate Punch",
                           classlib::CompositeFormat("Clock: {0}, BadgeID: {1}, TimeStamp: {2}; taken already (stored, "
                                                     "or kept in BADPUNCH.TXT)",
                                                     name_, badgeId_, moment_));
    return true;
}

bool Kx7Clock::EndRead() { return ClearGLog(); }

// Erases the clock's log unless the last reading was cut off at the limit, when records not yet
// read would be lost. The live check also comes here without a reading of its own, when the counts
// match.
bool Kx7Clock::ClearGLog() {
    if (!readComplete_) {
        Globals::WriteClockDebugLog(name_, "Attendance log not cleared: the last reading was incomplete.");
        return false;
    }
    NoteCallStart();
    const bool cleared = Zk().ClearGLog(device_);
    LogSlowCall("ClearGLog");
    if (!cleared) Globals::WriteClockDebugLog(name_, "ClearGLog failed: {0}", GetLastError());
    return cleared;
}

// The rule of ClearGLog with its own flag: ReadSupervisorLog sets it and takes it back at a stop
// or at the limit, GetEnrollments at a later stop. Entries whose users weren't stored thus stay on
// the clock.
bool Kx7Clock::ClearSLog() {
    if (!supervisorReadComplete_) {
        Globals::WriteClockDebugLog(name_, "Supervisor log not cleared: the last reading was incomplete.");
        return false;
    }
    NoteCallStart();
    const bool ok = Zk().ClearSLog(device_);
    LogSlowCall("ClearSLog");
    return ok;
}

// --- settings ---

void Kx7Clock::SetTime(OleDate time) {
    NoteCallStart();
    Zk().SetDeviceTime2(device_, classlib::Year(time), classlib::Month(time), classlib::Day(time),
                        classlib::Hour(time), classlib::Minute(time), classlib::Second(time));
    LogSlowCall("SetDeviceTime2");
}

void Kx7Clock::ClearAdmin() {
    NoteCallStart();
    Zk().ClearAdministrators(device_);
    LogSlowCall("ClearAdministrators");
}

void Kx7Clock::SetDeviceInfo(int16_t item, int16_t value) {
    NoteCallStart();
    Zk().SetDeviceInfo(device_, item, value);
    LogSlowCall("SetDeviceInfo");
}

void Kx7Clock::RequirePunchType(bool required) {
    NoteCallStart();
    Zk().SetSysOption(device_, "~MustChoiceInOut", required ? "1" : "0");
    LogSlowCall("SetSysOption");
}

void Kx7Clock::UseLongID(int32_t width) {
    NoteCallStart();
    // A width below 6 is always written as 5, so asking for 4 gives 5. From 6 up the extended
    // format is switched on before the width is written: 9 gives ~ExtendFmt 1, then ~PIN2Width 9.
    if (width < 6) {
        Zk().SetSysOption(device_, "~PIN2Width", "5");
        // Only a clock that still has its default options and no punches.
        std::string wcfo, pinWidth;
        NoteCallStart();
        const bool readWcfo = Zk().GetSysOption(device_, "~WCFO", wcfo);
        LogSlowCall("GetSysOption");
        NoteCallStart();
        const bool readWidth = Zk().GetSysOption(device_, "~PIN2Width", pinWidth);
        LogSlowCall("GetSysOption");
        const int32_t records = GetDeviceStatus(6);
        if (readWcfo && wcfo == "0" && readWidth && pinWidth == "5" && records == 0) {
            NoteCallStart();
            Zk().SetSysOption(device_, "~ExtendFmt", "0");
        }
    } else {
        Zk().SetSysOption(device_, "~ExtendFmt", "1");
        Zk().SetSysOption(device_, "~PIN2Width", std::to_string(width));
    }
    LogSlowCall("SetSysOption");
}

// --- queries ---

int32_t Kx7Clock::GetDeviceStatus(int32_t status) {
    int32_t value = 0;
    NoteCallStart();
    if (!Zk().GetDeviceStatus(device_, status, value)) return 0;
    LogSlowCall("GetDeviceStatus");
    return value;
}

// A failed query gives -1 to keep it apart from state 0, which IsIdle takes as idle.
int32_t Kx7Clock::QueryState() {
    int32_t state = 0;
    return Zk().QueryState(state) ? state : -1;
}

bool Kx7Clock::IsIdle() {
    const int32_t first = QueryState();
    const int32_t second = QueryState();
    return first == 0 || second == 2;
}

// Goes beyond the first line only while the option reads "1". Once "0" has been written, the next
// call leaves at once, so the clock isn't restarted at each visit. The restart breaks the link,
// hence the wait and the new Connect.
void Kx7Clock::DisableEndCommBeep() {
    std::string option;
    if (!Zk().GetSysOption(device_, "EnableCommEndBeep", option) || option != "1") return;
    Zk().SetSysOption(device_, "EnableCommEndBeep", "0");
    Zk().RestartDevice(device_);
    // The clock is off the line while it restarts; the window stays served meanwhile, and the
    // wait ends as soon as hosting ends or the program closes.
    events::WaitUntil([this] { return Stopped() || SessionState::mUnloading; },
                      std::chrono::milliseconds(kRestartWaitMs));
    // The wait ends at its time limit as well as on a stop, so the conditions are asked again: no
    // new link is made when hosting has ended or the program is closing.
    if (Stopped() || SessionState::mUnloading) return;
    Connect();
}

std::string Kx7Clock::ReadTimeZone(int32_t index) {
    std::string zone;
    return Zk().ReadTimeZone(device_, index, zone) ? zone : std::string();
}

bool Kx7Clock::SetTimeZone(int32_t index, const std::string& zone) {
    return Zk().WriteTimeZone(device_, index, zone);
}

void Kx7Clock::EnableDevice() {
    NoteCallStart();
    Zk().EnableDevice(device_, true);
    LogSlowCall("EnableDevice");
}

void Kx7Clock::DisableDevice() {
    NoteCallStart();
    Zk().DisableDevice(device_, kDisableSeconds);
    LogSlowCall("DisableDevice");
}

// Only whether the clock answers counts here; the code itself is dropped.
bool Kx7Clock::HasProductCode() {
    std::string code;
    NoteCallStart();
    if (!Zk().GetProductCode(device_, code)) return false;
    LogSlowCall("GetProductCode");
    return true;
}

// --- live events ---

bool Kx7Clock::RegisterEvents() {
    NoteCallStart();
    const bool ok = Zk().RegEvent(device_, kAllEvents);
    // The ticker is made only when the control accepted the registration. eventsRegistered_ goes
    // true last, and HandleAttendanceEvent ignores events until then, so no punch is counted
    // before there is a ticker to check it.
    if (ok) {
        mTicker_ = std::make_unique<events::Timer>(kTickerIntervalMs);
        mTicker_->Elapsed.Connect([this] { mTicker_Elapsed(); });
        mTicker_->Start();
        eventsRegistered_ = true;
    }
    LogSlowCall("RegEvent");
    return ok;
}

bool Kx7Clock::CountsMatch() { return CountsMatch(GetDeviceStatus(6)); }

// Compares the clock's count with the punches counted live since the last tick.
// CheckReceivedPunches passes the figure in, so that this comparison and its later test on the
// records read use the same one.
bool Kx7Clock::CountsMatch(int32_t onClock) {
    if (onClock == eventPunchCount_) return true;
    Globals::WriteClockDebugLog(name_, "Received Transactions: {0}, Clock Transaction Count: {1}", eventPunchCount_,
                                onClock);
    return false;
}

// Puts a live punch into the fields Read fills, so the listener needn't care which way it came.
// Only the duplicate filter is asked, not storedCheck_. A duplicate isn't counted; if the clock
// logged it too, the counts differ at the next tick and the log is read.
void Kx7Clock::HandleAttendanceEvent(const sdk::ZkAttendance& punch) {
    if (!eventsRegistered_) return;
    badgeId_ = Globals::ToLongOrZero(Variant(punch.badge), true);
    inOut_ = punch.inOut;
    const bool seconds = ClockAssignments::Instance().IncludeSeconds(name_);
    moment_ = classlib::DateTimeSerial(punch.year, punch.month, punch.day, punch.hour, punch.minute, punch.second);
    timestamp_ = classlib::DateTimeSerial(punch.year, punch.month, punch.day, punch.hour, punch.minute,
                                          seconds ? punch.second : 0);
    workCode_ = punch.workCode;
    if (!IsDuplicate()) {
        if (listener_) listener_->ReceivedPunch(*this);
        punchesReceived_ = true;
        // Tested before the increment, because overflow of a signed integer is undefined in C++.
        // Error 6 is Visual Basic's "Overflow".
        if (eventPunchCount_ == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
        ++eventPunchCount_;
    }
    // A full interval after the last punch.
    RestartTicker();
}

// Stop and Start together begin a full new interval. Without a ticker, before RegisterEvents or
// after Disconnect, there is nothing to restart.
void Kx7Clock::RestartTicker() {
    if (!mTicker_) return;
    mTicker_->Stop();
    mTicker_->Start();
}

// Runs one live check per tick. Errors are logged and go no further, so a failed check doesn't
// prevent the enabling below or the next interval. inTick_ tells Disconnect to stop the ticker but
// leave the object in place while the check is running.
void Kx7Clock::mTicker_Elapsed() {
    inTick_ = true;
    try {
        CheckReceivedPunches();
    } catch (const std::exception& error) {
        // The clock is enabled again and the checks go on.
        Globals::WriteEventLog("Live Punch Check Error", "Clock: " + name_ + ", " + error.what());
        Globals::WriteClockDebugLog(name_, std::string("Live punch check failed: ") + error.what());
    }
    inTick_ = false;
    // Counting starts afresh after each tick. If 3 punches matched but clearing failed, one more
    // punch makes the next check compare 1 with 4, and the log is read again.
    eventPunchCount_ = 0;
    // Disconnected during the tick (its listener dropped the clock): no more ticks.
    if (disposed_ || !connected_) {
        mTicker_.reset();
        return;
    }
    try {
        // Takes back the DisableDevice of the check, also when the check ended in an error, and
        // registers for events again before the next interval begins.
        EnableDevice();
        NoteCallStart();
        Zk().RegEvent(device_, kAllEvents);
        LogSlowCall("RegEvent");
    } catch (const std::exception& error) {
        Globals::WriteEventLog("Live Punch Check Error", "Clock: " + name_ + ", " + error.what());
    }
    RestartTicker();
}

// Returns at once when no live punch is waiting for a check; the clock is then neither disabled
// nor counted, and AutoPolled isn't reported.
void Kx7Clock::CheckReceivedPunches() {
    if (!punchesReceived_) return;
    // Disabled before counting: a punch made between the count and the clearing would be erased
    // without having been read.
    DisableDevice();
    const int32_t onClock = GetDeviceStatus(6);
    if (CountsMatch(onClock)) {
        // Only a match lowers the flag. After a mismatch it stays up, so the next tick checks
        // again even if no punch came in between.
        punchesReceived_ = false;
        Globals::WriteClockDebugLog(name_, "{0} Transactions Received, Clearing Clock Transaction Log",
                                    eventPunchCount_);
        ClearGLog();
    } else {
        Globals::WriteClockDebugLog(name_, "Transaction Count Mismatch, Re-Downloading recent Punches");
        if (BeginRead()) {
            const bool seconds = ClockAssignments::Instance().IncludeSeconds(name_);
            // The body is empty because Read itself reports accepted punches to the listener. The
            // listener may disconnect the clock while handling one, so connected_ is tested before
            // the next record is asked for.
            while (connected_ && Read(seconds)) {
            }
            // Cleared only when the reading took every record the clock counted.
            if (connected_ && readComplete_ && recordsRead_ >= onClock) {
                EndRead();
            } else if (connected_) {
                Globals::WriteEventLog("Attendance Log Kept",
                                       classlib::CompositeFormat("Clock: {0}, {1} records expected, {2} read; the log "
                                                                 "is not cleared.",
                                                                 name_, onClock, recordsRead_));
            }
        }
    }
    if (listener_) listener_->AutoPolled(*this);
}

// --- users and templates ---

std::shared_ptr<dao::Database> Kx7Clock::ClockDatabase() const {
    // A database held by the clock goes first; otherwise the current company's file is opened anew
    // at each call, so hold the result while working with it. Error 91 is Visual Basic's "Object
    // variable not set".
    if (clockDatabase_) return clockDatabase_;
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    return dao::Database::Open(Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb");
}

// Runs one control call between noting the start and logging, and passes its result through.
// Without a failLabel, success and failure are logged under the same label; an exception from the
// call skips the logging.
bool Kx7Clock::Timed(const std::string& label, const std::function<bool()>& call, const std::string& failLabel) {
    NoteCallStart();
    const bool ok = call();
    LogSlowCall(ok || failLabel.empty() ? label : failLabel);
    return ok;
}

// Takes the users named in the supervisor log to the task queue and then to the database. It
// doesn't clear the log: ClearSLog is a separate step and must follow this one, since it relies on
// the flag this reading leaves. A stopped reading comes back empty and ends here.
void Kx7Clock::ProcessSLog() {
    const Kx7EnrollmentList enrollments = GetEnrollments();
    if (enrollments.empty()) return;
    QueueNewEnrollments(enrollments);
    StoreEnrollments(enrollments);
}

void Kx7Clock::StoreEnrollments(const Kx7EnrollmentList& enrollments) {
    Kx7EnrollmentUpdater updater;
    updater.Init(ClockDatabase());
    updater.Update(enrollments);
}

// Works in three passes: the supervisor log names badges and fingers, ReadUserRecords adds
// password, privilege and card, and ReadTemplates fetches the finger data. The later passes only
// complete or remove what the first one listed, so their order is fixed.
Kx7EnrollmentList Kx7Clock::GetEnrollments() {
    Kx7EnrollmentList enrollments = ReadSupervisorLog();
    // A stop at the log's last record: read whole, and still not cleared now.
    if (Stopped()) {
        supervisorReadComplete_ = false;
        return {};
    }
    if (enrollments.empty()) return enrollments;
    status::Instance().show();
    try {
        ReadUserRecords(enrollments);
        ReadTemplates(enrollments, true);
    } catch (...) {
        // The status window must go on both ways out; the error itself is left to the caller.
        status::Unload();
        throw;
    }
    status::Unload();
    if (Stopped()) {
        // Read in part: nothing of it is stored, and the log stays for the next visit.
        supervisorReadComplete_ = false;
        return {};
    }
    return enrollments;
}

void Kx7Clock::ImportAllTemplates() {
    const Kx7EnrollmentList enrollments = ReadClockEnrollments();
    if (enrollments.empty()) return;
    QueueNewEnrollments(enrollments);
    StoreEnrollments(enrollments);
}

// Users and fingers the clock didn't deliver have been removed by now, so an enrollment with
// neither password nor template has nothing to send and gets no task. A card entry counts as a
// template here.
void Kx7Clock::QueueNewEnrollments(const Kx7EnrollmentList& enrollments) {
    Kx7TaskManager manager;
    for (const Kx7Enrollment& enrollment : enrollments)
        if (!enrollment.Pass().empty() || !enrollment.Templates().empty())
            manager.CreateAddEmployee(enrollment.BadgeId(), id_);
}

// Writes the entries to the event log and gathers the users they name, one enrollment per badge.
// The finger templates are still empty; GetEnrollments has them filled afterwards.
Kx7EnrollmentList Kx7Clock::ReadSupervisorLog() {
    Kx7EnrollmentList enrollments;
    supervisorReadComplete_ = true;
    NoteCallStart();
    if (!Zk().ReadAllSLogData(device_)) return enrollments;
    LogSlowCall("ReadAllSLogData", kSlowLogReadSeconds);
    SupervisorRecord record;
    for (int64_t count = 0;; ++count) {
        if (Stopped()) {
            supervisorReadComplete_ = false;
            break;
        }
        if (count >= kMaxLogRecords) {
            supervisorReadComplete_ = false;
            const std::string text = classlib::CompositeFormat(
                "Clock: {0}, reading stopped after {1} records; the log is not cleared.", name_, kMaxLogRecords);
            Globals::WriteEventLog("Supervisor Log Incomplete", text);
            Globals::WriteClockDebugLog(name_, text);
            break;
        }
        if (!ReadNextSupervisorRecord(record)) break;
        Globals::WriteEventLog(
            classlib::CompositeFormat("{0} - Supervisor Log Entry: {1:d} {2:t}", name_, record.time, record.time),
            classlib::CompositeFormat("Sup: {0}, EventID: {1}, Param1: {2}, Param2: {3}, Param3: {4}, Param4: {5}",
                                      record.sup, record.eventId, record.param1, record.param2, record.param3,
                                      record.param4));
        if (record.eventId == 6) {
            // param1 is the badge and param3 the finger index. An entry with 42 and 3 gives badge
            // 42 an empty template 3, which ReadTemplates later fills or removes.
            GetOrAddEnrollment(enrollments, record.param1, false).AddTemplate("", record.param3);
        } else if (record.eventId == 7 || record.eventId == 30) {
            // The card number isn't taken from the entry but asked from the user's record. Index
            // -1 marks the result as a card, which ReadTemplates passes over and LoadEmployees
            // doesn't send as a finger.
            const int32_t card = ReadUserCard(record.param1);
            GetOrAddEnrollment(enrollments, record.param1, false).AddTemplate(std::to_string(card), -1);
        }
    }
    return enrollments;
}

// Brings both log formats into one SupervisorRecord. With status22_ set it yields no record, and
// ReadSupervisorLog then returns an empty list.
bool Kx7Clock::ReadNextSupervisorRecord(SupervisorRecord& record) {
    if (status22_) return false;
    int32_t number = 0;
    if (tft_) {
        std::string admin, user, time;
        const bool ok = Timed("SSR_GetSuperLogData", [&] {
            return Zk().SSR_GetSuperLogData(device_, number, admin, user, record.eventId, time, record.param2,
                                            record.param3, record.param4);
        });
        if (!ok) return false;
        // Val reads leading digits and gives 0 for text that has none, so an entry without a
        // numeric user ends with param1 0 instead of an error.
        record.sup = static_cast<int32_t>(classlib::Val(admin));
        record.param1 = static_cast<int32_t>(classlib::Val(user));
        record.time = classlib::CDate(Variant(time));
        return true;
    }
    int32_t year = 0, month = 0, day = 0, second = 0, minute = 0, hour = 0;
    const bool ok = Timed("GetSuperLogData2", [&] {
        // Mind the order of the arguments: param4 comes before param1, and the second before
        // minute and hour.
        return Zk().GetSuperLogData2(device_, number, record.sup, record.param4, record.param1, record.param2,
                                     record.eventId, record.param3, year, month, day, second, minute, hour);
    });
    if (!ok) return false;
    record.time = classlib::DateTimeSerial(year, month, day, hour, minute, second);
    // An entry without a badge has no user to enroll. Event 0 matches neither case in
    // ReadSupervisorLog, so the entry is logged but adds no enrollment for badge 0.
    if (record.param1 == 0) record.eventId = 0;
    return true;
}

// Keeps one enrollment per badge, so two entries for badge 42 meet in the same object. With
// withFingers a new one starts with empty templates as a list of what to ask the clock for. Use
// the returned reference at once; don't hold it across a further addition.
Kx7Enrollment& Kx7Clock::GetOrAddEnrollment(Kx7EnrollmentList& enrollments, int32_t badge, bool withFingers) {
    if (Kx7Enrollment* found = enrollments.Find(badge)) return *found;
    Kx7Enrollment enrollment;
    enrollment.Init(badge, 0, "", 0, "");
    if (withFingers) {
        for (int32_t finger = 1; finger <= 9; ++finger) enrollment.AddTemplate("", finger);
        if (status22_) enrollment.AddTemplate("", 50);
    }
    return enrollments.Add(std::move(enrollment));
}

bool Kx7Clock::ReadUserInfo(int32_t badge, UserInfo& user, bool withFailLabel) {
    const std::string label = tft_ ? "SSR_GetUserInfo" : "GetUserInfo";
    return Timed(
        label,
        [&] {
            return tft_ ? Zk().SSR_GetUserInfo(device_, std::to_string(badge), user.name, user.password,
                                               user.privilege, user.enabled)
                        : Zk().GetUserInfo(device_, badge, user.name, user.password, user.privilege, user.enabled);
        },
        withFailLabel ? label + " (Fail)" : "");
}

// The control gives the card of the user it read last, so ReadUserInfo has to come directly before
// CardNumber. A user that can't be read gives 0, the value ReadUserRecords treats as no card.
int32_t Kx7Clock::ReadUserCard(int32_t badge) {
    UserInfo user;
    if (!ReadUserInfo(badge, user, false)) return 0;
    int32_t card = 0;
    Timed("CardNumber", [&] {
        card = Zk().CardNumber(0);
        return true;
    });
    return card;
}

void Kx7Clock::ReadUserRecords(Kx7EnrollmentList& enrollments) {
    // Badges that couldn't be read are collected and removed after the loop, because taking them
    // out of the list while walking through it would upset the iteration.
    std::vector<int32_t> unread;
    for (Kx7Enrollment& enrollment : enrollments) {
        if (Stopped()) return;
        UserInfo user;
        if (!ReadUserInfo(enrollment.BadgeId(), user, true)) {
            unread.push_back(enrollment.BadgeId());
            continue;
        }
        const int32_t card = Zk().CardNumber(0);
        // A 0 leaves the proximity number the enrollment already has instead of overwriting it.
        if (card != 0) enrollment.SetProximityID(card);
        enrollment.SetPrivilege(user.privilege);
        enrollment.SetPass(user.password);
    }
    for (int32_t badge : unread) enrollments.Remove(badge);
}

// Fills the templates the enrollments list and removes those the clock doesn't deliver. A stop
// leaves the rest unfilled, which is why GetEnrollments discards the whole list afterwards.
void Kx7Clock::ReadTemplates(Kx7EnrollmentList& enrollments, bool withProgress) {
    for (Kx7Enrollment& enrollment : enrollments) {
        if (Stopped()) return;
        const int32_t badge = enrollment.BadgeId();
        const std::string badgeText = std::to_string(badge);
        if (withProgress) {
            status::Instance().DisplayString("Reading Template: " + badgeText);
            // Lets the window serve its messages, so a stop can arrive here; it is noticed at the
            // next enrollment.
            events::DoEvents();
        }
        std::vector<int32_t> missing;
        for (Kx7Template& t : enrollment.Templates()) {
            const int32_t index = t.FingerIndex();
            std::string text;
            int32_t length = 0;
            bool ok = false;
            if (index >= 0 && index <= 9) {
                if (tft_) {
                    int32_t flag = 1;
                    ok = Timed("GetUserTmpExStr",
                               [&] { return Zk().GetUserTmpExStr(device_, badgeText, index, flag, text, length); },
                               "GetUserTmpExStr (Fail)");
                } else {
                    ok = Timed("GetUserTmpStr", [&] { return Zk().GetUserTmpStr(device_, badge, index, text, length); },
                               "GetUserTmpStr (Fail)");
                }
            } else if (index == 50) {
                ok = Zk().ReadIndex50Template(device_, badgeText, 50, text, length);
            } else {
                continue;
            }
            if (ok) {
                // Keeps only the reported length: 500 reported for a text of 600 characters keeps
                // the first 500. Without max, a length of -1 would turn into a huge size_t and
                // keep the whole text.
                t.SetTemplate(text.substr(0, static_cast<size_t>(std::max(length, 0))));
            } else {
                missing.push_back(index);
            }
        }
        for (int32_t index : missing) enrollment.RemoveTemplate(index);
    }
}

// Has the control fetch the user list and resets the count NextUser holds against its limit, so it
// must come before the first NextUser of a reading.
bool Kx7Clock::StartUserRead(bool timed) {
    usersRead_ = 0;
    if (!timed) return Zk().ReadAllUserID(device_);
    NoteCallStart();
    const bool ok = Zk().ReadAllUserID(device_);
    LogSlowCall(ok ? "ReadAllUserID" : "ReadAllUserID(Fail)");
    return ok;
}

// Gives one user per call and false at the end of the list, on a failure or at the limit, so
// callers simply loop until false. usersRead_ counts only the users delivered.
bool Kx7Clock::NextUser(UserInfo& user, bool timed) {
    if (usersRead_ >= kMaxUsers) {
        // A clock whose user list never ends: stop there.
        Globals::WriteEventLog("User List Incomplete",
                               classlib::CompositeFormat("Clock: {0}, reading stopped after {1} users.", name_, kMaxUsers));
        return false;
    }
    bool ok = false;
    if (tft_) {
        std::string badgeText;
        const auto call = [&] {
            return Zk().SSR_GetAllUserInfo(device_, badgeText, user.name, user.password, user.privilege, user.enabled);
        };
        ok = timed ? Timed("SSR_GetAllUserInfo", call) : call();
        if (ok) user.badge = classlib::CLng(Variant(badgeText));
    } else {
        const auto call = [&] {
            return Zk().GetAllUserInfo(device_, user.badge, user.name, user.password, user.privilege, user.enabled);
        };
        ok = timed ? Timed("GetAllUserInfo", call) : call();
    }
    if (ok) ++usersRead_;
    return ok;
}

// An empty optional means the clock refused the list, an empty vector that it has no users;
// ReadUserList makes no difference between them. The list is complete before the caller starts to
// change or delete users, so that doesn't disturb the reading.
std::optional<std::vector<int32_t>> Kx7Clock::ReadBadges(bool timedStart, bool timedNext) {
    if (!StartUserRead(timedStart)) return std::nullopt;
    std::vector<int32_t> badges;
    UserInfo user;
    while (NextUser(user, timedNext)) badges.push_back(user.badge);
    return badges;
}

std::vector<int32_t> Kx7Clock::ReadUserList() { return ReadBadges(false, false).value_or(std::vector<int32_t>()); }

Kx7EnrollmentList Kx7Clock::ReadAllUsers() {
    Kx7EnrollmentList enrollments;
    if (!StartUserRead(true)) return enrollments;
    Timed("ReadAllTemplate", [&] { return Zk().ReadAllTemplate(device_); });
    UserInfo user;
    while (NextUser(user, true)) {
        status::Instance().DisplayString("Reading User Record: " + std::to_string(user.badge));
        // Adds the badge with its empty templates, of which ReadTemplates keeps only those the
        // clock has. It also makes sure that Find below has an entry to return.
        GetOrAddEnrollment(enrollments, user.badge, true);
        const int32_t card = ReadUserCard(user.badge);
        enrollments.Find(user.badge)->AddTemplate(std::to_string(card), -1);
    }
    return enrollments;
}

Kx7EnrollmentList Kx7Clock::ReadClockEnrollments() {
    Kx7EnrollmentList enrollments = ReadAllUsers();
    if (!enrollments.empty()) {
        ReadUserRecords(enrollments);
        ReadTemplates(enrollments, true);
    }
    return enrollments;
}

// A probe: opening ClockTasks succeeds only if the database can be opened and has that table. Any
// exception, including the one for a missing company, means no.
bool Kx7Clock::EnableCommands() {
    try {
        ClockDatabase()->OpenRecordset("ClockTasks");
        return true;
    } catch (...) {
        return false;
    }
}

void Kx7Clock::ProcessCommands() { Kx7TaskManager().ProcessTasks(*this); }

// Writes card number, user record, verify type and templates, in that order for each user. If the
// user record is refused, the rest of that user is skipped and the next one follows.
void Kx7Clock::LoadEmployees(const Kx7EnrollmentList& enrollments) {
    const ClockAssignments& assignments = ClockAssignments::Instance();
    const int32_t verifyType = assignments.GetVerifyType(name_);
    const bool useVerifyType = assignments.UseVerifyType(name_);
    const std::string nul(1, '\0');
    for (const Kx7Enrollment& enrollment : enrollments) {
        if (Stopped()) return;
        const int32_t badge = enrollment.BadgeId();
        const std::string badgeText = std::to_string(badge);
        status::Instance().DisplayString("Loading Template: " + badgeText);
        events::DoEvents();
        // The user calls below have no argument for the card, so its number must already be in the
        // control when they run.
        if (enrollment.ProximityID() != 0) Timed("CardNumber", [&] {
                Zk().SetCardNumber(0, enrollment.ProximityID());
                return true;
            });
        if (tft_) {
            if (!Timed("SSR_SetUserInfo", [&] {
                    return Zk().SSR_SetUserInfo(device_, badgeText, "", enrollment.Pass(), enrollment.Privilege(), true);
                }, "SSR_SetUserInfo(Fail)"))
                continue;
            // The two kinds of clock accept different verify types, and others are left unsent:
            // 130 goes to both, 0 only to a TFT clock, 5 only to the others.
            if (useVerifyType && (verifyType == 0 || (verifyType >= 128 && verifyType <= 142)))
                Zk().SetUserVerifyType(device_, badge, verifyType, nul);
            // A card entry with index -1 fits neither branch and isn't sent as a template.
            for (const Kx7Template& t : enrollment.Templates()) {
                const int32_t index = t.FingerIndex();
                if (index >= 0 && index <= 9) {
                    Timed("SetUserTmpExStr",
                          [&] { return Zk().SetUserTmpExStr(device_, badgeText, index, 1, t.Template()); });
                } else if (index == 50) {
                    Zk().WriteIndex50Template(device_, badgeText, 50, t.Template(),
                                              static_cast<int32_t>(t.Template().size()));
                }
            }
        } else {
            if (!Timed("SetUserInfo", [&] {
                    return Zk().SetUserInfo(device_, badge, "", enrollment.Pass(), enrollment.Privilege(), true);
                }, "SetUserInfo(Fail)"))
                continue;
            if (useVerifyType && ((verifyType >= 1 && verifyType <= 15) || (verifyType >= 129 && verifyType <= 134)))
                Zk().SetUserVerifyType(device_, badge, verifyType, nul);
            for (const Kx7Template& t : enrollment.Templates())
                if (t.FingerIndex() >= 0)
                    Timed("SetUserTmpStr",
                          [&] { return Zk().SetUserTmpStr(device_, badge, t.FingerIndex(), t.Template()); });
        }
    }
    // Called once after the last user, not per user; a stop leaves the method before it.
    Timed("RefreshData", [&] { return Zk().RefreshData(device_); });
}

void Kx7Clock::RemoveEmployee(int32_t badge) { DeleteUser(badge); }

// TFT clocks take the badge once as text, the others twice as a number. A refusal isn't reported
// to the caller, and RefreshData follows either way.
void Kx7Clock::DeleteUser(int32_t badge) {
    NoteCallStart();
    const bool ok = tft_ ? Zk().SSR_DeleteEnrollData(device_, std::to_string(badge), 12)
                         : Zk().DeleteEnrollData(device_, badge, badge, 12);
    if (ok) LogSlowCall(tft_ ? "SSR_DeleteEnrollData" : "DeleteEnrollData");
    Zk().RefreshData(device_);
}

void Kx7Clock::RemoveAllTemplates() {
    const auto badges = ReadBadges(false, true);
    if (!badges) return;
    for (int32_t badge : *badges) RemoveEmployee(badge);
}

// The keys are the card ids as text, and AssignEmployeeNames looks them up with the plain decimal
// badge: "42" is found for badge 42, "0042" is not. A database error ends the collecting, and the
// names gathered so far are returned.
std::map<std::string, std::string> Kx7Clock::LoadEmployeeNames() {
    std::map<std::string, std::string> names;
    try {
        auto database = ClockDatabase();
        auto rows = database->OpenRecordset("Employee Table", dao::RecordsetType::Dynaset);
        for (; !rows->Eof(); rows->MoveNext()) {
            const std::string card = classlib::CStr(rows->Field("Card Id"));
            // A repeated card id ends the collecting, as any error does.
            if (!names.emplace(card, rows->Field("Name").IsNull() ? "" : classlib::CStr(rows->Field("Name"))).second)
                break;
        }
    } catch (const std::exception&) {
    }
    return names;
}

void Kx7Clock::AssignEmployeeNames() {
    const std::map<std::string, std::string> names = LoadEmployeeNames();
    // Without names nothing may be written: the loop below gives users it finds no name for an
    // empty one, so a failed database read would blank the names on the clock.
    if (names.empty() || !StartUserRead(false)) return;
    // Each user's card text is read right after the user.
    std::vector<std::pair<UserInfo, std::string>> users;
    UserInfo user;
    while (NextUser(user, false)) {
        std::string cardText;
        if (!Zk().ReadCardText(cardText)) cardText.clear();
        users.emplace_back(user, cardText);
    }
    for (const auto& [u, cardText] : users) {
        const int32_t card = Globals::ToLongOrZero(Variant(cardText), true);
        const auto found = names.find(std::to_string(u.badge));
        // The name is trimmed first and then cut to 24 characters, so leading blanks don't use up
        // the space.
        const std::string name = found == names.end() ? "" : classlib::Strings::Trim(found->second).substr(0, 24);
        // As in LoadEmployees, the card has to be in the control before the user is written.
        // Password, privilege and enabled go back as they were read, so that only the name
        // changes.
        if (card != 0) Zk().WriteCardText(cardText);
        if (tft_) {
            Zk().SSR_SetUserInfo(device_, std::to_string(u.badge), name, u.password, u.privilege, u.enabled);
        } else {
            Zk().SetUserInfo(device_, u.badge, name, u.password, u.privilege, u.enabled);
        }
    }
}

// Badges in keep are left alone; any other badge without an entry in zones gets an empty text.
// With users 5, 6 and 7 on the clock, 5 in zones and 7 in keep, 5 gets its zones, 6 the empty
// text, and 7 stays as it is.
void Kx7Clock::UpdateEmployeeTimeZones(const std::map<std::string, std::string>& zones,
                                       const std::set<std::string>& keep) {
    const auto badges = ReadBadges(true, true);
    if (!badges) return;
    for (int32_t badge : *badges) {
        if (Stopped()) return;
        if (keep.count(std::to_string(badge))) continue;
        const auto found = zones.find(std::to_string(badge));
        Zk().WriteUserTimeZones(device_, badge, found == zones.end() ? std::string() : found->second);
    }
    Zk().RefreshData(device_);
}

// Runs the task on this clock at once instead of queueing it. No badge is given, since this kind
// isn't about a single user.
void Kx7Clock::RestoreAllTemplates() {
    Kx7Task task;
    task.Init(Kx7Task::LoadAllUsers, std::nullopt);
    task.ProcessTask(*this);
}

// The badges come from the clock itself, and the list is complete before the first task runs,
// because the tasks work on the same clock.
void Kx7Clock::BackupAllTemplates() {
    const auto badges = ReadBadges(true, true);
    if (!badges) return;
    for (int32_t badge : *badges) {
        // Kind 1 adds the user from the template store and deletes nothing.
        Kx7Task task;
        task.Init(Kx7Task::AddUser, badge);
        task.ProcessTask(*this);
    }
}

}  // namespace qv
