#pragma once
// Tells whether a punch read from a fingerprint clock is already in the clock
// database: the same badge at the same moment, to the second, on either side
// of a row. A log that was stored but not cleared (a clear that failed, a
// stop or a crash between the two) is read again after a restart, when the
// clock's duplicate filter has forgotten it; this check keeps those punches
// from being stored twice. The rows do not say which clock they came from,
// so a punch of the same badge and moment from another clock counts too: the
// same person cannot punch twice in one second.
//
// A badge's stored moments are read once, at its first punch: make one per
// reading, as rows written later are not seen.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7StoredPunches {
  public:
    // Reads through a database the caller keeps open.
    explicit Kx7StoredPunches(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}

    // Raises when the database cannot be read: the caller then takes nothing from the clock.
    bool Contains(int32_t badge, classlib::OleDate moment);

  private:
    std::shared_ptr<dao::Database> database_;
    // Stored moments, in whole seconds, by badge.
    std::unordered_map<int32_t, std::unordered_set<int64_t>> moments_;
};

}  // namespace qv
