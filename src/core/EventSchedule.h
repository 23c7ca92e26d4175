#pragma once
// The next dial time of every poll-list entry chosen for an Auto session,
// keyed by the entry's grid bookmark, in the order of adding. The Auto button
// fills it from the grid; the outbound loops ask whether an entry is due and
// move it on by a day after its call.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv {

class IPollList;

class EventSchedule {
  public:
    // The key of an index: a text is its own key; any other kind raises
    // RuntimeError 5 "Unsupported index type.".
    static std::string KeyOf(const classlib::Variant& index);
    // A grid bookmark's bytes: each byte's decimal value followed by one blank.
    static std::string KeyOf(const std::vector<uint8_t>& bookmark);

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    // The entry's next event; RuntimeError 5 when no entry has the key.
    classlib::OleDate Item(const classlib::Variant& index) const;
    // Moves the entry one calendar day on, to the end of the order.
    void IncrementEvent(const classlib::Variant& index);
    // RuntimeError 457 when the key is there already.
    void Add(classlib::OleDate nextEvent, const classlib::Variant& index);
    // RuntimeError 5 when there is no such entry.
    void Remove(const classlib::Variant& index);
    void Clear() { entries_.clear(); }
    // Whether Item would succeed; false for an unsupported index too.
    bool Contains(const classlib::Variant& index) const;

    // Refills the schedule from the rows that have a phone text and a dial
    // time: today at the dial time, or tomorrow when that is earlier than
    // now. The grid's current row is kept. No grid raises RuntimeError 91;
    // a dial time that is no time raises the conversion error.
    void LoadFrom(IPollList* grid);

  private:
    struct Entry {
        std::string key;
        classlib::OleDate next;
    };
    std::vector<Entry>::const_iterator Find(const std::string& key) const;

    std::vector<Entry> entries_;
};

}  // namespace qv
