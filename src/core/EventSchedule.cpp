/*
 * Keeps the next dial time of poll-list entries in a plain vector, searched from the front by text
 * key. Each lookup, addition and removal first turns its index into a key, so an index that is not
 * text fails the same way everywhere. LoadFrom rebuilds the list from the grid, using the row's
 * bookmark as the index.
 */
#include "core/EventSchedule.h"

#include <algorithm>

#include "core/IPollList.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;
using classlib::RuntimeError;
using classlib::Variant;

std::string EventSchedule::KeyOf(const Variant& index) {
    if (!index.IsText()) throw RuntimeError(5, "Unsupported index type.");
    return index.AsString();
}

// The blank after every byte keeps keys apart: 1, 2 gives "1 2 " while 12 gives "12 ".
std::string EventSchedule::KeyOf(const std::vector<uint8_t>& bookmark) {
    std::string key;
    for (uint8_t byte : bookmark) key += std::to_string(byte) + " ";
    return key;
}

std::vector<EventSchedule::Entry>::const_iterator EventSchedule::Find(const std::string& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

OleDate EventSchedule::Item(const Variant& index) const {
    auto it = Find(KeyOf(index));
    if (it == entries_.end()) throw RuntimeError(5);
    return it->next;
}

void EventSchedule::IncrementEvent(const Variant& index) {
    // Read before the removal, so a missing key raises error 5 with the schedule unchanged.
    const OleDate next = Item(index);
    Remove(index);
    Add(classlib::DateAdd("d", 1, next), index);
}

void EventSchedule::Add(OleDate nextEvent, const Variant& index) {
    std::string key = KeyOf(index);
    if (Find(key) != entries_.end()) throw RuntimeError(457);
    entries_.push_back({std::move(key), nextEvent});
}

void EventSchedule::Remove(const Variant& index) {
    auto it = Find(KeyOf(index));
    if (it == entries_.end()) throw RuntimeError(5);
    entries_.erase(it);
}

bool EventSchedule::Contains(const Variant& index) const {
    try {
        Item(index);
        return true;
    } catch (const classlib::Exception&) {
        return false;
    }
}

void EventSchedule::LoadFrom(IPollList* grid) {
    if (!grid) throw RuntimeError(91, "grid cannot be Nothing.");
    Clear();
    const Variant remembered = grid->Bookmark();
    // Read once, so that all rows are measured against the same moment and today's date cannot
    // change midway.
    const OleDate now = classlib::Now();
    const OleDate today = classlib::DateValue(now);

    for (grid->MoveFirst(); !grid->Eof(); grid->MoveNext()) {
        const std::string phone = grid->CellText(IPollList::kLocationPhone);
        const std::string dialTime = grid->CellText(IPollList::kDialTime);
        if (phone.empty() || dialTime.empty()) continue;
        const OleDate time = classlib::TimeValue(classlib::CDate(Variant(dialTime)));
        // A date counts days and a time is a fraction of one, so the sum is today at that time.
        OleDate next(today.value + time.value);
        if (next < now) next = classlib::DateAdd("d", 1, next);
        Add(next, grid->Bookmark());
    }

    // Walks back to the remembered row by comparing bookmarks; if none matches, the grid is left
    // at its end.
    grid->MoveFirst();
    while (!grid->Eof() && !(grid->Bookmark() == remembered)) grid->MoveNext();
}

}  // namespace qv
