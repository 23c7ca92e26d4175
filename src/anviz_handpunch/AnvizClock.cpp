/*
 * Drives one clock through a blocking SDK, from registration to reading and writing its records.
 * An initialiser only stores how the clock is reached; Connect registers it and sets the device id
 * and the registered flag that the later operations depend on. Lists of punches and persons are
 * opened by handle and pass through one shared batch walker, which frees the SDK's memory and
 * hands each record to a callback. A punch download turns records into TCD records and sets aside
 * those that do not convert, but leaves marking them old to a separate call, so the caller can
 * store the results first.
 */
#include "anviz_handpunch/AnvizClock.h"

#include <chrono>
#include <cstring>
#include <functional>

#include "core/ClockAssignments.h"
#include "core/FakeMainView.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Base64.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/AnvizSdk.h"
#include "records/PunchTypeRules.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

using classlib::Variant;

namespace {

// Connect chooses by these two values. connectionType_ starts at 0, which matches neither, so a
// clock that was never initialised ends in the refusal there.
constexpr int32_t kNetwork = 4;
constexpr int32_t kUsb = 5;
// Far above any clock's memory: an SDK that never says "done" is left there.
constexpr int64_t kMaxRecords = 1000000;
// An SDK that keeps handing out empty batches of a list is left after this many.
constexpr int kMaxEmptyBatches = 100;

sdk::IAnvizSdk& Sdk() {
    return sdk::AnvizSdk::Get();
}

// Walks an SDK list batch by batch until its progress call returns 0, and
// hands every batch's memory back.
template <class Record>
void EachBatch(int32_t handle, const std::function<int32_t(int32_t*, int32_t*, void**)>& progress,
               const std::function<void(Record&)>& each, bool stopOnEmptyBatch, bool hearsStop = false) {
    const auto stopped = [](const std::string& text) {
        Globals::WriteEventLog("Anviz Download Stopped", text);
    };
    for (int64_t total = 0, empty = 0;;) {
        // Tested between batches, so a batch that crosses the limit is still handed on whole: at
        // 999998 records a batch of 5 brings the total to 1000005 - 2 = 1000003, and the next pass
        // ends the walk.
        if (total >= kMaxRecords) {
            stopped(classlib::CompositeFormat("Reading stopped after {0} records.", kMaxRecords));
            return;
        }
        // Only the punch download asks for this. The walks over persons leave it false and are not
        // cut short by a stop.
        if (hearsStop) {
            // The SDK's calls block: the turn between two batches is where End or a stop is heard.
            // What was read is filed and marked; the rest stays on the clock. One heard while the
            // list was opened (the SDK runs the window while the clock answers) reads nothing.
            if (total > 0) events::DoEvents();
            if (SessionState::mStopRequested || SessionState::mUnloading) {
                stopped(classlib::CompositeFormat("Reading stopped by a stop after {0} records; the rest stay on the clock.", total));
                return;
            }
        }
        // Set afresh for each batch, so a progress call that fills in nothing reads as an empty
        // batch with no memory to free, not as the previous batch again.
        int32_t unused = 0, count = 0;
        void* records = nullptr;
        // The SDK blocks on the clock for each batch.
        const classlib::WaitScope wait("AnvizClock batch read");
        if (progress(&unused, &count, &records) == 0) return;
        // Whatever the count says, the memory handed out goes back.
        struct Free {
            void* memory;
            // Runs on every way out of the loop body: the early returns, the continue and an
            // exception thrown by the callback.
            ~Free() {
                if (memory) sdk::AnvizSdk::Get().CKT_FreeMemory(memory);
            }
        } release{records};
        // A negative count is handled as an empty batch and never reaches the total. Adding
        // -2000000000 there would put the record limit out of reach.
        if (count < 1) {
            // The punch download ends at its first empty batch; the person lists go on, since
            // records may still follow one.
            if (stopOnEmptyBatch) return;
            if (++empty >= kMaxEmptyBatches) {
                stopped(classlib::CompositeFormat("Reading stopped after {0} empty batches.", kMaxEmptyBatches));
                return;
            }
            continue;
        }
        // Only empty batches in a row count towards the limit; one batch with records starts the
        // count again.
        empty = 0;
        total += count;
        for (int32_t i = 0; i < count; ++i) {
            Record record;
            // Copied byte by byte because the SDK's memory comes as a bare pointer with no promise
            // of alignment. The callback also gets a record of its own, which it may change
            // without touching the batch.
            std::memcpy(&record, static_cast<const char*>(records) + sizeof(Record) * static_cast<size_t>(i),
                        sizeof record);
            each(record);
        }
    }
}

// Each byte becomes a space and two digits, high half first: 13 gives 13 >> 4 = 0 and 13 & 15 =
// 13, so " 0D". The bytes are read as unsigned because a negative value would index outside the
// digit table.
std::string HexLine(const void* bytes, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line = "Hex:";
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<const unsigned char*>(bytes)[i];
        line += ' ';
        line += kDigits[b >> 4];
        line += kDigits[b & 15];
    }
    return line;
}

}  // namespace

