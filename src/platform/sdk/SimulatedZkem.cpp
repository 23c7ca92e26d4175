/*
 * Plays attendance clocks in memory, with one link at a time. Devices are stored under a key built
 * from how they are reached; a connect call makes one of them current, and calls that act on it
 * pass through a common gate that notes them and applies delays, hooks and preset failures.
 * Reading a log or the user list copies it into a snapshot, which the matching get calls then walk
 * one record at a time. A clock with a refill count gets new punches at the next link after its
 * log was cleared, and the latest moment handed over is kept in a file for the next run.
 */
#include "platform/sdk/SimulatedZkem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace sdk {

namespace {

// These codes go into lastError_ for ReadLastError; a call that passes Begin starts from 1
// instead.
constexpr int32_t kNoLink = -1;
constexpr int32_t kNotFound = 0;
constexpr int32_t kBadParameter = 4;

// A device that takes its time: the window runs meanwhile and a stop ends the wait.
void Linger(std::chrono::milliseconds span) {
    events::WaitUntil([] { return false; }, span);
}

// Joins the values with commas for the call list. Leading empty values leave no comma: an empty
// text and "5" give "5", while "a", an empty text and "b" give "a,,b".
std::string Args(std::initializer_list<std::string> values) {
    std::string text;
    for (const std::string& value : values) {
        if (!text.empty()) text += ",";
        text += value;
    }
    return text;
}
std::string S(int32_t value) { return std::to_string(value); }

// Gives -1 for text that is not wholly a 32-bit number, so callers that accept only positive or
// non-negative values need no separate check. "12" gives 12; "12x", "12 " and an empty text give
// -1.
int32_t Number(const std::string& text) {
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < INT32_MIN || value > INT32_MAX) return -1;
        return static_cast<int32_t>(value);
    } catch (...) {
        // stoll throws both for text without digits and for a value too large for it.
        return -1;
    }
}

using TimePoint = std::chrono::system_clock::time_point;

// Turns the separate date fields into one value, so that punches can be compared and counted on by
// the minute.
TimePoint MomentOf(const ZkAttendance& r) {
    return classlib::ToTimePoint(classlib::DateTimeSerial(r.year, r.month, r.day, r.hour, r.minute, r.second));
}

// Needs all six fields in the form KeepGivenMoments writes; a cut line gives no moment rather than
// a partly filled one.
std::optional<TimePoint> ReadMoment(const std::string& text) {
    ZkAttendance r;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second) != 6)
        return std::nullopt;
    return MomentOf(r);
}

// The reverse of MomentOf. It sets only the date and time fields and leaves the badge and the
// in/out state alone.
void SetMoment(ZkAttendance& r, TimePoint moment) {
    const classlib::OleDate at = classlib::FromTimePoint(moment);
    r.year = classlib::Year(at), r.month = classlib::Month(at), r.day = classlib::Day(at);
    r.hour = classlib::Hour(at), r.minute = classlib::Minute(at), r.second = classlib::Second(at);
}

// The fields of a record that both log readers give alike.
void Unpack(const ZkAttendance& r, int32_t& verifyMode, int32_t& inOut, int32_t& year, int32_t& month,
            int32_t& day, int32_t& hour, int32_t& minute, int32_t& second, int32_t& workCode) {
    verifyMode = r.verifyMode;
    inOut = r.inOut;
    year = r.year, month = r.month, day = r.day, hour = r.hour, minute = r.minute, second = r.second;
    workCode = r.workCode;
}

}  // namespace

std::string SimulatedZkem::NetworkKey(const std::string& address, int32_t port) {
    return address + ":" + S(port);
}
// The port number is used as given: SerialKey(2, 1) is "COM2:1", and ModemKey adds the phone, as
// in "COM2:1:5551234". Section names in the device file must match these forms for a connect call
// to find the device.
std::string SimulatedZkem::SerialKey(int32_t port, int32_t device) { return "COM" + S(port) + ":" + S(device); }
std::string SimulatedZkem::ModemKey(int32_t port, int32_t device, const std::string& phone) {
    return SerialKey(port, device) + ":" + phone;
}

std::shared_ptr<SimulatedZkemDevice> SimulatedZkem::AddDevice(const std::string& key) {
    auto device = std::make_shared<SimulatedZkemDevice>();
    // Replaces a device already stored under the key. A link to the old one keeps that object
    // alive until the link is dropped.
    devices_[key] = device;
    return device;
}

void SimulatedZkem::AddDevice(const std::string& key, std::shared_ptr<SimulatedZkemDevice> device) {
    devices_[key] = std::move(device);
}

std::shared_ptr<SimulatedZkemDevice> SimulatedZkem::Device(const std::string& key) const {
    const auto it = devices_.find(key);
    return it == devices_.end() ? nullptr : it->second;
}

void SimulatedZkem::RemoveAllDevices() {
    // The link shares ownership of its device, so without this a removed clock would go on
    // answering.
    Disconnect();
    devices_.clear();
    registered_.clear();
}

