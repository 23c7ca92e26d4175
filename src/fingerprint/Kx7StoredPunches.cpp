/*
 * Stores taken punches as rows in the clock database and answers whether a badge's punch in a
 * given second is among them. Contains and Forget compare moments as whole seconds, while Remove
 * lets the database compare them within half a second. Prepare comes before Contains and Record;
 * Remove and Forget cope with a missing table. Transactions are left to the caller.
 */
#include "fingerprint/Kx7StoredPunches.h"

#include <cmath>

#include "fingerprint/Kx7Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {

using classlib::Variant;

namespace {
// Moments are fractions of a day, which a double seldom holds exactly. Rounding makes 08:15:10 the
// same number whether it comes from the clock or from the table, where cutting off could give
// second 9.
int64_t Seconds(double moment) { return std::llround(classlib::ToLinearSeconds(classlib::OleDate(moment))); }
// Half a second, in days: a moment read back from its REAL column is the same second.
constexpr double kHalfSecond = 0.5 / 86400;
const std::string kTableName = Kx7StoredPunches::kTable;
}  // namespace

// Filled by position, target before name: both are strings, so a swap would compile and Remove
// would then find no rows.
Kx7StoredPunches::Clock Kx7StoredPunches::Of(const Kx7Clock& clock) { return {clock.Target(), clock.Name()}; }

void Kx7StoredPunches::Prepare() {
    if (!database_) throw classlib::RuntimeError(91);
    if (!database_->TableExists(kTable)) {
        database_->Execute("CREATE TABLE IF NOT EXISTS \"" + kTableName +
                           "\" (\"Clock Name\" TEXT COLLATE NOCASE NOT NULL, \"Card ID\" INTEGER NOT NULL, "
                           "\"Moment\" DATETIME NOT NULL, \"Clock\" TEXT COLLATE NOCASE)");
        database_->Execute("CREATE INDEX IF NOT EXISTS \"" + kTableName + " Card ID\" ON \"" + kTableName +
                           "\" (\"Card ID\")");
        // A table made here already has its Clock column, so the check below is for existing
        // tables only.
        return;
    }
    dao::Statement& column = database_->Prepared("SELECT 1 FROM pragma_table_info(?) WHERE name = 'Clock'");
    bool hasClock = false;
    {
        // The inner block resets the query before the ALTER TABLE below changes the table it
        // looked at.
        dao::ResetOnExit reset{column};
        column.Bind({Variant(kTableName)});
        hasClock = column.Step();
    }
    // An older version's rows keep their entry's name and no clock.
    if (!hasClock) database_->Execute("ALTER TABLE \"" + kTableName + "\" ADD COLUMN \"Clock\" TEXT COLLATE NOCASE");
}

bool Kx7StoredPunches::Contains(int32_t badge, classlib::OleDate moment) {
    if (!database_) throw classlib::RuntimeError(91);
    auto found = moments_.find(badge);
    // A badge without rows gets an empty set, so it too is queried only once. Record, Remove and
    // Forget leave moments_ alone: for a badge already asked about, even this object's own later
    // changes are not seen.
    if (found == moments_.end()) {
        std::set<int64_t> seconds;
        dao::Statement& statement = database_->Prepared("SELECT Moment FROM [" + kTableName + "] WHERE [Card ID] = ?");
        dao::ResetOnExit reset{statement};
        statement.Bind({Variant(badge)});
        while (statement.Step()) seconds.insert(Seconds(classlib::CDbl(statement.Column(0, dao::ValueKind::Plain))));
        found = moments_.emplace(badge, std::move(seconds)).first;
    }
    return found->second.contains(Seconds(moment.value));
}

void Kx7StoredPunches::Record(const Clock& clock, const std::vector<Punch>& punches) {
    if (!database_) throw classlib::RuntimeError(91);
    static const std::string insert =
        "INSERT INTO [" + kTableName + "] (Clock, [Clock Name], [Card ID], Moment) VALUES (?, ?, ?, ?)";
    // Nothing here looks for an existing row: a punch recorded twice has two rows, and Remove or
    // Forget then deletes both.
    for (const Punch& punch : punches) {
        database_->Execute(insert, {Variant(clock.target), Variant(clock.name), Variant(punch.badge),
                                    Variant(punch.moment.value)});
    }
}

void Kx7StoredPunches::Remove(const Clock& clock, const std::vector<Punch>& punches) {
    if (!database_) throw classlib::RuntimeError(91);
    if (punches.empty() || !database_->TableExists(kTable)) return;
    for (const Punch& punch : punches) {
        // A row for 08:15:20 matches that second but not 08:15:21, a full second away. Rows
        // without a clock are never deleted here, since NULL equals nothing in SQL; the clock's
        // name plays no part.
        database_->Execute("DELETE FROM [" + kTableName + "] WHERE [Card ID] = ? AND Clock = ? AND ABS(Moment - ?) < ?",
                           {Variant(punch.badge), Variant(clock.target), Variant(punch.moment.value), Variant(kHalfSecond)});
    }
}

// Call it outside a transaction: SQLite does not let the synchronous setting change within one.
void Kx7StoredPunches::Forget(const std::vector<Punch>& covered) {
    if (!database_) throw classlib::RuntimeError(91);
    if (covered.empty() || !database_->TableExists(kTable)) return;
    std::set<std::pair<int32_t, int64_t>> cleared;
    for (const Punch& punch : covered) cleared.emplace(punch.badge, Seconds(punch.moment.value));
    // The table holds only what waits for a clear: read whole, matched here.
    std::string rows;
    {
        dao::Statement& statement = database_->Prepared("SELECT rowid, [Card ID], Moment FROM [" + kTableName + "]");
        dao::ResetOnExit reset{statement};
        while (statement.Step()) {
            const int32_t badge = classlib::CLng(statement.Column(1, dao::ValueKind::Plain));
            const int64_t second = Seconds(classlib::CDbl(statement.Column(2, dao::ValueKind::Plain)));
            if (!cleared.contains({badge, second})) continue;
            // The rowids are only collected here, say 3 and 7 as "3,7", and deleted by one
            // statement once the reading has been reset.
            rows += (rows.empty() ? "" : ",") + classlib::CStr(statement.Column(0, dao::ValueKind::Plain));
        }
    }
    if (rows.empty()) return;
    // No wait on the disk for this: the database's next commit puts it there with its own. A
    // power cut before then brings the rows back, as a forget that fails leaves them; they hold
    // only punches the clock no longer has.
    database_->Execute("PRAGMA synchronous=NORMAL");
    try {
        database_->Execute("DELETE FROM [" + kTableName + "] WHERE rowid IN (" + rows + ")");
    } catch (...) {
        // The setting belongs to the connection, so it goes back to FULL on failure as well;
        // otherwise later commits on it would no longer wait for the disk.
        database_->Execute("PRAGMA synchronous=FULL");
        throw;
    }
    database_->Execute("PRAGMA synchronous=FULL");
}

}  // namespace qv
