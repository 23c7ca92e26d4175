#include "core/ClockEntryCollection.h"

#include <algorithm>

#include "core/CompanyFactory.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

constexpr int32_t kInvalidArgument = 5;
constexpr int32_t kSubscriptOutOfRange = 9;

// A text column's value; Null reads as the empty text.
std::string TextOf(const Variant& value) {
    return value.IsNull() ? std::string() : classlib::CStr(value);
}

// A Yes/No column's value; Null reads as No.
bool FlagOf(const Variant& value) {
    return !value.IsNull() && classlib::CBool(value);
}

// Whether a dial time lies in the given minute of day zero; a dial time that
// carries a date lies on another day and never does.
bool IsInMinute(const Variant& timeOfDay, OleDate minute) {
    return classlib::IsDate(timeOfDay) && classlib::DateDiff("n", classlib::CDate(timeOfDay), minute) == 0;
}

}  // namespace

ClockEntryCollection::ClockEntryCollection() {
    timer_.Elapsed.Connect([this] { Tick(); });
}

ClockEntryCollection::~ClockEntryCollection() {
    *alive_ = false;
}

std::shared_ptr<ClockEntry> ClockEntryCollection::Add(const std::string& name, const std::string& address,
                                                      const Variant& timeOfDay, bool active,
                                                      int32_t locationId) {
    if (Contains(name)) return nullptr;
    auto entry = NewClockEntry(name, address, timeOfDay, active, locationId);
    entries_.push_back(entry);
    return entry;
}

ClockEntryCollection::Entries::const_iterator ClockEntryCollection::Find(const std::string& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return classlib::Strings::EqualsIgnoreCase(entry->Name(), key);
    });
}

std::shared_ptr<ClockEntry> ClockEntryCollection::Item(int32_t index) const {
    if (index < 1 || index > Count()) throw classlib::RuntimeError(kSubscriptOutOfRange);
    return entries_[index - 1];
}

std::shared_ptr<ClockEntry> ClockEntryCollection::Item(const std::string& key) const {
    auto it = Find(key);
    if (it == entries_.end()) throw classlib::RuntimeError(kInvalidArgument);
    return *it;
}

void ClockEntryCollection::Remove(int32_t index) {
    if (index < 1 || index > Count()) throw classlib::RuntimeError(kSubscriptOutOfRange);
    entries_.erase(entries_.begin() + (index - 1));
}

void ClockEntryCollection::Remove(const std::string& key) {
    auto it = Find(key);
    if (it == entries_.end()) throw classlib::RuntimeError(kInvalidArgument);
    entries_.erase(it);
}

bool ClockEntryCollection::Contains(const std::string& name) const {
    return Find(name) != entries_.end();
}

void ClockEntryCollection::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Inside a tick the timer is stopped; the tick restarts it when it ends.
    if (!ticking_) timer_.SetEnabled(enabled);
}

void ClockEntryCollection::Load(const std::string& databasePath) {
    const std::string path = databasePath.empty() ? CompanyFactory::Instance().DatabaseName() : databasePath;
    RemoveAll();
    databasePath_ = path;

    auto db = dao::Database::Open(path);
    auto rs = db->OpenRecordset("PollT", dao::RecordsetType::Table);
    for (; !rs->Eof(); rs->MoveNext()) {
        std::string name;
        try {
            name = TextOf(rs->Field("LocationName"));
            // The list is keyed by name: a second entry of one name is left out, and said so.
            if (!Add(name, TextOf(rs->Field("LocationPhone")), rs->Field("DialTime"),
                     FlagOf(rs->Field("SelectToDial")), Tools::ToLong(rs->Field("LocationID"))))
                StepErrors::Trace("Poll list of " + path,
                                  "entry \"" + name + "\" left out: another entry has that name");
        } catch (const classlib::Exception& error) {
            StepErrors::Trace("Poll list of " + path + ": entry \"" + name + "\" left out", error);
        }
    }
    rs->Close();
    db->Close();
}

void ClockEntryCollection::Refresh() {
    Load(databasePath_);
}

void ClockEntryCollection::Tick() {
    timer_.Stop();
    ticking_ = true;
    const auto alive = alive_;
    // Runs also when a handler throws, so the list keeps polling.
    struct Restart {
        ClockEntryCollection* list;
        std::shared_ptr<bool> alive;
        ~Restart() {
            if (!*alive) return;
            list->ticking_ = false;
            // Only while still switched on: End pressed during a handler stays in force.
            if (list->enabled_) list->timer_.Start();
        }
    } restart{this, alive};

    const OleDate now = classlib::Time();
    const OleDate minute = classlib::TimeSerial(classlib::Hour(now), classlib::Minute(now), 0);
    if (classlib::DateDiff("n", lastScannedMinute_, minute) == 0) return;
    lastScannedMinute_ = minute;
    // A handler may reload the list; the entries of this minute are those listed now.
    const Entries due = entries_;
    for (const auto& entry : due) {
        if (!*alive) return;
        if (IsInMinute(entry->TimeOfDay(), minute)) TimeHit.Raise(entry);
    }
}

}  // namespace qv