// Reads sections: a line "[key]" starts a device and the name=value lines below it apply to that
// device. Unknown names and values that cannot be used are passed over without a report.
void SimulatedZkem::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Set whether or not the device file can be read, since KeepGivenMoments writes to this path
    // later.
    momentFile_ = (std::filesystem::path(path).parent_path() / kMomentFile).string();
    {
        std::ifstream kept(momentFile_);
        std::string text;
        // The latest moment handed over by an earlier run; an unreadable line counts as none.
        if (std::getline(kept, text)) givenMoment_ = ReadMoment(text);
    }
    std::vector<std::shared_ptr<SimulatedZkemDevice>> loaded;
    std::shared_ptr<SimulatedZkemDevice> device;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a Windows line end has to
        // be trimmed here.
        line = classlib::Strings::Trim(line, " \t\r");
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            device = AddDevice(line.substr(1, line.size() - 2));
            // Remembered so that the refill step below touches only the clocks of this file and
            // not devices added before.
            loaded.push_back(device);
            continue;
        }
        const size_t equals = line.find('=');
        // Settings above the first section have no device to go to.
        if (!device || equals == std::string::npos) continue;
        const std::string key = classlib::Strings::Trim(line.substr(0, equals), " ");
        const std::vector<std::string> values = classlib::Strings::Split(line.substr(equals + 1), ',');
        if (key == "TFT") {
            device->tft = values[0] == "1";
        } else if (key == "User" && values.size() >= 2) {
            ZkUser user;
            user.badge = Number(values[0]);
            user.name = values[1];
            // Badges must be positive, which also drops text that Number could not read.
            if (user.badge > 0) device->users[user.badge] = user;
        } else if (key == "Punch" && values.size() >= 3) {
            ZkAttendance punch;
            punch.badge = values[0];
            punch.inOut = Number(values[1]);
            if (std::sscanf(values[2].c_str(), "%d-%d-%d %d:%d:%d", &punch.year, &punch.month, &punch.day,
                            &punch.hour, &punch.minute, &punch.second) == 6 &&
                Number(punch.badge) > 0) {
                device->AddPunch(punch);
                // Raises the latest moment, so that refilled punches follow those written in the
                // file.
                NoteMoment(punch);
            }
        } else if (key == "Delay" && !values.empty()) {
            // "Delay=<ms>" for every call, "Delay=<member>,<ms>" for one.
            const std::string member = values.size() >= 2 ? classlib::Strings::Trim(values[0], " ") : kEveryCall;
            // An unreadable time comes back as -1 and becomes no wait at all.
            device->delays[member] = std::chrono::milliseconds(std::max(Number(values.back()), 0));
        } else if (key == "Refill") {
            // 0, also for unreadable text, means the clock is never refilled.
            device->refill = std::max(Number(values[0]), 0);
        } else if (key == "Silent") {
            device->silent = values[0] == "1";
        }
    }
    // The later of the two wins: with 10:05 handed over before and 09:00 the latest in the file,
    // the next refilled punch is at 10:06.
    if (givenMoment_ && (!lastMoment_ || *lastMoment_ < *givenMoment_)) lastMoment_ = givenMoment_;
    // Waits until the whole file is read, because a Refill line may stand below the punches it
    // concerns.
    for (const auto& clock : loaded) {
        if (clock->refill == 0) continue;
        // An earlier run gave these already.
        std::erase_if(clock->attendance,
                      [&](const ZkAttendance& punch) { return givenMoment_ && MomentOf(punch) <= *givenMoment_; });
        // A clock left with no punches gets new ones at its first link; one that still has some
        // gives those first and is filled after it has been cleared.
        clock->refillDue = clock->attendance.empty();
    }
}

void SimulatedZkem::NoteMoment(const ZkAttendance& punch) {
    // The latest moment only moves forward, so a punch dated earlier than the others does not pull
    // later refills back.
    const TimePoint moment = MomentOf(punch);
    if (!lastMoment_ || *lastMoment_ < moment) lastMoment_ = moment;
}

void SimulatedZkem::Refill(SimulatedZkemDevice& device) {
    // Cleared first, so a device without any badge is not tried again at each link but only after
    // its next clearing.
    device.refillDue = false;
    std::vector<std::string> badges;
    for (const auto& [badge, user] : device.users) badges.push_back(S(badge));
    // The enrolled users supply the badges; only a device without users falls back on badges with
    // a known in/out state.
    if (badges.empty())
        for (const auto& [badge, state] : device.lastInOut) badges.push_back(badge);
    if (badges.empty()) return;
    // Today from 07:00 on, also when the file's punches are of an earlier day.
    const classlib::OleDate today = classlib::DateValue(classlib::FromTimePoint(classlib::TheClock().WallNow()));
    // A date counts in days, so 7.0 / 24 is seven hours.
    const TimePoint dayStart = classlib::ToTimePoint(classlib::OleDate(today.value + 7.0 / 24));
    for (int32_t i = 0; i < device.refill; ++i) {
        ZkAttendance punch;
        // The turn runs on from one refill to the next. With three badges and two punches a
        // refill, starting at turn 0, the first refill takes badges 0 and 1 and the second takes 2
        // and 0.
        punch.badge = badges[device.refillTurn++ % badges.size()];
        const auto last = device.lastInOut.find(punch.badge);
        // A badge whose last state was 0 gets 1; a badge with another state, or with none yet,
        // gets 0.
        punch.inOut = last != device.lastInOut.end() && last->second == 0 ? 1 : 0;
        // On the minute, a minute after the latest.
        const TimePoint after = std::chrono::floor<std::chrono::minutes>(lastMoment_.value_or(dayStart)) +
                                std::chrono::minutes(1);
        SetMoment(punch, std::max(after, dayStart));
        device.AddPunch(punch);
        // Needed inside the loop: the next punch is placed a minute after this one.
        NoteMoment(punch);
    }
}

