/*
 * Plays the part of attendance clocks in memory, so that calls made through the SDK interface run
 * without hardware. Clocks are added by LoadFile or the Add methods, and a register call then ties
 * one of them to a device id, under which the later device calls find it. Device calls pass
 * through Call, which logs them and applies the set delay, silence or failure before any clock
 * data is touched. Lists are read in two steps: a start call copies the records into a Listing
 * under a new handle, and the progress calls hand it out in blocks that stay in memory_ until
 * CKT_FreeMemory.
 */
#include "platform/sdk/SimulatedAnvizSdk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace sdk {

namespace {

// Joins the values with commas for the call log. The comma depends on the text so far, so an empty
// first value leaves no comma behind it.
std::string Args(std::initializer_list<std::string> values) {
    std::string text;
    for (const auto& value : values) text += (text.empty() ? "" : ",") + value;
    return text;
}

// Taking int64_t lets one helper serve the int32_t, int16_t and uint8_t arguments alike.
std::string N(int64_t value) {
    return std::to_string(value);
}

// Finger 0 gives bit 1 and finger 1 gives bit 2, so a person with both gets 3. Templates of other
// fingers do not show in the flags.
int32_t Flags(const SimulatedAnvizSdk::Clock& clock, int32_t personId) {
    return (clock.templates.count({personId, 0}) ? 1 : 0) | (clock.templates.count({personId, 1}) ? 2 : 0);
}

}  // namespace

// Replaces the record of a person already stored under the id, but leaves that person's templates
// alone.
void SimulatedAnvizSdk::Clock::AddPerson(int32_t personId, const std::string& password, int32_t privilege) {
    AnvizPersonRecord record{};
    record.PersonId = personId;
    // A longer password is cut to the field. A shorter one is followed by zero bytes because the
    // record starts zeroed, and one that fills the field has no terminator.
    std::memcpy(record.Password, password.data(), std::min(password.size(), sizeof record.Password));
    record.Privilege = privilege;
    persons[personId] = record;
}

// Adds to the clocks already there. A file that cannot be opened gives no lines, so the result is
// still true.
bool SimulatedAnvizSdk::LoadFile(const std::string& path) {
    std::ifstream in(path);
    bool ok = true;
    // Must come before the lines are read, since Fill may already ask refill_ for moments.
    refill_.KeepMomentsIn(std::filesystem::path(path).parent_path());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string where;
        int32_t id = 0, punches = 0;
        bool refill = false;
        // A blank line is passed over without counting as an error. A carriage return at the line
        // end is white space to the stream.
        if (!(fields >> where)) continue;
        if (!(fields >> id >> punches) || !SimulatedRefill::ReadSetting(fields, refill)) {
            ok = false;
            continue;
        }
        Clock* clock = nullptr;
        if (where == "usb") {
            clock = &AddUsbClock(id);
        } else {
            const size_t colon = where.find(':');
            const int32_t port = colon == std::string::npos ? kDefaultPort : std::atoi(where.c_str() + colon + 1);
            clock = &AddNetworkClock(where.substr(0, colon), port, id);
        }
        // Set before Fill, which reads refill.on to choose where the moments come from. The number
        // of punches is kept for the refills of later calls.
        clock->refill.on = refill;
        clock->refill.punches = punches;
        Fill(*clock, punches);
    }
    return ok;
}

// Appends to the new punches, so what is waiting stays. A count of 2 adds badges 1 and 2 with
// status and work code 0; zero or less adds nothing.
void SimulatedAnvizSdk::Fill(Clock& clock, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const auto when = clock.refill.on ? refill_.NextMoment() : SimulatedRefill::FirstDayMoment(i);
        clock.newPunches.push_back({i + 1, 0, 0, classlib::CompositeFormat("{0:yyyy/MM/dd HH:mm:ss}", when)});
    }
}

// The clock added last is the one USB registration finds. Earlier ones stay in clocks_, and since
// each is held by its own unique_ptr, raw pointers to them survive growth of the vector.
SimulatedAnvizSdk::Clock& SimulatedAnvizSdk::AddUsbClock(int32_t id) {
    clocks_.push_back(std::make_unique<Clock>());
    clocks_.back()->id = id;
    usb_ = clocks_.back().get();
    return *usb_;
}

// The key is "address:port", as the register calls build it. Adding the same pair again redirects
// later registrations to the new clock, while ids already registered keep the old one.
SimulatedAnvizSdk::Clock& SimulatedAnvizSdk::AddNetworkClock(const std::string& address, int32_t port, int32_t id) {
    clocks_.push_back(std::make_unique<Clock>());
    clocks_.back()->id = id;
    network_[address + ":" + N(port)] = clocks_.back().get();
    return *clocks_.back();
}