AnvizClock::~AnvizClock() {
    try {
        // Does nothing when the clock is not registered. An exception leaving a destructor would
        // end the program, hence the catch around it.
        Disconnect();
    } catch (...) {
        // Nothing to report to at release.
    }
}

void AnvizClock::InitUsb(const std::string& name) {
    name_ = name;
    connectionType_ = kUsb;
}

void AnvizClock::InitNetwork(const std::string& name, const std::string& address, int32_t port) {
    name_ = name;
    address_ = address;
    // Port 0 means no port was given: ConnectNetwork then uses the SDK call that takes the address
    // alone.
    port_ = port;
    connectionType_ = kNetwork;
}

bool AnvizClock::Connect() {
    // Cleared first, so after a success ConnectFailure does not still show the reason of an
    // earlier attempt.
    failure_.clear();
    if (connectionType_ == kNetwork) return ConnectNetwork();
    if (connectionType_ == kUsb) return ConnectUsb();
    failure_ = "D-Series clocks are reached over USB or Ethernet only";
    return false;
}

// The clock's own id is not known beforehand, so it is registered as device 0, asked for its id
// and registered again under that id. registered_ is set last: a failure on the way leaves the
// other operations refusing to run.
bool AnvizClock::ConnectUsb() {
    if (Sdk().CKT_RegisterUSB(0, 0) != 1) {
        failure_ = "no D-Series clock answered on USB";
        return false;
    }
    sdk::AnvizDeviceInfo info{};
    if (Sdk().CKT_GetDeviceInfo(0, &info) != 1) {
        // A failed connect leaves nothing registered.
        Sdk().CKT_UnregisterDevice(0);
        failure_ = "the clock on USB did not give its device id";
        return false;
    }
    // The SDK runs the window while the clock answers: a stop heard then asks the clock nothing more.
    if (events::StopDue()) {
        Sdk().CKT_UnregisterDevice(0);
        failure_ = "stopped before the clock on USB was registered";
        return false;
    }
    Sdk().CKT_RegisterUSB(info.DeviceId, 0);
    deviceId_ = info.DeviceId;
    registered_ = true;
    return true;
}

bool AnvizClock::ConnectNetwork() {
    // Used for both registrations, so device 0 and the clock's own id go through the same address
    // and port.
    auto registerAs = [&](int32_t id) {
        return port_ != 0 ? Sdk().CKT_RegisterNetWithPort(id, port_, address_.c_str())
                          : Sdk().CKT_RegisterNet(id, address_.c_str());
    };
    const std::string where = address_ + (port_ != 0 ? ":" + std::to_string(port_) : "");
    auto& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    if (registerAs(0) != 1) {
        // The SDK tells no cause; a refusal comes at once, a silent address only after its wait.
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.SteadyNow() - start).count();
        // The cast drops fractions of a second: a failure after 900 ms counts as 0 and is called
        // refused, one after 5.4 s is reported as "within 5 s".
        failure_ = waited < 1 ? "the connection to " + where + " was refused"
                              : "no answer from " + where + " within " + std::to_string(waited) + " s";
        return false;
    }
    sdk::AnvizDeviceInfo info{};
    if (Sdk().CKT_GetDeviceInfo(0, &info) != 1) {
        // Has to be undone here: registered_ is still false, so neither Disconnect nor the
        // destructor would do it.
        Sdk().CKT_UnregisterDevice(0);
        failure_ = "the clock at " + where + " did not give its device id";
        return false;
    }
    registerAs(info.DeviceId);
    deviceId_ = info.DeviceId;
    registered_ = true;
    return true;
}