// Must run while the punches are still in the log, since it takes the latest moment from them.
// ClearGLog therefore calls it before clearing.
void SimulatedZkem::KeepGivenMoments(const SimulatedZkemDevice& device) {
    for (const ZkAttendance& punch : device.attendance) {
        const TimePoint moment = MomentOf(punch);
        if (!givenMoment_ || *givenMoment_ < moment) givenMoment_ = moment;
    }
    // Without a loaded file there is nowhere to write; the moment is then kept in memory only.
    if (!givenMoment_ || momentFile_.empty()) return;
    ZkAttendance at;
    SetMoment(at, *givenMoment_);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d\n", at.year, at.month, at.day, at.hour,
                  at.minute, at.second);
    // The file holds a single line that is replaced each time, as LoadFile reads only the first.
    std::ofstream(momentFile_, std::ios::trunc) << text;
}

void SimulatedZkem::Punch(const std::string& key, const ZkAttendance& punch) {
    const auto device = Device(key);
    if (!device) return;
    device->AddPunch(punch);
    NoteMoment(punch);
    // The punch enters the log in any case. The event is raised only when this very device is
    // linked and RegEvent was called under its key.
    if (connected_ == device && registered_[key]) AttendanceEvent.Raise(punch);
}

// --- links ---

bool SimulatedZkem::Link(const std::string& member, const std::string& arguments, const std::string& key) {
    calls_.push_back(member + "(" + arguments + ")");
    // The old link is dropped before anything is checked, so a failed connect leaves no link at
    // all, not the previous one.
    connected_.reset();
    connectedKey_.clear();
    const auto device = Device(key);
    // Runs ahead of the checks, so the hook also hears of attempts that will be refused.
    if (device && device->onBegin) device->onBegin(member);
    // A clock that answers nothing: the control gives the link up after its time-out, a stop or not.
    if (device && device->silent) {
        Linger(kNoAnswerWait);
        return Fail(IZkemSdk::kNoAnswer);
    }
    // Nothing there, or a clock restarting: nothing answers.
    if (!device || classlib::TheClock().SteadyNow() < device->downUntil) return Fail(IZkemSdk::kNoAnswer);
    if (device->refuseConnect) return Fail(IZkemSdk::kLinkRefused);
    // Failures are set by call name, so a device can refuse one way of connecting and accept
    // another.
    const auto failure = device->failing.find(member);
    if (failure != device->failing.end()) return Fail(failure->second);
    // A slow clock takes its time over the link too; a stop meanwhile finds the link made.
    if (const auto delay = DelayOf(*device, member)) Linger(*delay);
    connected_ = device;
    connectedKey_ = key;
    // New punches arrive only with a new link. A program that clears the log and reads it again on
    // the same link finds it empty.
    if (device->refill > 0 && device->refillDue) Refill(*device);
    return true;
}

bool SimulatedZkem::ConnectSerial(int32_t port, int32_t device, int32_t baud) {
    return Link("ConnectSerial", Args({S(port), S(device), S(baud)}), SerialKey(port, device));
}
bool SimulatedZkem::ConnectModem(int32_t port, int32_t device, int32_t baud, const std::string& phone) {
    return Link("ConnectModem", Args({S(port), S(device), S(baud), phone}), ModemKey(port, device, phone));
}
bool SimulatedZkem::ConnectNetwork(const std::string& address, int32_t port) {
    return Link("ConnectNetwork", Args({address, S(port)}), NetworkKey(address, port));
}

void SimulatedZkem::Disconnect() {
    calls_.push_back("Disconnect()");
    connected_.reset();
    connectedKey_.clear();
}

bool SimulatedZkem::ReadLastError(int32_t& code) {
    // Reading the code neither resets it nor adds to the call list.
    code = lastError_;
    return true;
}

// Returns false so that a caller can set the code and leave in one statement.
bool SimulatedZkem::Fail(int32_t code) {
    lastError_ = code;
    return false;
}

