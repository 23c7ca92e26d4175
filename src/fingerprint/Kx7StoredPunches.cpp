#include "fingerprint/Kx7StoredPunches.h"

#include <cmath>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {

using classlib::Variant;

namespace {
int64_t Seconds(double moment) { return std::llround(classlib::ToLinearSeconds(classlib::OleDate(moment))); }
// Half a second, in days: a moment read back from its REAL column is the same second.
constexpr double kHalfSecond = 0.5 / 86400;
}  // namespace

void Kx7StoredPunches::Prepare() {
    if (!database_) throw classlib::RuntimeError(91);
    if (database_->TableExists(kTable)) return;
    database_->Execute(std::string("CREATE TABLE IF NOT EXISTS \"") + kTable +
                       "\" (\"Clock Name\" TEXT COLLATE NOCASE NOT NULL, \"Card ID\" INTEGER NOT NULL, "
                       "\"Moment\" DATETIME NOT NULL)");
    database_->Execute(std::string("CREATE INDEX IF NOT EXISTS \"") + kTable + " Card ID\" ON \"" + kTable +
                       "\" (\"Card ID\")");
}

bool Kx7StoredPunches::Contains(const std::string& clock, int32_t badge, classlib::OleDate moment) {
    if (!database_) throw classlib::RuntimeError(91);
    const auto key = std::make_pair(classlib::Strings::UCase(clock), badge);
    auto found = moments_.find(key);
    if (found == moments_.end()) {
        std::set<int64_t> stored;
        // A database without the table has nothing recorded yet.
        if (database_->TableExists(kTable)) {
            dao::Statement& statement = database_->Prepared(std::string("SELECT Moment FROM [") + kTable +
                                                            "] WHERE [Card ID] = ? AND [Clock Name] = ?");
            dao::ResetOnExit reset{statement};
            statement.Bind({Variant(badge), Variant(clock)});
            while (statement.Step()) stored.insert(Seconds(classlib::CDbl(statement.Column(0, dao::ValueKind::Plain))));
        }
        found = moments_.emplace(key, std::move(stored)).first;
    }
    return found->second.contains(Seconds(moment.value));
}

void Kx7StoredPunches::Record(const std::string& clock, const std::vector<Punch>& punches) {
    if (!database_) throw classlib::RuntimeError(91);
    for (const Punch& punch : punches) {
        database_->Execute(std::string("INSERT INTO [") + kTable + "] ([Clock Name], [Card ID], Moment) VALUES (?, ?, ?)",
                           {Variant(clock), Variant(punch.badge), Variant(punch.moment.value)});
    }
}

void Kx7StoredPunches::Remove(const std::string& clock, const std::vector<Punch>& punches) {
    if (!database_) throw classlib::RuntimeError(91);
    if (punches.empty() || !database_->TableExists(kTable)) return;
    for (const Punch& punch : punches) {
        database_->Execute(std::string("DELETE FROM [") + kTable +
                               "] WHERE [Card ID] = ? AND [Clock Name] = ? AND ABS(Moment - ?) < ?",
                           {Variant(punch.badge), Variant(clock), Variant(punch.moment.value), Variant(kHalfSecond)});
    }
}

void Kx7StoredPunches::Forget(const std::string& clock) {
    if (!database_) throw classlib::RuntimeError(91);
    if (!database_->TableExists(kTable)) return;
    database_->Execute(std::string("DELETE FROM [") + kTable + "] WHERE [Clock Name] = ?", {Variant(clock)});
}

}  // namespace qv
