#include "fingerprint/Kx7Clock.h"

#include <limits>

#include "core/ClockAssignments.h"
#include "core/Globals.h"
#include "fingerprint/IKx7Connection.h"
#include "fingerprint/IKx7Listener.h"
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
constexpr int32_t kDisableSeconds = 15;
constexpr int32_t kAllEvents = 255;
}  // namespace

Kx7Clock::Kx7Clock() { duplicates_.SetThreshold(kDuplicateThreshold); }

Kx7Clock::~Kx7Clock() {
    if (zk_) zk_->AttendanceEvent.Disconnect(eventSubscription_);
}

void Kx7Clock::Init(std::shared_ptr<IKx7Connection> connection, const std::string& name, const std::string& id) {
    connection_ = std::move(connection);
    zk_ = &connection_->CZKEM();
    eventSubscription_ =
        zk_->AttendanceEvent.Connect([this](const sdk::ZkAttendance& punch) { HandleAttendanceEvent(punch); });
    device_ = connection_->DeviceNumber();
    name_ = classlib::Strings::TrimEnd(name, "\r\n");
    id_ = id;
}

// --- slow-call log ---

void Kx7Clock::NoteCallStart() { callStart_ = classlib::Now(); }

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
    if (!connection_->Connect()) return false;
    NoteCallStart();
    tft_ = zk_->IsTFTMachine(device_);
    int32_t value = 0;
    if (!zk_->GetDeviceStatus(device_, 22, value)) value = 0;
    status22_ = value >= 1;
    LogSlowCall("IsTFTMachine");
    return true;
}

void Kx7Clock::Disconnect() {
    if (connection_) connection_->Disconnect();
    if (mTicker_) {
        mTicker_->Stop();
        mTicker_.reset();
    }
}

void Kx7Clock::Dispose() {
    Disconnect();
    if (zk_) zk_->AttendanceEvent.Disconnect(eventSubscription_);
    zk_ = nullptr;
    listener_ = nullptr;
    disposed_ = true;
}