// The gate for calls that need a device. Null means the call has failed and lastError_ says why.
// The pointer is borrowed from connected_, so it must not be used after the link is dropped unless
// something else owns the device.
SimulatedZkemDevice* SimulatedZkem::Begin(const std::string& member, const std::string& arguments) {
    calls_.push_back(member + "(" + arguments + ")");
    if (!connected_) {
        Fail(kNoLink);
        return nullptr;
    }
    // Comes before the delay, so it marks the start of the call; onCall below marks the moment
    // just before the work is done.
    if (connected_->onBegin) connected_->onBegin(member);
    // After a stop that ended the wait the call answers as it would have.
    if (const auto delay = DelayOf(*connected_, member)) Linger(*delay);
    // The delay may have let the link go (a handler that disconnected).
    if (!connected_) {
        Fail(kNoLink);
        return nullptr;
    }
    // The hook may drop the link too (a test's handler that disconnects).
    if (connected_->onCall) {
        // Its own reference keeps the device, and the hook stored in it, alive while the hook
        // runs, even if the hook drops the link.
        const auto device = connected_;
        device->onCall(member);
        // Also catches a hook that linked another device: the call must not go on against a clock
        // it was not meant for.
        if (connected_ != device) {
            Fail(kNoLink);
            return nullptr;
        }
    }
    // Looked up after the hook, so a hook can set a failure for the very call it was told about.
    const auto failure = connected_->failing.find(member);
    if (failure != connected_->failing.end()) {
        Fail(failure->second);
        return nullptr;
    }
    // Set before the caller does its work, so that a later Fail in the same call overwrites it.
    lastError_ = 1;
    return connected_.get();
}

// An entry for the call itself wins over the one for every call: with 100 ms for every call and
// 500 ms for ReadGeneralLogData, that call takes 500 ms. An entry of 0 thus exempts one call from
// the general delay.
std::optional<std::chrono::milliseconds> SimulatedZkem::DelayOf(const SimulatedZkemDevice& device,
                                                                 const std::string& member) {
    auto delay = device.delays.find(member);
    if (delay == device.delays.end()) delay = device.delays.find(kEveryCall);
    if (delay == device.delays.end()) return std::nullopt;
    return delay->second;
}

// --- device ---

bool SimulatedZkem::IsTFTMachine(int32_t device) {
    SimulatedZkemDevice* d = Begin("IsTFTMachine", S(device));
    // False both for a clock of the other kind and for a failed call; only the error code tells
    // them apart.
    return d && d->tft;
}

bool SimulatedZkem::GetDeviceStatus(int32_t device, int32_t status, int32_t& value) {
    SimulatedZkemDevice* d = Begin("GetDeviceStatus", Args({S(device), S(status)}));
    if (!d) return false;
    if (status == 6) {
        value = static_cast<int32_t>(d->attendance.size());
    } else if (status == 22) {
        value = d->status22;
    } else if (status == 2) {
        value = static_cast<int32_t>(d->users.size());
    } else {
        // Other status numbers still succeed, with the value 0.
        value = 0;
    }
    return true;
}

bool SimulatedZkem::QueryState(int32_t& state) {
    SimulatedZkemDevice* d = Begin("QueryState", "");
    if (!d) return false;
    state = d->states[stateTurn_];
    // Alternates between the device's two states. The turn belongs to the simulator and not to the
    // device, so it carries on across links.
    stateTurn_ = 1 - stateTurn_;
    return true;
}

bool SimulatedZkem::EnableDevice(int32_t device, bool enable) {
    SimulatedZkemDevice* d = Begin("EnableDevice", Args({S(device), enable ? "true" : "false"}));
    if (!d) return false;
    d->enabled = enable;
    if (enable && !d->punchOnEnable.empty()) {
        std::vector<ZkAttendance> punches;
        // Emptied before the punches go out, so a handler that enables the device again does not
        // raise them a second time.
        punches.swap(d->punchOnEnable);
        // Through Punch they enter the log as well as the event, like punches made while the
        // program listens.
        for (const ZkAttendance& punch : punches) Punch(connectedKey_, punch);
    }
    return true;
}

bool SimulatedZkem::DisableDevice(int32_t device, int32_t seconds) {
    SimulatedZkemDevice* d = Begin("DisableDevice", Args({S(device), S(seconds)}));
    if (!d) return false;
    // The number of seconds is only noted; no timer runs, and the device stays disabled until
    // EnableDevice turns it on.
    d->enabled = false;
    return true;
}

bool SimulatedZkem::RestartDevice(int32_t device) {
    SimulatedZkemDevice* d = Begin("RestartDevice", S(device));
    if (!d) return false;
    // Set before the link is dropped, as d is borrowed from it. Until this time has passed on the
    // steady clock, Link answers this device with kNoAnswer.
    d->downUntil = classlib::TheClock().SteadyNow() + std::chrono::seconds(SimulatedZkemDevice::kRestartSeconds);
    connected_.reset();
    connectedKey_.clear();
    return true;
}

// Writes act on the device at once, so there is nothing to do beyond Begin's checks.
bool SimulatedZkem::RefreshData(int32_t device) { return Begin("RefreshData", S(device)) != nullptr; }