SimulatedAnvizSdk::Clock* SimulatedAnvizSdk::Registered(int32_t deviceId) {
    auto found = registered_.find(deviceId);
    return found == registered_.end() ? nullptr : found->second;
}

// The log entry and OnCall come first, so a handler can still change Silent, Failing or the delays
// for the call in progress.
bool SimulatedAnvizSdk::Call(const std::string& name, const std::string& arguments) {
    Calls.push_back(name + "(" + arguments + ")");
    if (OnCall) OnCall(Calls.back());
    // Registering and unregistering are the SDK's own books: the clock is not asked.
    const bool asksClock = !name.starts_with("CKT_Register") && name != "CKT_UnregisterDevice";
    const auto wait = asksClock ? (Silent ? NoAnswerWait : AnswerDelay) : std::chrono::milliseconds(0);
    // With no delay set, Rest is skipped altogether and the call goes straight on.
    if (wait.count() > 0) events::Rest([] { return false; }, wait);
    // Checked after the wait, so a silent clock costs the caller the time-out before the 0.
    if (asksClock && Silent) return false;
    return Failing.count(name) == 0;
}

int32_t SimulatedAnvizSdk::Register(const std::string& name, const std::string& arguments, int32_t deviceId,
                                    Clock* clock) {
    // Call runs first, so an attempt to reach an unknown clock is logged too. Registering an id
    // again points it to the new clock.
    if (!Call(name, arguments) || !clock) return 0;
    registered_[deviceId] = clock;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_RegisterUSB(int32_t deviceId, int32_t reserved) {
    return Register("CKT_RegisterUSB", Args({N(deviceId), N(reserved)}), deviceId, usb_);
}

int32_t SimulatedAnvizSdk::CKT_RegisterNet(int32_t deviceId, const char* address) {
    // This call has no port argument, so it finds just the clocks added under kDefaultPort.
    auto found = network_.find(std::string(address) + ":" + N(kDefaultPort));
    return Register("CKT_RegisterNet", Args({N(deviceId), address}), deviceId,
                    found == network_.end() ? nullptr : found->second);
}

int32_t SimulatedAnvizSdk::CKT_RegisterNetWithPort(int32_t deviceId, int32_t port, const char* address) {
    auto found = network_.find(std::string(address) + ":" + N(port));
    return Register("CKT_RegisterNetWithPort", Args({N(deviceId), N(port), address}), deviceId,
                    found == network_.end() ? nullptr : found->second);
}

int32_t SimulatedAnvizSdk::CKT_GetDeviceInfo(int32_t deviceId, AnvizDeviceInfo* info) {
    // The clock is looked up before Call, here and in the other device calls, so unregistering it
    // during the wait does not stop this call. The pointer stays valid because clocks_ keeps its
    // clocks.
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_GetDeviceInfo", N(deviceId)) || !clock) return 0;
    std::memset(info, 0, sizeof *info);
    // Reports the clock's own id, not the one it is registered under: a clock with id 7 registered
    // as 0 answers 7.
    info->DeviceId = clock->id;
    std::memcpy(info->Text, "D200SIM", 7);
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_UnregisterDevice(int32_t deviceId) {
    const bool ok = Call("CKT_UnregisterDevice", N(deviceId));
    // Drops just the registration; the clock keeps its punches and persons and can be registered
    // again. An id that is not registered gives 0.
    return ok && registered_.erase(deviceId) ? 1 : 0;
}

int32_t SimulatedAnvizSdk::CKT_GetClockingNewRecordEx(int32_t deviceId, int32_t* handle) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_GetClockingNewRecordEx", N(deviceId)) || !clock) return 0;
    // Has to run before the copy below, so that the refilled punches are part of this listing.
    if (SimulatedRefill::Due(clock->refill, clock->newPunches.empty())) Fill(*clock, clock->refill.punches);
    Listing listing;
    listing.itemSize = sizeof(AnvizClockingRecord);
    // The listing is a copy: punches cleared or added later do not change it. Reading leaves them
    // in newPunches until CKT_ClearClockingRecord.
    for (const Punch& punch : clock->newPunches) {
        AnvizClockingRecord record{};
        record.PersonId = punch.personId;
        record.Status = punch.status;
        record.WorkCode = punch.workCode;
        std::memcpy(record.DateTime, punch.dateTime.data(), std::min(punch.dateTime.size(), sizeof record.DateTime));
        const char* bytes = reinterpret_cast<const char*>(&record);
        listing.bytes.insert(listing.bytes.end(), bytes, bytes + sizeof record);
    }
    *handle = nextHandle_++;
    listings_[*handle] = std::move(listing);
    return 1;
}

// Serves punches and persons alike, since a Listing holds plain bytes and an item size. Odd
// batches go out first, then the list's own, then the empty ones, and at last 0.
int32_t SimulatedAnvizSdk::NextBatch(int32_t handle, int32_t* count, void** records) {
    auto found = listings_.find(handle);
    if (found == listings_.end()) return 0;
    Listing& listing = found->second;
    if (!OddBatches.empty()) {
        // The block holds one zeroed item whatever count is reported, and the listing does not
        // advance.
        auto block = std::make_unique<char[]>(listing.itemSize);
        *count = OddBatches.front();
        OddBatches.pop_front();
        *records = block.get();
        // The assignment takes ownership after block.get() has been read as the key, so key and
        // block match.
        memory_[block.get()] = std::move(block);
        return 1;
    }
    // Counted in whole items: 250 records with a BatchSize of 100 go out as 100, 100 and 50.
    const size_t left = (listing.bytes.size() - listing.next) / listing.itemSize;
    if (left == 0 && EmptyBatchesAtEnd != 0) {
        // A positive number counts down over all lists together; a negative one is left as it is
        // and so does not run out. These batches carry no block to free.
        if (EmptyBatchesAtEnd > 0) --EmptyBatchesAtEnd;
        *count = 0;
        *records = nullptr;
        return 1;
    }
    if (left == 0) {
        // The handle ends here; asking again with it gives 0 from the lookup above.
        listings_.erase(found);
        return 0;
    }
    // A BatchSize below 1 counts as 1, so that each batch moves the list on.
    const size_t take = std::min(left, static_cast<size_t>(std::max(BatchSize, 1)));
    const size_t size = take * listing.itemSize;
    auto block = std::make_unique<char[]>(size);
    std::memcpy(block.get(), listing.bytes.data() + listing.next, size);
    listing.next += size;
    *count = static_cast<int32_t>(take);
    *records = block.get();
    memory_[block.get()] = std::move(block);
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_GetClockingRecordProgress(int32_t handle, int32_t* unused, int32_t* count,
                                                         void** records) {
    // The unused argument is not touched, so nullptr will do.
    if (!Call("CKT_GetClockingRecordProgress", N(handle))) return 0;
    return NextBatch(handle, count, records);
}

int32_t SimulatedAnvizSdk::CKT_FreeMemory(void* memory) {
    // Logged directly and not through Call, so OnCall, the delays, Silent and Failing have no
    // effect on freeing. A pointer not handed out, or already freed, gives 0.
    Calls.push_back("CKT_FreeMemory");
    return memory_.erase(memory) ? 1 : 0;
}

int32_t SimulatedAnvizSdk::CKT_ClearClockingRecord(int32_t deviceId, int32_t mode, int32_t count) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_ClearClockingRecord", Args({N(deviceId), N(mode), N(count)})) || !clock) return 0;
    auto& fresh = clock->newPunches;
    // Mode 0 deletes new and old punches; the other modes move new ones to the old.
    if (mode == 0) {
        fresh.clear();
        clock->oldPunches.clear();
        return 1;
    }
    // Mode 1 takes all new punches, any other mode the first `count`: with 5 waiting and a count
    // of 3, 2 stay new. A negative count moves none.
    const size_t marked = mode == 1 ? fresh.size() : std::min(fresh.size(), static_cast<size_t>(std::max(count, 0)));
    // Copied before the erase below, which destroys the originals.
    clock->oldPunches.insert(clock->oldPunches.end(), fresh.begin(), fresh.begin() + static_cast<long>(marked));
    fresh.erase(fresh.begin(), fresh.begin() + static_cast<long>(marked));
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_ListPersonInfoEx(int32_t deviceId, int32_t* handle) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_ListPersonInfoEx", N(deviceId)) || !clock) return 0;
    Listing listing;
    listing.itemSize = sizeof(AnvizPersonRecord);
    // The binding copies each entry, so the flags worked out here go into the listing and not into
    // the stored record.
    for (auto [id, record] : clock->persons) {
        record.FingerFlags = Flags(*clock, id);
        const char* bytes = reinterpret_cast<const char*>(&record);
        listing.bytes.insert(listing.bytes.end(), bytes, bytes + sizeof record);
    }
    *handle = nextHandle_++;
    listings_[*handle] = std::move(listing);
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_ListPersonProgress(int32_t handle, int32_t* unused, int32_t* count, void** records) {
    if (!Call("CKT_ListPersonProgress", N(handle))) return 0;
    return NextBatch(handle, count, records);
}

// Adds the person or overwrites the one with that id. The caller's record is read for the log
// before the clock is checked, so it must not be null even for an unregistered id.
int32_t SimulatedAnvizSdk::CKT_ModifyPersonInfo(int32_t deviceId, AnvizPersonRecord* person) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_ModifyPersonInfo", Args({N(deviceId), N(person->PersonId), N(person->FingerFlags),
                                            N(person->Privilege)})) ||
        !clock)
        return 0;
    // Like the SDK, it fills in what it keeps of the person: the stored name
    // and its card number.
    auto stored = clock->persons.find(person->PersonId);
    if (stored != clock->persons.end()) {
        std::memcpy(person->Text, stored->second.Text, sizeof person->Text);
        person->Reserved0 = stored->second.Reserved0;
    }
    AnvizPersonRecord kept = *person;
    // Flags are worked out from the templates when persons are listed, so the caller's are not
    // stored.
    kept.FingerFlags = 0;
    clock->persons[person->PersonId] = kept;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_GetFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, void** data,
                                             int32_t* length) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_GetFPTemplate", Args({N(deviceId), N(personId), N(finger)})) || !clock) return 0;
    auto found = clock->templates.find({personId, finger});
    if (found == clock->templates.end()) return 0;
    // At least one byte, so an empty template also gets a block to free, with length 0.
    auto block = std::make_unique<char[]>(std::max<size_t>(found->second.size(), 1));
    std::memcpy(block.get(), found->second.data(), found->second.size());
    *data = block.get();
    *length = static_cast<int32_t>(found->second.size());
    memory_[block.get()] = std::move(block);
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_PutFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, const void* data,
                                             int32_t length) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_PutFPTemplate", Args({N(deviceId), N(personId), N(finger), N(length)})) || !clock) return 0;
    // Copies the bytes, so the caller keeps its buffer, and replaces an earlier template of that
    // finger. The length must not be negative, as it is cast to size_t. The person need not exist.
    clock->templates[{personId, finger}] = std::string(static_cast<const char*>(data), static_cast<size_t>(length));
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_DeleteAllPersonInfo(int32_t deviceId) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_DeleteAllPersonInfo", N(deviceId)) || !clock) return 0;
    // Persons and templates go together, or a person added later under the same id would show old
    // fingers. Punches stay.
    clock->persons.clear();
    clock->templates.clear();
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetDeviceDate(int32_t deviceId, int16_t year, uint8_t month, uint8_t day) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetDeviceDate", Args({N(deviceId), N(year), N(month), N(day)})) || !clock) return 0;
    char text[16];
    // Kept as text for inspection: 2024, 3, 15 becomes "2024-03-15". It does not change the
    // moments of the punches.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    clock->date = text;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetDeviceTime(int32_t deviceId, uint8_t hour, uint8_t minute, uint8_t second) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetDeviceTime", Args({N(deviceId), N(hour), N(minute), N(second)})) || !clock) return 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    clock->time = text;
    return 1;
}

