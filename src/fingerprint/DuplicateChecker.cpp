/*
 * Keeps a sorted list of accepted punch seconds for each badge and compares a new punch with its
 * neighbours there. FindDuplicate both asks and records: a punch it does not report is remembered
 * at once, and Forget takes it back.
 */
#include "fingerprint/DuplicateChecker.h"

#include <algorithm>
#include <cmath>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {
// Punch times carry whole seconds: distances count second boundaries.
int64_t Seconds(classlib::OleDate time) {
    // Rounding, not truncating, keeps a value such as 28799.9999999 on second 28800.
    return std::llround(classlib::ToLinearSeconds(time));
}
}  // namespace

void DuplicateChecker::SetThreshold(int32_t seconds) {
    if (seconds < 0)
        throw classlib::ArgumentOutOfRangeException("Threshold", std::to_string(seconds),
                                                    "Threshold cannot be negative.");
    threshold_ = seconds;
}

bool DuplicateChecker::FindDuplicate(int32_t badgeId, classlib::OleDate punchTime) {
    std::vector<int64_t>& times = records_[badgeId];
    const int64_t time = Seconds(punchTime);
    // The list is sorted, so only the times on either side can be nearest. With threshold 15 and
    // 08:00:40 accepted, 08:00:55 is 15 away and counts as a duplicate.
    const auto at = std::lower_bound(times.begin(), times.end(), time);
    if (at != times.end() && *at == time) return true;
    const bool nearNext = at != times.end() && *at - time <= threshold_;
    const bool nearPrevious = at != times.begin() && time - *(at - 1) <= threshold_;
    if (nearNext || nearPrevious) return true;
    times.insert(at, time);
    return false;
}

void DuplicateChecker::Forget(int32_t badgeId, classlib::OleDate punchTime) {
    // Uses find because operator[] would add an empty list for an unknown badge.
    const auto found = records_.find(badgeId);
    if (found == records_.end()) return;
    std::vector<int64_t>& times = found->second;
    const auto at = std::lower_bound(times.begin(), times.end(), Seconds(punchTime));
    if (at != times.end() && *at == Seconds(punchTime)) times.erase(at);
}

void DuplicateChecker::PurgeRecords(int32_t minutes) {
    const classlib::OleDate now = classlib::Now();
    for (auto& [badge, times] : records_) {
        size_t old = 0;
        // The oldest times come first, so the count stops at the first one to keep.
        while (old < times.size() &&
               classlib::DateDiff("n", classlib::FromLinearSeconds(static_cast<double>(times[old])), now) > minutes)
            ++old;
        times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(old));
    }
}

}  // namespace qv