bool SimulatedZkem::SetDeviceTime2(int32_t device, int32_t year, int32_t month, int32_t day, int32_t hour,
                                   int32_t minute, int32_t second) {
    SimulatedZkemDevice* d =
        Begin("SetDeviceTime2", Args({S(device), S(year), S(month), S(day), S(hour), S(minute), S(second)}));
    if (!d) return false;
    const auto wanted = classlib::ToTimePoint(classlib::DateTimeSerial(year, month, day, hour, minute, second));
    // Keeps the difference from the program's clock rather than the time itself: setting 10:05:00
    // when it is 10:00:00 stores 300 seconds.
    d->clockOffset =
        std::chrono::duration_cast<std::chrono::seconds>(wanted - classlib::TheClock().WallNow());
    return true;
}

bool SimulatedZkem::ClearAdministrators(int32_t device) {
    SimulatedZkemDevice* d = Begin("ClearAdministrators", S(device));
    if (!d) return false;
    // The users stay enrolled; only their privilege goes back to 0.
    for (auto& [badge, user] : d->users) user.privilege = 0;
    return true;
}

bool SimulatedZkem::SetDeviceInfo(int32_t device, int32_t item, int32_t value) {
    SimulatedZkemDevice* d = Begin("SetDeviceInfo", Args({S(device), S(item), S(value)}));
    if (!d) return false;
    d->deviceInfo[item] = value;
    return true;
}

bool SimulatedZkem::GetSysOption(int32_t device, const std::string& name, std::string& value) {
    SimulatedZkemDevice* d = Begin("GetSysOption", Args({S(device), name}));
    if (!d) return false;
    const auto it = d->options.find(name);
    // An option that was never set is an error and not an empty text; the caller's value is left
    // as it was.
    if (it == d->options.end()) return Fail(kNotFound);
    value = it->second;
    return true;
}

bool SimulatedZkem::SetSysOption(int32_t device, const std::string& name, const std::string& value) {
    SimulatedZkemDevice* d = Begin("SetSysOption", Args({S(device), name, value}));
    if (!d) return false;
    d->options[name] = value;
    return true;
}

bool SimulatedZkem::GetProductCode(int32_t device, std::string& code) {
    SimulatedZkemDevice* d = Begin("GetProductCode", S(device));
    if (!d) return false;
    code = d->productCode;
    return true;
}

// --- attendance log ---

bool SimulatedZkem::ReadGeneralLogData(int32_t device) {
    SimulatedZkemDevice* d = Begin("ReadGeneralLogData", S(device));
    if (!d) return false;
    // A copy, so punches that arrive during the walk, or a ClearGLog, do not disturb it. Newer
    // punches show up after the next read.
    logSnapshot_ = d->attendance;
    logPosition_ = 0;
    return true;
}

bool SimulatedZkem::NextRecord(ZkAttendance& record) {
    if (!connected_) return Fail(kNoLink);
    // Ends the walk early, whatever is left: with a limit of 2 and five records, the third call
    // fails as if the log were finished. It limits the endless record below as well.
    if (connected_->readerEndsAfter && logPosition_ >= *connected_->readerEndsAfter) return Fail(kNotFound);
    if (logPosition_ < logSnapshot_.size()) {
        record = logSnapshot_[logPosition_++];
        return true;
    }
    if (connected_->endlessRecord) {
        // The position goes on counting past the snapshot, so that readerEndsAfter can still stop
        // an otherwise endless walk.
        ++logPosition_;
        record = *connected_->endlessRecord;
        return true;
    }
    return Fail(kNotFound);
}

bool SimulatedZkem::SSR_GetGeneralLogData(int32_t device, std::string& badge, int32_t& verifyMode,
                                          int32_t& inOut, int32_t& year, int32_t& month, int32_t& day,
                                          int32_t& hour, int32_t& minute, int32_t& second, int32_t& workCode) {
    ZkAttendance r;
    // NextRecord runs only once Begin has passed, so a call that fails there does not use up a
    // record and can be repeated.
    if (!Begin("SSR_GetGeneralLogData", S(device)) || !NextRecord(r)) return false;
    badge = r.badge;
    Unpack(r, verifyMode, inOut, year, month, day, hour, minute, second, workCode);
    return true;
}

bool SimulatedZkem::GetGeneralExtLogData(int32_t device, int32_t& badge, int32_t& verifyMode, int32_t& inOut,
                                         int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                                         int32_t& minute, int32_t& second, int32_t& workCode, int32_t& reserved) {
    ZkAttendance r;
    if (!Begin("GetGeneralExtLogData", S(device)) || !NextRecord(r)) return false;
    // This form carries the badge as a number; a badge text that is not one comes out as -1.
    badge = Number(r.badge);
    Unpack(r, verifyMode, inOut, year, month, day, hour, minute, second, workCode);
    reserved = 0;
    return true;
}

bool SimulatedZkem::ClearGLog(int32_t device) {
    SimulatedZkemDevice* d = Begin("ClearGLog", S(device));
    if (!d) return false;
    if (d->refill > 0) {
        KeepGivenMoments(*d);
        // Only marks the clock as due; the new punches are made by the next successful connect.
        d->refillDue = true;
    }
    d->attendance.clear();
    return true;
}