std::string Kx7Clock::GetLastError() {
    int32_t code = 0;
    zk_->ReadLastError(code);
    switch (code) {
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

std::string Kx7Clock::WorkCode() const { return workCode_ == 0 ? std::string() : std::to_string(workCode_); }

// --- attendance log ---

bool Kx7Clock::BeginRead() {
    readComplete_ = true;
    recordsRead_ = 0;
    NoteCallStart();
    const bool ok = zk_->ReadGeneralLogData(device_);
    LogSlowCall("ReadGeneralLogData", kSlowLogReadSeconds);
    return ok;
}

bool Kx7Clock::ReadNextLogRecord(int32_t& badge, int32_t& verify, int32_t& inOut, int32_t& year, int32_t& month,
                                 int32_t& day, int32_t& hour, int32_t& minute, int32_t& second,
                                 int32_t& workCode) {
    NoteCallStart();
    if (tft_) {
        std::string badgeText;
        const bool ok = zk_->SSR_GetGeneralLogData(device_, badgeText, verify, inOut, year, month, day, hour,
                                                   minute, second, workCode);
        if (ok) badge = classlib::CLng(Variant(badgeText));
        LogSlowCall("SSR_GetGeneralLogData");
        return ok;
    }
    int32_t reserved = 0;
    const bool ok = zk_->GetGeneralExtLogData(device_, badge, verify, inOut, year, month, day, hour, minute,
                                              second, workCode, reserved);
    LogSlowCall("GetGeneralExtLogData");
    return ok;
}

bool Kx7Clock::Read(bool includeSeconds) {
    static const OleDate kNoDate = classlib::DateTimeSerial(2000, 1, 1, 0, 0, 0);
    for (;;) {
        if (recordsRead_ >= kMaxLogRecords) {
            // A clock that never says "no more": stop, and keep its log.
            if (readComplete_) {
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
        ++recordsRead_;
        Globals::WriteClockDebugLog(name_,
                                    "Device #{0}, Clock ID:{1}, Mode:{2}, Status: {3}, Year: {4}, "
                                    "Month: {5}, Day: {6}, Hour: {7}, Minute: {8}, Second: {9}, WorkCode: {10}",
                                    device_, badge, verify, inOut, year, month, day, hour, minute, second,
                                    workCode);
        if (!tft_ && inOut == 7) continue;
        timestamp_ = classlib::DateTimeSerial(year, month, day, hour, minute, includeSeconds ? second : 0);
        badgeId_ = badge;
        inOut_ = inOut;
        workCode_ = workCode;
        Globals::WriteClockDebugLog(name_, "(B&W) Parsed PunchLog - Badge: {0}, TimeStamp: {1}, Status: {2}, "
                                           "WorkCode: {3}",
                                    badgeId_, timestamp_, inOut_, workCode_);
        if (badgeId_ == 0 || timestamp_ == kNoDate) continue;
        if (IsDuplicate()) continue;
        if (listener_) listener_->ReceivedPunch(*this);
        return true;
    }
}

bool Kx7Clock::IsDuplicate() {
    if (!duplicates_.FindDuplicate(badgeId_, timestamp_)) return false;
    Globals::WriteEventLog("Duplicate Punch", classlib::CompositeFormat("Clock: {0}, BadgeID: {1}, TimeStamp: {2}",
                                                                      name_, badgeId_, timestamp_));
    return true;
}

void Kx7Clock::EndRead() { ClearGLog(); }

void Kx7Clock::ClearGLog() {
    if (!readComplete_) {
        Globals::WriteClockDebugLog(name_, "Attendance log not cleared: the last reading was incomplete.");
        return;
    }
    NoteCallStart();
    zk_->ClearGLog(device_);
    LogSlowCall("ClearGLog");
}

bool Kx7Clock::ClearSLog() {
    NoteCallStart();
    const bool ok = zk_->ClearSLog(device_);
    LogSlowCall("ClearSLog");
    return ok;
}

// --- settings ---

void Kx7Clock::SetTime(OleDate time) {
    NoteCallStart();
    zk_->SetDeviceTime2(device_, classlib::Year(time), classlib::Month(time), classlib::Day(time),
                        classlib::Hour(time), classlib::Minute(time), classlib::Second(time));
    LogSlowCall("SetDeviceTime2");
}

void Kx7Clock::ClearAdmin() {
    NoteCallStart();
    zk_->ClearAdministrators(device_);
    LogSlowCall("ClearAdministrators");
}

void Kx7Clock::SetDeviceInfo(int16_t item, int16_t value) {
    NoteCallStart();
    zk_->SetDeviceInfo(device_, item, value);
    LogSlowCall("SetDeviceInfo");
}

void Kx7Clock::RequirePunchType(bool required) {
    NoteCallStart();
    zk_->SetSysOption(device_, "~MustChoiceInOut", required ? "1" : "0");
    LogSlowCall("SetSysOption");
}

void Kx7Clock::UseLongID(int32_t width) {
    NoteCallStart();
    if (width < 6) {
        zk_->SetSysOption(device_, "~PIN2Width", "5");
        // Only a clock that still has its default options and no punches.
        std::string wcfo, pinWidth;
        NoteCallStart();
        const bool readWcfo = zk_->GetSysOption(device_, "~WCFO", wcfo);
        LogSlowCall("GetSysOption");
        NoteCallStart();
        const bool readWidth = zk_->GetSysOption(device_, "~PIN2Width", pinWidth);
        LogSlowCall("GetSysOption");
        const int32_t records = GetDeviceStatus(6);
        if (readWcfo && wcfo == "0" && readWidth && pinWidth == "5" && records == 0) {
            NoteCallStart();
            zk_->SetSysOption(device_, "~ExtendFmt", "0");
        }
    } else {
        zk_->SetSysOption(device_, "~ExtendFmt", "1");
        zk_->SetSysOption(device_, "~PIN2Width", std::to_string(width));
    }
    LogSlowCall("SetSysOption");
}

// --- queries ---

int32_t Kx7Clock::GetDeviceStatus(int32_t status) {
    int32_t value = 0;
    NoteCallStart();
    if (!zk_->GetDeviceStatus(device_, status, value)) return 0;
    LogSlowCall("GetDeviceStatus");
    return value;
}

int32_t Kx7Clock::QueryState() {
    int32_t state = 0;
    return zk_->QueryState(state) ? state : -1;
}

bool Kx7Clock::IsIdle() {
    const int32_t first = QueryState();
    const int32_t second = QueryState();
    return first == 0 || second == 2;
}

void Kx7Clock::DisableEndCommBeep() {
    std::string option;
    if (!zk_->GetSysOption(device_, "EnableCommEndBeep", option) || option != "1") return;
    zk_->SetSysOption(device_, "EnableCommEndBeep", "0");
    zk_->RestartDevice(device_);
    // The clock is off the line while it restarts; the window stays served meanwhile.
    Globals::WaitSeconds(kRestartWaitMs / 1000.0);
    Connect();
}

std::string Kx7Clock::ReadTimeZone(int32_t index) {
    std::string zone;
    return zk_->ReadTimeZone(device_, index, zone) ? zone : std::string();
}

bool Kx7Clock::SetTimeZone(int32_t index, const std::string& zone) {
    return zk_->WriteTimeZone(device_, index, zone);
}

std::vector<int32_t> Kx7Clock::ReadUserList() {
    std::vector<int32_t> badges;
    if (!zk_->ReadAllUserID(device_)) return badges;
    std::string name, password;
    int32_t privilege = 0;
    bool enabled = false;
    while (static_cast<int64_t>(badges.size()) < kMaxUsers) {
        int32_t badge = 0;
        if (tft_) {
            std::string badgeText;
            if (!zk_->SSR_GetAllUserInfo(device_, badgeText, name, password, privilege, enabled)) return badges;
            badge = static_cast<int32_t>(classlib::Val(badgeText));
        } else if (!zk_->GetAllUserInfo(device_, badge, name, password, privilege, enabled)) {
            return badges;
        }
        badges.push_back(badge);
    }
    Globals::WriteEventLog("User List Incomplete",
                           classlib::CompositeFormat("Clock: {0}, reading stopped after {1} users.", name_, kMaxUsers));
    return badges;
}

void Kx7Clock::EnableDevice() {
    NoteCallStart();
    zk_->EnableDevice(device_, true);
    LogSlowCall("EnableDevice");
}

void Kx7Clock::DisableDevice() {
    NoteCallStart();
    zk_->DisableDevice(device_, kDisableSeconds);
    LogSlowCall("DisableDevice");
}

bool Kx7Clock::HasProductCode() {
    std::string code;
    NoteCallStart();
    if (!zk_->GetProductCode(device_, code)) return false;
    LogSlowCall("GetProductCode");
    return true;
}

// --- live events ---

bool Kx7Clock::RegisterEvents() {
    NoteCallStart();
    const bool ok = zk_->RegEvent(device_, kAllEvents);
    if (ok) {
        mTicker_ = std::make_unique<events::Timer>(kTickerIntervalMs);
        mTicker_->Elapsed.Connect([this] { mTicker_Elapsed(); });
        mTicker_->Start();
        eventsRegistered_ = true;
    }
    LogSlowCall("RegEvent");
    return ok;
}

bool Kx7Clock::CountsMatch() {
    const int32_t onClock = GetDeviceStatus(6);
    if (onClock == eventPunchCount_) return true;
    Globals::WriteClockDebugLog(name_, "Received Transactions: {0}, Clock Transaction Count: {1}", eventPunchCount_,
                                onClock);
    return false;
}

void Kx7Clock::HandleAttendanceEvent(const sdk::ZkAttendance& punch) {
    if (!eventsRegistered_) return;
    badgeId_ = Globals::ToLongOrZero(Variant(punch.badge), true);
    inOut_ = punch.inOut;
    const bool seconds = ClockAssignments::Instance().IncludeSeconds(name_);
    timestamp_ = classlib::DateTimeSerial(punch.year, punch.month, punch.day, punch.hour, punch.minute,
                                          seconds ? punch.second : 0);
    workCode_ = punch.workCode;
    if (!IsDuplicate()) {
        if (listener_) listener_->ReceivedPunch(*this);
        punchesReceived_ = true;
        if (eventPunchCount_ == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
        ++eventPunchCount_;
    }
    // A full interval after the last punch.
    RestartTicker();
}

void Kx7Clock::RestartTicker() {
    if (!mTicker_) return;
    mTicker_->Stop();
    mTicker_->Start();
}

void Kx7Clock::mTicker_Elapsed() {
    try {
        CheckReceivedPunches();
    } catch (const std::exception& error) {
        // The clock is enabled again and the checks go on.
        Globals::WriteEventLog("Live Punch Check Error", "Clock: " + name_ + ", " + error.what());
        Globals::WriteClockDebugLog(name_, std::string("Live punch check failed: ") + error.what());
    }
    eventPunchCount_ = 0;
    if (disposed_ || !zk_) return;
    try {
        EnableDevice();
        NoteCallStart();
        zk_->RegEvent(device_, kAllEvents);
        LogSlowCall("RegEvent");
    } catch (const std::exception& error) {
        Globals::WriteEventLog("Live Punch Check Error", "Clock: " + name_ + ", " + error.what());
    }
    RestartTicker();
}

void Kx7Clock::CheckReceivedPunches() {
    if (!punchesReceived_) return;
    DisableDevice();
    if (CountsMatch()) {
        punchesReceived_ = false;
        Globals::WriteClockDebugLog(name_, "{0} Transactions Received, Clearing Clock Transaction Log",
                                    eventPunchCount_);
        ClearGLog();
    } else {
        Globals::WriteClockDebugLog(name_, "Transaction Count Mismatch, Re-Downloading recent Punches");
        if (BeginRead()) {
            const bool seconds = ClockAssignments::Instance().IncludeSeconds(name_);
            while (Read(seconds)) {
            }
            EndRead();
            ClearGLog();
        }
    }
    if (listener_) listener_->AutoPolled(*this);
}

}  // namespace qv