// Both values are stored as given, without a range check, as in the setters below.
int32_t SimulatedAnvizSdk::CKT_SetDateTimeFormat(int32_t deviceId, int32_t dateFormat, int32_t timeFormat) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetDateTimeFormat", Args({N(deviceId), N(dateFormat), N(timeFormat)})) || !clock) return 0;
    clock->dateFormat = dateFormat;
    clock->timeFormat = timeFormat;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetWorkCode(int32_t deviceId, int32_t allowed) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetWorkCode", Args({N(deviceId), N(allowed)})) || !clock) return 0;
    clock->workCodes = allowed;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetRepeatKQ(int32_t deviceId, int32_t minutes) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetRepeatKQ", Args({N(deviceId), N(minutes)})) || !clock) return 0;
    clock->repeatMinutes = minutes;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetSleepTime(int32_t deviceId, int32_t minutes) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetSleepTime", Args({N(deviceId), N(minutes)})) || !clock) return 0;
    clock->sleepMinutes = minutes;
    return 1;
}

int32_t SimulatedAnvizSdk::CKT_SetAutoUpdate(int32_t deviceId, int32_t enabled) {
    Clock* clock = Registered(deviceId);
    if (!Call("CKT_SetAutoUpdate", Args({N(deviceId), N(enabled)})) || !clock) return 0;
    clock->autoUpdate = enabled;
    return 1;
}

}  // namespace sdk