// --- supervisor log ---

bool SimulatedZkem::ReadAllSLogData(int32_t device) {
    SimulatedZkemDevice* d = Begin("ReadAllSLogData", S(device));
    if (!d) return false;
    // The supervisor log has its own snapshot and position, so it can be walked in between
    // attendance records without losing the place in either.
    supervisorSnapshot_ = d->supervisor;
    supervisorPosition_ = 0;
    return true;
}

bool SimulatedZkem::SSR_GetSuperLogData(int32_t device, int32_t& number, std::string& admin, std::string& user,
                                        int32_t& eventId, std::string& time, int32_t& param2, int32_t& param3,
                                        int32_t& param4) {
    if (!Begin("SSR_GetSuperLogData", S(device))) return false;
    if (supervisorPosition_ >= supervisorSnapshot_.size()) return Fail(kNotFound);
    const ZkSupervisorRecord& r = supervisorSnapshot_[supervisorPosition_++];
    // Taken after the position moved on, so records are numbered from 1.
    number = static_cast<int32_t>(supervisorPosition_);
    admin = S(r.sup);
    user = S(r.param1);
    eventId = r.eventId;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute,
                  r.second);
    time = text;
    param2 = r.param2, param3 = r.param3, param4 = r.param4;
    return true;
}

bool SimulatedZkem::GetSuperLogData2(int32_t device, int32_t& number, int32_t& sup, int32_t& param4,
                                     int32_t& param1, int32_t& param2, int32_t& eventId, int32_t& param3,
                                     int32_t& year, int32_t& month, int32_t& day, int32_t& second,
                                     int32_t& minute, int32_t& hour) {
    if (!Begin("GetSuperLogData2", S(device))) return false;
    if (supervisorPosition_ >= supervisorSnapshot_.size()) return Fail(kNotFound);
    // Shares its position with SSR_GetSuperLogData: calls to the two in turn continue one walk
    // instead of each starting its own.
    const ZkSupervisorRecord& r = supervisorSnapshot_[supervisorPosition_++];
    number = static_cast<int32_t>(supervisorPosition_);
    // The parameters come in an unusual order, param4 before param1 and second before hour, so
    // each field is assigned by name.
    sup = r.sup, eventId = r.eventId;
    param1 = r.param1, param2 = r.param2, param3 = r.param3, param4 = r.param4;
    year = r.year, month = r.month, day = r.day, hour = r.hour, minute = r.minute, second = r.second;
    return true;
}

bool SimulatedZkem::ClearSLog(int32_t device) {
    SimulatedZkemDevice* d = Begin("ClearSLog", S(device));
    if (!d) return false;
    d->supervisor.clear();
    return true;
}

// --- users ---

ZkUser* SimulatedZkem::FindUser(int32_t badge) {
    if (!connected_) return nullptr;
    const auto it = connected_->users.find(badge);
    // Points into the device's own user table, so changes made through it are lasting. It must not
    // be kept past the deletion of that user.
    return it == connected_->users.end() ? nullptr : &it->second;
}

bool SimulatedZkem::ReadAllUserID(int32_t device) {
    SimulatedZkemDevice* d = Begin("ReadAllUserID", S(device));
    if (!d) return false;
    // Rebuilt from copies, so users can be written or deleted while the list is walked without
    // upsetting the position.
    userSnapshot_.clear();
    for (const auto& [badge, user] : d->users) userSnapshot_.push_back(user);
    userPosition_ = 0;
    return true;
}

// Templates are fetched straight from the user's entry, so no snapshot has to be made in advance.
bool SimulatedZkem::ReadAllTemplate(int32_t device) { return Begin("ReadAllTemplate", S(device)) != nullptr; }

bool SimulatedZkem::NextUser(int32_t& badge, ZkUser& user) {
    if (!connected_) return Fail(kNoLink);
    if (userPosition_ < userSnapshot_.size()) {
        user = userSnapshot_[userPosition_++];
    } else if (connected_->endlessUser) {
        // Once the real users are used up, the same bare user is handed out again and again, so
        // this list never ends by itself.
        ++userPosition_;
        user = ZkUser();
        user.badge = *connected_->endlessUser;
    } else {
        return Fail(kNotFound);
    }
    badge = user.badge;
    // The user calls have no parameter for the card. It is left here, as number and as text, for
    // CardNumber and ReadCardText, and holds until the next user is read or another card is set.
    card_ = user.card;
    cardText_ = S(user.card);
    return true;
}

bool SimulatedZkem::SSR_GetAllUserInfo(int32_t device, std::string& badge, std::string& name,
                                       std::string& password, int32_t& privilege, bool& enabled) {
    ZkUser user;
    int32_t number = 0;
    if (!Begin("SSR_GetAllUserInfo", S(device)) || !NextUser(number, user)) return false;
    badge = S(number);
    name = user.name, password = user.password, privilege = user.privilege, enabled = user.enabled;
    return true;
}

