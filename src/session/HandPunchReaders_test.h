#pragma once
// The punches of simulated hand readers to the punch ledger. A reader keeps
// the record it sent until its next normal request, so a record it still
// holds may be stored or kept already (its resend is then recognised): that
// one counts as handed over only.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/PunchLedger.h"
#include "tests/support/WorkingFolder.h"
#include "zon/ZonInstallation_test.h"

namespace qv::test {

// The badge has a row in the clock database or a line in BADPUNCH.TXT.
inline bool InDatabaseOrBadPunch(const ZonInstallation& zon, uint32_t badge) {
    const std::string prefix = std::to_string(badge) + " ";
    for (const std::string& row : zon.company.StoredPunches(false))
        if (row.starts_with(prefix)) return true;
    return WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT")).find(std::to_string(badge)) !=
           std::string::npos;
}

// How many database rows and BADPUNCH.TXT lines the badge has.
inline size_t KeptCount(const ZonInstallation& zon, uint32_t badge) {
    const std::string prefix = std::to_string(badge) + " ";
    size_t count = 0;
    for (const std::string& row : zon.company.StoredPunches(false))
        if (row.starts_with(prefix)) ++count;
    const std::string bad = WorkingFolder::ReadTextFile(zon.install.folder.File("BADPUNCH.TXT"));
    for (size_t at = bad.find(std::to_string(badge)); at != std::string::npos; at = bad.find(std::to_string(badge), at + 1))
        ++count;
    return count;
}

// The punches each reader gave (in order, all at `moment`: each is known by
// its reader and place) against the `held` last ones it still holds, the
// first of them sent when `sent`. A badge may punch twice at the moment (on
// one reader or two): the one sent and held counts as handed over when its
// badge has more rows than the punches surely handed over. `rows`: the rows
// a punch of the badge is stored as (a lunch record: two); none, one.
// `mayBeTwice`: reader n's punch i was stored and still held by its reader
// when a kill came, which its next session may store again (HeldAtTheKill).
inline void AccountReaders(PunchLedger& ledger, const ZonInstallation& zon, classlib::OleDate moment,
                           const std::map<int, std::vector<uint32_t>>& given, const std::function<size_t(int)>& held,
                           const std::function<bool(int)>& sent,
                           const std::function<int(uint32_t)>& rows = nullptr,
                           const std::function<bool(int, size_t)>& mayBeTwice = nullptr) {
    using Precision = PunchLedger::Precision;
    const auto rowsOf = [&](uint32_t badge) { return rows ? rows(badge) : 1; };
    std::map<uint32_t, size_t> surely;
    for (const auto& [n, badges] : given)
        for (size_t i = 0; i + held(n) < badges.size(); ++i) surely[badges[i]] += rowsOf(badges[i]);
    for (const auto& [n, badges] : given) {
        const size_t kept = held(n);
        for (size_t i = 0; i < badges.size(); ++i) {
            const std::string identity = "reader " + std::to_string(n) + " punch " + std::to_string(i);
            bool sentAndKept = false;
            if (i == badges.size() - kept && sent(n) && KeptCount(zon, badges[i]) > surely[badges[i]]) {
                sentAndKept = true;
                surely[badges[i]] += rowsOf(badges[i]);
            }
            if (i < badges.size() - kept || sentAndKept) {
                ledger.HandedOver("ACME", badges[i], moment, Precision::Minute, "", rowsOf(badges[i]), identity);
                if (mayBeTwice && mayBeTwice(n, i))
                    ledger.MayBeStoredTwice("ACME", badges[i], moment, Precision::Minute, identity);
            } else
                ledger.StillOnClock("ACME", badges[i], moment, Precision::Minute, identity);
        }
    }
}

// The punches stored that their readers still held when a kill came: a
// reader counts as asked from the store on, so its next session stores such
// a punch again (the window between a punch's sync and the reader's next
// request). Reader n's punch i, the first it holds, when `sent` and stored.
inline std::set<std::pair<int, size_t>> HeldAtTheKill(const ZonInstallation& zon,
                                                      const std::map<int, std::vector<uint32_t>>& given,
                                                      const std::function<size_t(int)>& held,
                                                      const std::function<bool(int)>& sent) {
    std::set<std::pair<int, size_t>> twice;
    for (const auto& [n, badges] : given) {
        const size_t kept = held(n);
        if (kept == 0 || !sent(n)) continue;
        const size_t i = badges.size() - kept;
        if (InDatabaseOrBadPunch(zon, badges[i])) twice.insert({n, i});
    }
    return twice;
}

}  // namespace qv::test