void AnvizClock::Disconnect() {
    // Makes a second call harmless, and lets the destructor call this whatever state the clock is
    // in.
    if (!registered_) return;
    // Needs the id, so it comes before the id is reset to 0.
    Sdk().CKT_UnregisterDevice(deviceId_);
    deviceId_ = 0;
    registered_ = false;
}

void AnvizClock::EnsureConnected() const {
    if (!registered_) throw classlib::InvalidOperationException("Clock is not connected.");
}

// Makes no SDK call and does not check the connection; the clock number is whatever deviceId_
// holds, 0 when nothing is registered.
TcdRecord AnvizClock::ToTcdRecord(const sdk::AnvizClockingRecord& punch, int32_t sequence,
                                   const PunchTypeRules& rules) const {
    // The length is bounded by the field, so a date text that fills it without a closing zero is
    // not read past its end.
    const std::string text(punch.DateTime, strnlen(punch.DateTime, sizeof punch.DateTime));
    // A text that is no date, such as "2024/13/45 99:00:00", raises here; GetAllNewPunches catches
    // that and sets the record aside.
    const classlib::OleDate when = classlib::CDate(Variant(text));
    const std::string workCode = std::to_string(punch.WorkCode);
    TcdRecord record;
    record.SetBadgeId(punch.PersonId);
    record.SetClockNumber(std::to_string(deviceId_));
    record.SetSequenceNumber(sequence);
    bool fixed = false;
    const std::string type = rules.GetPunchType(punch.Status, fixed);
    record.SetPunchType(type);
    // Department and job are looked up by the clock's name, not its device id, so the name given
    // to the initialiser must be the one the assignments use.
    const std::string department = ClockAssignments::Instance().GetDepartmentFromWorkCode(name_, workCode);
    if (!department.empty()) record.SetDepartment(Variant(department));
    record.SetJobNumber(ClockAssignments::Instance().GetJobFromWorkCode(name_, workCode));
    // Type "5" fills the out pair and any other type the in pair, never both. With the rule 1=5, a
    // punch of status 1 at 08:00 gets a date and time out and no date in; the screen log in
    // GetAllNewPunches relies on one pair being set.
    if (type == "5") {
        record.SetDateOut(Variant(when));
        record.SetTimeout(Variant(when));
    } else {
        record.SetDateIn(Variant(when));
        record.SetTimeIn(Variant(when));
    }
    return record;
}

std::vector<TcdRecord> AnvizClock::GetAllNewPunches(IMainView* view) {
    EnsureConnected();
    // Takes the output when the caller passes no view, so the code below can write without testing
    // for null. It must outlive the reference bound to it.
    FakeMainView nothing;
    IMainView& out = view ? *view : nothing;
    out.WriteText("{0} Downloading from clock {1}: ", {classlib::Now(), name_});
    std::string closing = "\r\nDownload Complete";
    std::vector<TcdRecord> punches;
    // The results of the previous download are dropped before anything here can fail, so after a
    // failed one the caller does not take old counts, keys or bad records for new.
    fetched_ = 0;
    fetchedKeys_.clear();
    badRecords_.clear();
    // Read once per download, not per record. A file that cannot be read fails the download
    // before anything is taken: its records stay on the clock.
    const PunchTypeRules rules;
    int32_t handle = 0;
    if (Sdk().CKT_GetClockingNewRecordEx(deviceId_, &handle) == 1) {
        // The two flags at the end make this walk stop at the first empty batch and listen for a
        // stop between batches.
        EachBatch<sdk::AnvizClockingRecord>(
            handle,
            [&](int32_t* unused, int32_t* count, void** records) {
                return Sdk().CKT_GetClockingRecordProgress(handle, unused, count, records);
            },
            [&](sdk::AnvizClockingRecord& punch) {
                // The first record empties the closing text, so "Download Complete" is written
                // only when no record came; otherwise the row of dots just gets its line end.
                closing.clear();
                // Counted, and its key kept, before the conversion is tried, so a record that
                // fails to convert is included in both.
                ++fetched_;
                fetchedKeys_.push_back(std::to_string(punch.PersonId) + "," + std::to_string(punch.Status) + "," +
                                       std::to_string(punch.WorkCode) + "," +
                                       std::string(punch.DateTime, strnlen(punch.DateTime, sizeof punch.DateTime)));
                try {
                    // The sequence number follows the good punches only, so a bad record leaves no
                    // gap: if the third of five is bad, the fourth gets number 3.
                    punches.push_back(ToTcdRecord(punch, static_cast<int32_t>(punches.size()) + 1, rules));
                } catch (const classlib::Exception& error) {
                    // Left on the clock it would stop every later download: kept aside
                    // until the caller marks the records old.
                    badRecords_.push_back({HexLine(&punch, sizeof punch), error.Message()});
                    return;
                }
                out.WriteText(".", {});
                const TcdRecord& record = punches.back();
                // ToTcdRecord filled either the in pair or the out pair; this takes whichever is
                // there.
                const auto& date = record.DateIn() ? record.DateIn() : record.DateOut();
                const auto& time = record.TimeIn() ? record.TimeIn() : record.Timeout();
                Globals::WriteScreenLog("{0},{1},{2},{3}", record.ClockNumber(), record.BadgeId(),
                                        classlib::CompositeFormat("{0:d}", date.value_or(classlib::OleDate())),
                                        classlib::CompositeFormat("{0:t}", time.value_or(classlib::OleDate())));
            },
            true, true);
    }
    out.WriteLine({Variant(closing)});
    return punches;
}