bool SimulatedZkem::GetAllUserInfo(int32_t device, int32_t& badge, std::string& name, std::string& password,
                                   int32_t& privilege, bool& enabled) {
    ZkUser user;
    if (!Begin("GetAllUserInfo", S(device)) || !NextUser(badge, user)) return false;
    name = user.name, password = user.password, privilege = user.privilege, enabled = user.enabled;
    return true;
}

bool SimulatedZkem::SSR_GetUserInfo(int32_t device, const std::string& badge, std::string& name,
                                    std::string& password, int32_t& privilege, bool& enabled) {
    // Runs as GetUserInfo throughout: the call list shows that name, and delays and failures must
    // be set under it.
    return GetUserInfo(device, Number(badge), name, password, privilege, enabled);
}

bool SimulatedZkem::GetUserInfo(int32_t device, int32_t badge, std::string& name, std::string& password,
                                int32_t& privilege, bool& enabled) {
    if (!Begin("GetUserInfo", Args({S(device), S(badge)}))) return false;
    const ZkUser* user = FindUser(badge);
    if (!user) return Fail(kNotFound);
    name = user->name, password = user->password, privilege = user->privilege, enabled = user->enabled;
    // Leaves the card for the card calls, as the walk through the list does.
    card_ = user->card;
    cardText_ = S(user->card);
    return true;
}

bool SimulatedZkem::WriteUser(int32_t badge, const std::string& name, const std::string& password,
                              int32_t privilege, bool enabled) {
    if (badge <= 0) return Fail(kBadParameter);
    // Creates the user or updates the one there. Fields not given here, such as templates, zones
    // and verify type, stay as they were.
    ZkUser& user = connected_->users[badge];
    user.badge = badge;
    // Longer names are cut to 24 bytes.
    user.name = name.substr(0, 24);
    user.password = password;
    user.privilege = privilege;
    user.enabled = enabled;
    // A card set before the write goes with it.
    if (cardSet_) user.card = card_;
    // When both forms were set, the text wins over the number. Text that is not a number, or a
    // negative one, is stored as 0.
    if (cardTextSet_) user.card = Number(cardText_) < 0 ? 0 : Number(cardText_);
    // A card serves one write only, so the next user written without one keeps the card already
    // stored.
    cardSet_ = cardTextSet_ = false;
    return true;
}

bool SimulatedZkem::SSR_SetUserInfo(int32_t device, const std::string& badge, const std::string& name,
                                    const std::string& password, int32_t privilege, bool enabled) {
    if (!Begin("SSR_SetUserInfo", Args({S(device), badge, name, S(privilege)}))) return false;
    // A badge text that is not a number becomes -1 here and is refused by WriteUser with
    // kBadParameter.
    return WriteUser(Number(badge), name, password, privilege, enabled);
}

bool SimulatedZkem::SetUserInfo(int32_t device, int32_t badge, const std::string& name,
                                const std::string& password, int32_t privilege, bool enabled) {
    if (!Begin("SetUserInfo", Args({S(device), S(badge), name, S(privilege)}))) return false;
    return WriteUser(badge, name, password, privilege, enabled);
}

int32_t SimulatedZkem::CardNumber(int32_t index) {
    calls_.push_back("CardNumber(" + S(index) + ")");
    // Needs no link and gives the card last read or set; the index is only noted.
    return card_;
}

void SimulatedZkem::SetCardNumber(int32_t index, int32_t card) {
    calls_.push_back("SetCardNumber(" + Args({S(index), S(card)}) + ")");
    card_ = card;
    // Marks the card as meant for the next write. Without the flag, a card left over from reading
    // one user would be copied to the next user written.
    cardSet_ = true;
}

bool SimulatedZkem::ReadCardText(std::string& card) {
    calls_.push_back("ReadCardText()");
    card = cardText_;
    // The text is filled in even without a link; the result says whether there is one.
    return connected_ != nullptr;
}

bool SimulatedZkem::WriteCardText(const std::string& card) {
    calls_.push_back("WriteCardText(" + card + ")");
    cardText_ = card;
    // Nothing reaches the device yet; the text waits for the next user write.
    cardTextSet_ = true;
    return connected_ != nullptr;
}

bool SimulatedZkem::SetUserVerifyType(int32_t device, int32_t badge, int32_t verifyType,
                                      const std::string& reserved) {
    if (!Begin("SetUserVerifyType", Args({S(device), S(badge), S(verifyType)}))) return false;
    ZkUser* user = FindUser(badge);
    if (!user) return Fail(kNotFound);
    user->verifyType = verifyType;
    return true;
}

bool SimulatedZkem::SSR_DeleteEnrollData(int32_t device, const std::string& badge, int32_t backup) {
    if (!Begin("SSR_DeleteEnrollData", Args({S(device), badge, S(backup)}))) return false;
    // The backup number is only noted: the whole user goes, templates included. The erase count is
    // 0 for an unknown badge, and Fail then supplies both the code and the false result.
    return connected_->users.erase(Number(badge)) > 0 || Fail(kNotFound);
}