// A count of 0 is passed on as 0 records and must not fall into the negative case, which covers
// all new ones. On clock 7, -1 sends (7,1,0) and 3 sends (7,2,3). The SDK's result is returned as
// it came.
int32_t AnvizClock::MarkPunchesOld(int32_t count) {
    EnsureConnected();
    return count < 0 ? Sdk().CKT_ClearClockingRecord(deviceId_, 1, 0) : Sdk().CKT_ClearClockingRecord(deviceId_, 2, count);
}

int32_t AnvizClock::ClearPunches() {
    EnsureConnected();
    return Sdk().CKT_ClearClockingRecord(deviceId_, 0, 0);
}

// An empty text means the SDK gave no template; the caller still stores the entry with it.
std::string AnvizClock::ReadTemplate(const sdk::AnvizPersonRecord& person, int32_t finger) {
    void* data = nullptr;
    int32_t length = 0;
    if (Sdk().CKT_GetFPTemplate(deviceId_, person.PersonId, finger, &data, &length) != 1) return {};
    // Copied before the SDK's memory is freed on the next line. A negative length is taken as 0,
    // since cast to size_t it would become enormous.
    const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(std::max(length, 0)));
    Sdk().CKT_FreeMemory(data);
    return classlib::Base64::ToBase64String(bytes);
}

std::vector<BioTemplate> AnvizClock::DownloadAllTemplates() {
    EnsureConnected();
    std::vector<BioTemplate> templates;
    int32_t handle = 0;
    if (Sdk().CKT_ListPersonInfoEx(deviceId_, &handle) != 1) return templates;
    EachBatch<sdk::AnvizPersonRecord>(
        handle,
        [&](int32_t* unused, int32_t* count, void** records) {
            return Sdk().CKT_ListPersonProgress(handle, unused, count, records);
        },
        [&](sdk::AnvizPersonRecord& person) {
            BioTemplate entry;
            entry.SetBadgeId(person.PersonId);
            // The field has a fixed width and is padded, so it is read in full and then trimmed: "
            // 12     " becomes "12".
            entry.SetPassword(classlib::Strings::Trim(std::string(person.Password, sizeof person.Password)));
            entry.SetPrivilege(person.Privilege);
            // Bit 1 stands for finger 0 and bit 2 for finger 1. The entry is added even without
            // finger 0, so a person with no fingerprint still brings along password and privilege.
            if (person.FingerFlags & 1) entry.SetData(ReadTemplate(person, 0));
            templates.push_back(entry);
            // The same entry is used again, which keeps badge, password and privilege; only data
            // and index change. Flags of 3 thus give two entries, with index 0 and 1.
            if (person.FingerFlags & 2) {
                entry.SetData(ReadTemplate(person, 1));
                entry.SetIndex(1);
                templates.push_back(entry);
            }
        },
        false);
    return templates;
}