bool SimulatedZkem::DeleteEnrollData(int32_t device, int32_t badge, int32_t machine, int32_t backup) {
    if (!Begin("DeleteEnrollData", Args({S(device), S(badge), S(machine), S(backup)}))) return false;
    return connected_->users.erase(badge) > 0 || Fail(kNotFound);
}

// --- templates ---

bool SimulatedZkem::GetTemplate(int32_t badge, int32_t finger, std::string& tmpl, int32_t& length) {
    const ZkUser* user = FindUser(badge);
    if (!user) return Fail(kNotFound);
    const auto it = user->templates.find(finger);
    // An unknown user and a finger without a template give the same code, and the caller's text
    // and length stay untouched.
    if (it == user->templates.end()) return Fail(kNotFound);
    tmpl = it->second;
    length = static_cast<int32_t>(it->second.size());
    return true;
}

bool SimulatedZkem::SetTemplate(int32_t badge, int32_t finger, const std::string& tmpl) {
    ZkUser* user = FindUser(badge);
    if (!user) return Fail(kNotFound);
    // Replaces a template already stored for that finger. The user must exist, so users have to be
    // written before their templates.
    user->templates[finger] = tmpl;
    return true;
}

bool SimulatedZkem::SetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t flag,
                                    const std::string& tmpl) {
    if (!Begin("SetUserTmpExStr", Args({S(device), badge, S(finger), S(flag)}))) return false;
    // The flag is only noted in the call list and is not stored with the template.
    return SetTemplate(Number(badge), finger, tmpl);
}

bool SimulatedZkem::SetUserTmpStr(int32_t device, int32_t badge, int32_t finger, const std::string& tmpl) {
    if (!Begin("SetUserTmpStr", Args({S(device), S(badge), S(finger)}))) return false;
    return SetTemplate(badge, finger, tmpl);
}

bool SimulatedZkem::GetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t& flag,
                                    std::string& tmpl, int32_t& length) {
    if (!Begin("GetUserTmpExStr", Args({S(device), badge, S(finger)}))) return false;
    return GetTemplate(Number(badge), finger, tmpl, length);
}

bool SimulatedZkem::GetUserTmpStr(int32_t device, int32_t badge, int32_t finger, std::string& tmpl,
                                  int32_t& length) {
    if (!Begin("GetUserTmpStr", Args({S(device), S(badge), S(finger)}))) return false;
    return GetTemplate(badge, finger, tmpl, length);
}

bool SimulatedZkem::WriteIndex50Template(int32_t device, const std::string& badge, int32_t index,
                                         const std::string& tmpl, int32_t length) {
    if (!Begin("WriteIndex50Template", Args({S(device), badge, S(index), S(length)}))) return false;
    // Keeps at most length characters: a negative length gives an empty template, and one beyond
    // the end keeps the whole text. The index takes the place of the finger number, so this shares
    // storage with the finger calls.
    return SetTemplate(Number(badge), index, tmpl.substr(0, static_cast<size_t>(std::max(length, 0))));
}

bool SimulatedZkem::ReadIndex50Template(int32_t device, const std::string& badge, int32_t index,
                                        std::string& tmpl, int32_t& length) {
    if (!Begin("ReadIndex50Template", Args({S(device), badge, S(index)}))) return false;
    return GetTemplate(Number(badge), index, tmpl, length);
}

// --- time zones ---

bool SimulatedZkem::ReadTimeZone(int32_t device, int32_t index, std::string& zone) {
    SimulatedZkemDevice* d = Begin("ReadTimeZone", Args({S(device), S(index)}));
    if (!d) return false;
    // Zones are numbered from 1 to kZoneCount, both ends included; 0 is refused.
    if (index < 1 || index > SimulatedZkemDevice::kZoneCount) return Fail(kBadParameter);
    zone = d->Zone(index);
    return true;
}

bool SimulatedZkem::WriteTimeZone(int32_t device, int32_t index, const std::string& zone) {
    SimulatedZkemDevice* d = Begin("WriteTimeZone", Args({S(device), S(index), zone}));
    if (!d) return false;
    if (index < 1 || index > SimulatedZkemDevice::kZoneCount) return Fail(kBadParameter);
    // The text is stored as given, without a check of its form.
    d->zones[index] = zone;
    return true;
}

bool SimulatedZkem::WriteUserTimeZones(int32_t device, int32_t badge, const std::string& zones) {
    if (!Begin("WriteUserTimeZones", Args({S(device), S(badge), zones}))) return false;
    ZkUser* user = FindUser(badge);
    if (!user) return Fail(kNotFound);
    user->zones = zones;
    return true;
}

// --- live punches ---

bool SimulatedZkem::RegEvent(int32_t device, int32_t mask) {
    if (!Begin("RegEvent", Args({S(device), S(mask)}))) return false;
    // Noted by key and not by link, so after a disconnect and a new link to the same clock its
    // punches are raised again without another call. The mask is only noted.
    registered_[connectedKey_] = true;
    return true;
}

}  // namespace sdk