void AnvizClock::UploadTemplates(const std::vector<BioTemplate>& templates) {
    EnsureConnected();
    for (const BioTemplate& entry : templates) {
        // A fresh record each time: what the SDK wrote for one person must not
        // reach the next.
        sdk::AnvizPersonRecord person{};
        person.PersonId = entry.BadgeId();
        // Blanks first, then the password over them: "12" is sent as "12" and six spaces. A
        // password longer than the field is cut to its size.
        std::memset(person.Password, ' ', sizeof person.Password);
        std::memcpy(person.Password, entry.Password().data(), std::min(entry.Password().size(), sizeof person.Password));
        person.FingerFlags = entry.Index();
        person.Privilege = entry.Privilege();
        Sdk().CKT_ModifyPersonInfo(deviceId_, &person);
        // Without template data only the person record is sent, and the walk goes on to the next
        // entry.
        if (entry.Data().empty()) continue;
        const std::string bytes = classlib::Base64::FromBase64String(entry.Data());
        Sdk().CKT_PutFPTemplate(deviceId_, entry.BadgeId(), entry.Index(), bytes.data(),
                                static_cast<int32_t>(bytes.size()));
    }
}

bool AnvizClock::SetDateTime(classlib::OleDate value) {
    EnsureConnected();
    // Both calls are made before either result is looked at, so a refused date does not keep the
    // time from being set. Joining the calls themselves with && would skip the second.
    const int32_t date = Sdk().CKT_SetDeviceDate(deviceId_, static_cast<int16_t>(classlib::Year(value)),
                                                 static_cast<uint8_t>(classlib::Month(value)),
                                                 static_cast<uint8_t>(classlib::Day(value)));
    const int32_t time = Sdk().CKT_SetDeviceTime(deviceId_, static_cast<uint8_t>(classlib::Hour(value)),
                                                 static_cast<uint8_t>(classlib::Minute(value)),
                                                 static_cast<uint8_t>(classlib::Second(value)));
    return date == 1 && time == 1;
}

bool AnvizClock::SetDateTimeFormats(int32_t dateFormat, int32_t timeFormat) {
    EnsureConnected();
    return Sdk().CKT_SetDateTimeFormat(deviceId_, dateFormat, timeFormat) == 1;
}

void AnvizClock::ClearAdminstrationPrivileges() {
    EnsureConnected();
    int32_t handle = 0;
    if (Sdk().CKT_ListPersonInfoEx(deviceId_, &handle) != 1) return;
    EachBatch<sdk::AnvizPersonRecord>(
        handle,
        [&](int32_t* unused, int32_t* count, void** records) {
            return Sdk().CKT_ListPersonProgress(handle, unused, count, records);
        },
        [&](sdk::AnvizPersonRecord& person) {
            // Persons without a privilege are passed over, which saves a blocking call for each of
            // them.
            if (person.Privilege == 0) return;
            // Changed in the record just read and sent back whole, so the person's password and
            // other fields stay as they were.
            person.Privilege = 0;
            Sdk().CKT_ModifyPersonInfo(deviceId_, &person);
        },
        false);
}

void AnvizClock::DeleteAllUsers() {
    EnsureConnected();
    Sdk().CKT_DeleteAllPersonInfo(deviceId_);
}

void AnvizClock::AllowWorkCodes(bool allowed) {
    EnsureConnected();
    Sdk().CKT_SetWorkCode(deviceId_, allowed ? 1 : 0);
}

// The minutes go to the SDK without a range check here; any result but 1 comes back as false.
bool AnvizClock::SetDuplicatePunchPreventionDelay(int32_t minutes) {
    EnsureConnected();
    return Sdk().CKT_SetRepeatKQ(deviceId_, minutes) == 1;
}

bool AnvizClock::SetSleepTime(int32_t minutes) {
    EnsureConnected();
    return Sdk().CKT_SetSleepTime(deviceId_, minutes) == 1;
}

bool AnvizClock::SetAutoImprove(bool enabled) {
    EnsureConnected();
    return Sdk().CKT_SetAutoUpdate(deviceId_, enabled ? 1 : 0) == 1;
}

}  // namespace qv
